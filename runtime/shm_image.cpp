#include "runtime/shm_image.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

#include <xcb/shm.h>

namespace quor {

namespace {

// The server shares this machine's memory only over a Unix socket; a TCP
// connection may reach another host, whose segment of the same number is
// another one.
bool local_connection(xcb_connection_t* c) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&address), &length) !=
      0)
    return false;
  return address.ss_family == AF_UNIX;
}

}  // namespace

SharedImage SharedImage::attach(XConnection& x, std::uint32_t width, std::uint32_t height) {
  SharedImage image;
  xcb_connection_t* c = x.get();
  if (width == 0 || height == 0 || !local_connection(c)) return image;
  // A request of an extension the server lacks would close the connection.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
  if (!extension || !extension->present) return image;
  XReply<xcb_shm_query_version_reply_t> version{
      xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
  if (!version) return image;

  const std::size_t bytes = std::size_t{width} * height * 4;
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return image;
  void* memory = ::shmat(id, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return image;
  }
  const std::uint32_t segment = xcb_generate_id(c);
  XReply<xcb_generic_error_t> error{
      xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 1))};
  // Marked for removal at once: it goes when the server and we detach, even
  // if the program is killed.
  ::shmctl(id, IPC_RMID, nullptr);
  if (error) {
    ::shmdt(memory);
    return image;
  }
  image.conn_ = c;
  image.segment_ = segment;
  image.memory_ = static_cast<std::uint8_t*>(memory);
  image.width_ = width;
  image.height_ = height;
  return image;
}

SharedImage::SharedImage(SharedImage&& other) noexcept {
  *this = std::move(other);
}

SharedImage& SharedImage::operator=(SharedImage&& other) noexcept {
  if (this != &other) {
    release();
    conn_ = std::exchange(other.conn_, nullptr);
    segment_ = std::exchange(other.segment_, 0);
    memory_ = std::exchange(other.memory_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    in_flight_ = std::exchange(other.in_flight_, false);
  }
  return *this;
}

SharedImage::~SharedImage() {
  release();
}

void SharedImage::release() {
  if (!memory_) return;
  if (!xcb_connection_has_error(conn_)) {
    xcb_shm_detach(conn_, segment_);
    xcb_flush(conn_);
  }
  ::shmdt(memory_);
  memory_ = nullptr;
}

Result<void> SharedImage::put(XConnection& x, xcb_drawable_t drawable, xcb_gcontext_t gc,
                              const PixelBuffer& buffer) {
  if (!active() || buffer.width != width_ || buffer.height != height_)
    return put_image(x, drawable, gc, buffer);
  xcb_connection_t* c = x.get();
  if (in_flight_) {
    // Requests are handled in order: once this round trip is answered the
    // server has read the last frame, and the segment may be written.
    XReply<xcb_get_input_focus_reply_t> focus{
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
    if (!focus) {
      if (auto ok = x.check(); !ok) return ok;
    }
  }
  std::memcpy(memory_, buffer.pixels.data(), buffer.pixels.size());
  xcb_shm_put_image(c, drawable, gc, static_cast<std::uint16_t>(width_),
                    static_cast<std::uint16_t>(height_), 0, 0, static_cast<std::uint16_t>(width_),
                    static_cast<std::uint16_t>(height_), 0, 0, x.depth(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                    0, segment_, 0);
  in_flight_ = true;
  return x.flush();
}

}  // namespace quor
