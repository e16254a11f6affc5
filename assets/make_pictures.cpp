// make_pictures SOURCE_DIR [OUTPUT_DIR]: writes earth.png and moon.png, the two
// pictures the suite embeds, from the public-domain sources in SOURCE_DIR
// (OUTPUT_DIR defaults to the current directory). The same sources always give
// the same bytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>

#include <fmt/format.h>

#include "assets/pictures.hpp"

namespace {

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: make_pictures SOURCE_DIR [OUTPUT_DIR]\n");
    return 2;
  }
  const std::filesystem::path out_dir = argc == 3 ? argv[2] : ".";
  auto pictures = quor::assets::make_pictures(argv[1]);
  if (!pictures) {
    fmt::print(stderr, "Error: {}\n", pictures.error().message);
    return 1;
  }
  for (const auto& [name, bytes] :
       {std::pair{"earth.png", &pictures->earth_png}, std::pair{"moon.png", &pictures->moon_png}}) {
    const auto path = out_dir / name;
    if (!write_file(path, *bytes)) {
      fmt::print(stderr, "Error: cannot write {}\n", path.string());
      return 1;
    }
    fmt::print(stderr, "make_pictures: wrote {} ({} bytes)\n", path.string(), bytes->size());
  }
  return 0;
}
