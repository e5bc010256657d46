/*
 * Gives the element decoders that a test can watch: one only logs its calls and paints the picture
 * with its number, the other forwards to the real decoder and counts its successes. The element
 * gets them from a factory called with a decoder kind. Log and counter are held by shared
 * pointers, so a test can still read them after the decoders are released.
 */
#include "fake_decoder.h"

#include <cstring>

namespace dvr::gstdec::testing {
namespace {

class FakeDecoder final : public CVelmarDecoder {
 public:
  FakeDecoder(std::shared_ptr<FakeLog> log, int id) : log_(std::move(log)), id_(id) {
    log_->Add("create " + std::to_string(id_));
  }
  bool Open(int width, int height, int format, int flag) override {
    log_->Add("open " + std::to_string(id_) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
              std::to_string(format) + " " + std::to_string(flag));
    width_ = width;
    height_ = height;
    return true;
  }
  bool Decode(const std::uint8_t* input, std::uint8_t* output, std::uint32_t length) override {
    int n;
    {
      std::lock_guard lock(log_->mu);
      // The count is taken in a scope of its own because Add below locks the same mutex, which is
      // not recursive.
      n = ++log_->decodes;
    }
    const bool ok = input && length > 0 && log_->decodeOk(n);
    log_->Add("decode " + std::to_string(id_) + (ok ? " ok" : " failed"));
    // Writes exactly the opened picture: AddressSanitizer sees a short buffer.
    if (ok) std::memset(output, id_, std::size_t(width_) * std::size_t(height_) * 2);
    return ok;
  }
  void Release() override {
    log_->Add("release " + std::to_string(id_));
    delete this;
  }

 private:
  std::shared_ptr<FakeLog> log_;
  int id_;
  int width_ = 0, height_ = 0;
};

class CountingDecoder final : public CVelmarDecoder {
 public:
  CountingDecoder(CVelmarDecoder* real, std::shared_ptr<std::atomic<int>> decoded)
      : real_(real), decoded_(std::move(decoded)) {}
  bool Open(int w, int h, int format, int flag) override { return real_->Open(w, h, format, flag); }
  bool Decode(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) override {
    const bool ok = real_->Decode(in, out, length);
    if (ok) ++*decoded_;
    return ok;
  }
  // Deleting the wrapper also destroys real_, the handle that holds the wrapped decoder.
  void Release() override { delete this; }

 private:
  DecoderHandle real_;
  std::shared_ptr<std::atomic<int>> decoded_;
};

}  // namespace

int FakeLog::Count(const std::string& prefix) {
  std::lock_guard lock(mu);
  int n = 0;
  // rfind at position 0 matches only at the start, so "decode" counts "decode 1 ok" and "decode 1
  // failed" alike.
  for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
  return n;
}

DecoderFactory FakeFactory(std::shared_ptr<FakeLog> log) {
  // The number is shared, so copies of the returned function continue one numbering. A call
  // refused as unavailable logs its kind but uses up no number.
  auto made = std::make_shared<int>(0);
  return [log, made](int kind) -> CVelmarDecoder* {
    log->Add("kind " + std::to_string(kind));
    if (log->unavailable) return nullptr;
    return new FakeDecoder(log, ++*made);
  };
}

DecoderFactory CountingFactory(std::shared_ptr<std::atomic<int>> decoded) {
  return [decoded](int kind) -> CVelmarDecoder* {
    CVelmarDecoder* real = ::CreateDecoder(kind);
    return real ? new CountingDecoder(real, decoded) : nullptr;
  };
}

}  // namespace dvr::gstdec::testing
