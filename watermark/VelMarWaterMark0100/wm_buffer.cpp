/*
 * Manages one zero-filled allocation whose pointer and size change together, so a freed or
 * moved-from buffer reads as empty.
 */
#include "VelMarWaterMark0100/wm_buffer.h"

#include <new>
#include <utility>

CWaterMark_Buffer::~CWaterMark_Buffer() { Finalize(); }

CWaterMark_Buffer::CWaterMark_Buffer(CWaterMark_Buffer&& other) noexcept
    : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)) {}

CWaterMark_Buffer& CWaterMark_Buffer::operator=(CWaterMark_Buffer&& other) noexcept {
  if (this != &other) {
    buffer_ = std::move(other.buffer_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

int CWaterMark_Buffer::SetBuffer(size_t size) {
  if (size == 0) return 0;
  BufferFree();
  // The trailing () zeroes the bytes; nothrow turns a failed allocation into the 0 answer, with
  // the old bytes already freed.
  buffer_.reset(new (std::nothrow) uint8_t[size]());
  if (!buffer_) return 0;
  size_ = size;
  return 1;
}

void CWaterMark_Buffer::BufferFree() {
  buffer_.reset();
  size_ = 0;
}

void CWaterMark_Buffer::Initialize() { BufferFree(); }

void CWaterMark_Buffer::Finalize() { BufferFree(); }
