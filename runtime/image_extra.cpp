// TIFF and OpenEXR through the module that holds their decoders
// (runtime/image_extra/module.hpp), loaded on first use from lib/quor beside
// the program's bin folder.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "runtime/image.hpp"
#include "runtime/image_extra/module.hpp"

namespace quor {
namespace {

// The outcome of the one attempt to load: a null `entry` means it failed, and `failure` then says
// why.
struct Module {
  image_extra::Entry entry = nullptr;
  std::string failure;
};

// The static's initialiser runs once, even with several threads arriving together, and a failure
// is kept like a success: no later call tries again. The handle is never closed, so `entry` stays
// valid.
const Module& module() {
  static const Module loaded = [] {
    Module m;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      m.failure = "cannot find the program's folder: " + ec.message();
      return m;
    }
    // Two steps up from the program's own path: /opt/q/bin/app gives /opt/q, and lib/quor is
    // looked for below that.
    const auto path = exe.parent_path().parent_path() / "lib/quor" / image_extra::kModuleName;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      m.failure = why ? why : "cannot load " + path.string();
      return m;
    }
    m.entry = reinterpret_cast<image_extra::Entry>(::dlsym(handle, image_extra::kEntryName));
    if (!m.entry) m.failure = path.string() + " has no decoder";
    return m;
  }();
  return loaded;
}

Result<Image> decode_with_module(int format, std::span<const std::uint8_t> bytes,
                                 const DecodeLimits& limits) {
  const Module& m = module();
  if (!m.entry) return fail("no decoder: {}", m.failure);
  // A Result needs a value from the start; the module assigns over this one.
  Result<Image> out = fail("no result");
  m.entry(format, bytes.data(), bytes.size(), &limits, &out);
  return out;
}

}  // namespace

Result<Image> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return decode_with_module(image_extra::kTiff, bytes, limits);
}

Result<Image> decode_exr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return decode_with_module(image_extra::kExr, bytes, limits);
}

}  // namespace quor
