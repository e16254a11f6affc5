// Any byte string given to one picture decoder ends in a picture or an error
// value: no crash, no read past the input, and no more memory live at any
// moment than the decode limit allows. The build makes one target per
// decoder, naming it in QUOR_FUZZ_DECODER.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/image.hpp"

#ifndef QUOR_FUZZ_DECODER
#error "QUOR_FUZZ_DECODER names the decoder to fuzz"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_FUZZ_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_FUZZ_HEAP_HOOKS 1
#endif
#endif

#ifdef QUOR_FUZZ_HEAP_HOOKS
// GCC ships the sanitizer runtime without its interface headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

// A lower cap than the default keeps each run fast; the limit check itself
// is the same code.
constexpr std::size_t kLimit = std::size_t{16} << 20;

#ifdef QUOR_FUZZ_HEAP_HOOKS
// The heap bytes live since the decode began and their highest point, the
// libraries' own blocks included.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> highest{0};

void on_malloc(const volatile void*, std::size_t size) {
  const std::int64_t now = live += static_cast<std::int64_t>(size);
  std::int64_t seen = highest.load();
  while (now > seen && !highest.compare_exchange_weak(seen, now)) {
  }
}
void on_free(const volatile void* p) {
  live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
}
#endif

}  // namespace

// Under libFuzzer, the process as a whole is held to its own caps too: no
// block over twice the limit, and a resident set that a leak or a second
// picture would break. Flags given after the script's take precedence.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static std::string malloc_cap = "-malloc_limit_mb=" + std::to_string(2 * (kLimit >> 20));
  static std::string rss_cap = "-rss_limit_mb=1024";
  args.push_back(malloc_cap.data());
  args.push_back(rss_cap.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quor::DecodeLimits limits{.max_decoded_bytes = kLimit};
#ifdef QUOR_FUZZ_HEAP_HOOKS
  static const int hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  (void)hooked;
  live = 0;
  highest = 0;
#endif
  {
    auto image = quor::QUOR_FUZZ_DECODER(std::span<const std::uint8_t>(data, size), limits);
    if (image) {
      const auto expected =
          static_cast<std::size_t>(image->width) * image->height * image->channels;
      if (image->width <= 0 || image->height <= 0 || image->channels < 1 || image->channels > 4 ||
          image->pixels.size() != expected || expected > limits.max_decoded_bytes)
        __builtin_trap();
    }
  }
#ifdef QUOR_FUZZ_HEAP_HOOKS
  // The picture and the buffers libraries keep of it stay within the limit.
  // Beside them: once more the picture's size for a library's own block that
  // is moved into it a slice at a time (stb, QOI), whose pages go back as it
  // is copied but which stays allocated until the end; and tables and chunks
  // bounded by the input (an inflated PNG text chunk is capped at 8 MiB).
  const std::int64_t allowed =
      static_cast<std::int64_t>(2 * kLimit + (std::size_t{8} << 20) + 2 * size);
  if (highest.load() > allowed) __builtin_trap();
#endif
  return 0;
}
