#pragma once
// Result of an operation that can fail with a message for the user or the
// log, and a kind for callers that act on what failed (the message is for
// people and is never compared).
#include <cstdint>
#include <string>
#include <utility>

namespace dvr {

enum class StatusKind : uint8_t {
  kOk = 0,
  kFailed,    // any failure without a kind of its own
  kNotFound,  // what was asked for does not exist or no longer runs
  kTimedOut,  // a bounded wait ran out
  kNoMemory,  // memory could not be had or sized
  kMapping,   // memory could not be mapped
  kExists,    // what was to be added is there already
};

class Status {
 public:
  Status() = default;  // success
  static Status Ok() { return {}; }
  static Status Error(std::string message, StatusKind kind = StatusKind::kFailed) {
    return Status(std::move(message), kind == StatusKind::kOk ? StatusKind::kFailed : kind);
  }

  bool ok() const { return kind_ == StatusKind::kOk; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }
  StatusKind kind() const { return kind_; }

 private:
  Status(std::string message, StatusKind kind) : message_(std::move(message)), kind_(kind) {}
  std::string message_;
  StatusKind kind_ = StatusKind::kOk;
};

}  // namespace dvr
