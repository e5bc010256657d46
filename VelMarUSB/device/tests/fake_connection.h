#pragma once
// A driver connection that records what the library sends and answers from
// a script: the packets written and controlled, and reads served from a list.
#include <cstdint>
#include <deque>
#include <vector>

#include "device/go7007_driver.h"

namespace dvr::usb::testing {

struct FakeLink {
  std::vector<std::vector<std::uint8_t>> written, controlled;
  std::vector<std::uint32_t> readSizes;            // capacity asked by each read
  std::deque<std::vector<std::uint8_t>> reads;     // what each read delivers
  std::vector<std::uint8_t> answer = {0, 0};       // every control call's answer
  bool failWrites = false, failControls = false;
};

class FakeConnection final : public Go7007Connection {
 public:
  explicit FakeConnection(FakeLink& link) : l_(link) {}
  bool Write(const std::uint8_t* p, std::uint32_t n) override {
    l_.written.emplace_back(p, p + n);
    return !l_.failWrites;
  }
  bool Control(const std::uint8_t* p, std::uint32_t n, std::uint8_t* answer, std::uint32_t capacity,
               std::uint32_t* answered) override {
    l_.controlled.emplace_back(p, p + n);
    if (l_.failControls) return false;
    *answered = 0;
    for (std::uint8_t b : l_.answer)
      if (*answered < capacity) answer[(*answered)++] = b;
    return true;
  }
  bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* got) override {
    l_.readSizes.push_back(capacity);
    if (l_.reads.empty()) return false;
    const auto& r = l_.reads.front();
    *got = 0;
    for (std::uint8_t b : r)
      if (*got < capacity) buffer[(*got)++] = b;
    l_.reads.pop_front();
    return true;
  }

 private:
  FakeLink& l_;
};

class FakeDriver final : public Go7007Driver {
 public:
  explicit FakeDriver(FakeLink& link) : l_(link) {}
  std::unique_ptr<Go7007Connection> Open(int index) override {
    return index == 0 ? std::make_unique<FakeConnection>(l_) : nullptr;
  }

 private:
  FakeLink& l_;
};

struct InstalledDriver {
  explicit InstalledDriver(Go7007Driver* d) { UseGo7007Driver(d); }
  ~InstalledDriver() { UseGo7007Driver(nullptr); }
};

}  // namespace dvr::usb::testing
