#pragma once
// Decoder objects for the element's tests: a fake that records what the
// element asks of it, and a counter in front of the real decoder.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoder_element.h"

namespace dvr::gstdec::testing {

struct FakeLog {
  std::mutex mu;
  std::vector<std::string> events;  // "create 1", "open 1 352x240 0 0", "release 1", "decode 1 ok"
  bool unavailable = false;         // the factory gives no object
  std::function<bool(int n)> decodeOk = [](int) { return true; };  // n counts decodes from 1
  int decodes = 0;

  void Add(std::string e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu);
    return events;
  }
  int Count(const std::string& prefix);
};

// Fakes numbered from 1 in the order made; each fills its whole picture
// with its number.
DecoderFactory FakeFactory(std::shared_ptr<FakeLog> log);

// The real decoder, counting the pictures it delivered.
DecoderFactory CountingFactory(std::shared_ptr<std::atomic<int>> decoded);

}  // namespace dvr::gstdec::testing
