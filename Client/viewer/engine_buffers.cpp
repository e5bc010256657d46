/*
 * Maps the viewer engine's large buffers and sizes its tables, turning a failure into a message
 * that names the buffer. AllocateEngineBuffers takes each mapping through the given mapper and
 * stops at the first failure; what it already got stays in the caller's struct and is freed with
 * it.
 */
#include "viewer/engine_buffers.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace dvr::client {

LockedBuffer& LockedBuffer::operator=(LockedBuffer&& o) noexcept {
  if (this != &o) {
    // The old mapping goes first, as overwriting data_ would leak it; the self check keeps a
    // buffer from unmapping itself.
    Release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    locked_ = std::exchange(o.locked_, false);
  }
  return *this;
}

LockedBuffer::~LockedBuffer() { Release(); }

void LockedBuffer::Release() {
  // Only data_ tells whether a mapping is held: size_ and locked_ keep their old values after a
  // release.
  if (!data_) return;
  if (locked_) ::munlock(data_, size_);
  ::munmap(data_, size_);
  data_ = nullptr;
}

Status LockedBuffer::Map(size_t size, bool lock, LockedBuffer* out) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null; *out is then left untouched.
  if (p == MAP_FAILED) return Status::Error(std::strerror(errno));
  LockedBuffer b;
  b.data_ = static_cast<uint8_t*>(p);
  b.size_ = size;
  // Locking needs a memory-lock allowance the user may not have: then the
  // buffer is simply not locked.
  b.locked_ = lock && ::mlock(p, size) == 0;
  *out = std::move(b);
  return Status::Ok();
}

namespace {

Status Need(BufferMapper map, size_t size, bool lock, LockedBuffer* out, const char* what) {
  if (Status s = map(size, lock, out); !s)
    return Status::Error(std::string("Not enough memory for the ") + what + " (" + std::to_string(size) +
                         " bytes): " + s.message());
  return Status::Ok();
}

template <typename T>
Status Vector(std::vector<T>* v, size_t n, const char* what) {
  try {
    // Replaces any earlier contents, so a repeated call starts from zeroed entries again.
    v->assign(n, T{});
  } catch (const std::bad_alloc&) {
    return Status::Error(std::string("Not enough memory for the ") + what);
  }
  return Status::Ok();
}

}  // namespace

Status AllocateEngineBuffers(EngineBuffers* b, BufferMapper map) {
  for (AudioHalf& half : b->audio) {
    if (Status s = Need(map, AudioHalf::kStoreBytes, true, &half.samples, "audio timeline"); !s) return s;
    if (Status s = Vector(&half.blocks, AudioHalf::kEntries, "audio block table"); !s) return s;
    if (Status s = Vector(&half.records, AudioHalf::kEntries, "audio record table"); !s) return s;
  }
  for (size_t i = 0; i < b->work.size(); ++i)
    if (Status s = Vector(&b->work[i], EngineBuffers::kWorkSizes[i], "work buffers"); !s) return s;
  // Asked for without a lock; a failure reads "Not enough memory for the decode buffer (1622016
  // bytes): " and the mapper's reason.
  if (Status s = Need(map, EngineBuffers::kDecodeBytes, false, &b->decode, "decode buffer"); !s) return s;
  return Status::Ok();
}

}  // namespace dvr::client
