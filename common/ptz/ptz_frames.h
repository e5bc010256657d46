#pragma once
// Small helpers the protocol files share for building frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ptz/ptz_protocol.h"

namespace dvr::ptz {

using Bytes = std::vector<uint8_t>;

// Sum of bytes [from, to] (inclusive), low byte.
inline uint8_t SumOf(const Bytes& b, size_t from, size_t to) {
  unsigned s = 0;
  for (size_t i = from; i <= to && i < b.size(); ++i) s += b[i];
  return uint8_t(s);
}

// A table row giving one command code for an operation.
struct CodeRow {
  PtzOp op;
  uint8_t code;
};

// The row of a protocol table for an operation, or null when the protocol
// has none (the operation then writes nothing).
template <class Row, size_t N>
const Row* FindRow(const Row (&rows)[N], PtzOp op) {
  for (const Row& r : rows)
    if (r.op == op) return &r;
  return nullptr;
}

// Two address characters '0' + A / 10 and '0' + A % 10 (from 100 on the first
// one runs past '9', as the cameras' documents give it).
inline std::string TwoDigits(unsigned a) {
  return {char('0' + a / 10), char('0' + a % 10)};
}

}  // namespace dvr::ptz
