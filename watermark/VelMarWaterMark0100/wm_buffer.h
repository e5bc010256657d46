#pragma once
// The library's byte buffer. It owns its bytes alone: it can be moved, never
// copied, so no two buffers free the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

class CWaterMark_Buffer {
 public:
  CWaterMark_Buffer() = default;
  virtual ~CWaterMark_Buffer();
  CWaterMark_Buffer(CWaterMark_Buffer&& other) noexcept;
  CWaterMark_Buffer& operator=(CWaterMark_Buffer&& other) noexcept;
  CWaterMark_Buffer(const CWaterMark_Buffer&) = delete;
  CWaterMark_Buffer& operator=(const CWaterMark_Buffer&) = delete;

  // Frees what the buffer held and gives it `size` zero bytes. 0 for a size
  // of 0 (nothing changed) and when the bytes cannot be had (buffer empty).
  int SetBuffer(size_t size);
  uint8_t* GetBuffer() const { return buffer_.get(); }
  size_t GetSize() const { return size_; }
  void BufferFree();

 protected:
  void Initialize();
  void Finalize();

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  size_t size_ = 0;
};
