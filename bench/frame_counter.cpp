// frame_counter: an LD_PRELOAD library for the frame figures of
// bench/matrix_figures.sh. It counts the program's ShmPutImage requests (one
// per frame of a tile sent through shared memory) in the 8-byte file that
// QUOR_FRAME_COUNT names, which the script created; the script reads the
// count while the program runs. Without the variable, or with a file it
// cannot map, it counts nothing and only passes the calls on.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <xcb/shm.h>

namespace {

std::atomic<std::uint64_t>* counter() {
  static std::atomic<std::uint64_t>* const mapped = []() -> std::atomic<std::uint64_t>* {
    const char* path = std::getenv("QUOR_FRAME_COUNT");
    if (!path) return nullptr;
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* p = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(p);
  }();
  return mapped;
}

using PutImage = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t,
                                       std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                       std::uint16_t, std::uint16_t, std::int16_t, std::int16_t,
                                       std::uint8_t, std::uint8_t, std::uint8_t, xcb_shm_seg_t,
                                       std::uint32_t);

}  // namespace

extern "C" xcb_void_cookie_t xcb_shm_put_image(
    xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint16_t total_width,
    std::uint16_t total_height, std::uint16_t src_x, std::uint16_t src_y, std::uint16_t src_width,
    std::uint16_t src_height, std::int16_t dst_x, std::int16_t dst_y, std::uint8_t depth,
    std::uint8_t format, std::uint8_t send_event, xcb_shm_seg_t shmseg, std::uint32_t offset) {
  static const auto real = reinterpret_cast<PutImage>(::dlsym(RTLD_NEXT, "xcb_shm_put_image"));
  if (auto* count = counter()) count->fetch_add(1, std::memory_order_relaxed);
  return real(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height,
              dst_x, dst_y, depth, format, send_event, shmseg, offset);
}
