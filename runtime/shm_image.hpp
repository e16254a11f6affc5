#pragma once
// A tile sent through the MIT-SHM extension: the frame is copied into a
// segment the X server has attached, and a ShmPutImage asks the server to
// read it from there, instead of pushing every byte through the socket. For
// a program that sends its whole tile many times a second (quorMatrix's
// frames). Only with a server on this machine (a Unix-socket connection);
// anywhere else, or when any step fails, the plain put_image is used.
#include <cstdint>

#include <xcb/xcb.h>

#include "runtime/error.hpp"
#include "runtime/pixel_buffer.hpp"
#include "runtime/x11.hpp"

namespace quor {

class SharedImage {
 public:
  // A segment of width x height pixels attached to the server, or an
  // inactive image that sends with put_image. Never fails.
  static SharedImage attach(XConnection& x, std::uint32_t width, std::uint32_t height);

  SharedImage() = default;
  SharedImage(SharedImage&& other) noexcept;
  SharedImage& operator=(SharedImage&& other) noexcept;
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;
  ~SharedImage();

  bool active() const { return memory_ != nullptr; }

  // Sends the buffer to `drawable` at 0,0 and flushes, as put_image does. A
  // buffer of another size than the segment goes through put_image.
  Result<void> put(XConnection& x, xcb_drawable_t drawable, xcb_gcontext_t gc,
                   const PixelBuffer& buffer);

 private:
  void release();

  xcb_connection_t* conn_ = nullptr;
  std::uint32_t segment_ = 0;  // the server's name for it
  std::uint8_t* memory_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  // A ShmPutImage was sent: the server may still be reading the segment.
  bool in_flight_ = false;
};

}  // namespace quor
