// The whole road of a picture a dockapp shows, as one process for
// bench/image_fit.sh: load by extension, fit into a box, and the resident
// memory before and after. It accepts JPEG and PNG only, as quorWebCam does,
// so that its link line shows what such a program loads.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/image.hpp"

namespace {

// A line of /proc/self/status in KiB: VmRSS, the whole resident set, or
// RssAnon, its heap and buffers without the library code pages that the
// first decode touched.
long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == name && status >> value) return value;
    status.ignore(256, '\n');
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE BOX\n", argv[0]);
    return 2;
  }
  static constexpr quor::ImageCodec kAccepted[] = {{quor::ImageFormat::Jpeg, quor::decode_jpeg},
                                                   {quor::ImageFormat::Png, quor::decode_png}};
  const long before = status_kib("VmRSS:"), anon_before = status_kib("RssAnon:");
  quor::Image fitted;
  {
    auto decoded = quor::load_image(argv[1], kAccepted);
    if (!decoded) {
      std::fprintf(stderr, "cannot load '%s': %s\n", argv[1], decoded.error().message.c_str());
      return 1;
    }
    fitted = quor::fit_image(std::move(*decoded), std::atof(argv[2]));
  }
  std::printf("%dx%d rss_before_kib %ld rss_after_kib %ld anon_before_kib %ld anon_after_kib %ld\n",
              fitted.width, fitted.height, before, status_kib("VmRSS:"), anon_before,
              status_kib("RssAnon:"));
  return 0;
}
