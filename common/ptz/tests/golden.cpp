/*
 * Supplies the byte helpers and the runner behind the golden-frame tests. The runner opens a
 * protocol on a pseudo-terminal with a recording clock, checks the line settings, sends each row's
 * operation, and then reads the output once and cuts it into rows. Expected bytes are built with
 * the helpers, and the recorded sleeps go back to the caller.
 */
#include "golden.h"

#include <cstdio>

#include "drives/test_root.h"
#include "ptz/ptz_control.h"
#include "serial/tests/pty_pair.h"

namespace dvr::ptz::testing {

// Characters that are not hex digits are skipped without ending a pair, so spacing is free. "5F"
// gives 5, then 5 x 16 + 15 = 95. A single digit left at the end is dropped.
Bytes H(std::string_view hex) {
  Bytes out;
  unsigned v = 0;
  int digits = 0;
  for (char c : hex) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) continue;
    v = v * 16 + unsigned(d);
    if (++digits == 2) {
      out.push_back(uint8_t(v));
      v = 0;
      digits = 0;
    }
  }
  return out;
}

Bytes T(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The sum is taken before the byte is appended, so it does not include itself. The frame is a copy
// and the caller's stays unchanged.
Bytes Sum(Bytes f, size_t from, uint8_t mask) {
  unsigned s = 0;
  for (size_t i = from; i < f.size(); ++i) s += f[i];
  f.push_back(uint8_t(s & mask));
  return f;
}

std::string Hex(const Bytes& b) {
  std::string s;
  // Room for two digits, a space and the terminating zero.
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

std::vector<Row> Silent(std::initializer_list<PtzOp> ops) {
  std::vector<Row> rows;
  for (PtzOp op : ops) {
    rows.push_back({op, 1, 5, 3, 2, {}});
    rows.push_back({op, 0, 5, 3, 2, {}});
  }
  return rows;
}

std::vector<int64_t> RunGolden(int model, const PortExpect& port, const std::vector<Row>& rows,
                               int baud) {
  dvr::testing::ScopedMachineRoot root;
  dvr::testing::PtyPair pty;
  pty.MapAsCom(1, root.path());
  RecordingClock clock;
  std::vector<std::string> warnings;
  // The context refers to the clock and the warnings, so both are declared before the control and
  // outlive it.
  PtzContext ctx{&clock, [&](const std::string& t, const std::string&) { warnings.push_back(t); }};
  CPtzControl control(ctx);
  control.Create(model);
  EXPECT_NE(control.protocol(), nullptr) << "model " << model;
  // The ASSERT macros need a void function, so this one has to return by itself before the pointer
  // is used.
  if (!control.protocol()) return {};
  // Only the low byte of the port number counts: 257 is COM1.
  EXPECT_TRUE(control.Open(257, baud)) << "model " << model;
  EXPECT_TRUE(warnings.empty());

  const auto line = pty.Line();
  const auto& applied = control.protocol()->port().applied();
  EXPECT_EQ(line.baud, uint32_t(baud));
  EXPECT_TRUE(line.raw);
  EXPECT_FALSE(line.xon_xoff);
  EXPECT_EQ(line.stop_bits, port.stop_bits) << "model " << model;
  EXPECT_EQ(applied.parity, port.parity) << "model " << model;
  EXPECT_EQ(applied.data_bits, 8);
  EXPECT_EQ(control.protocol()->port().buffer_in(), port.queue) << "model " << model;
  EXPECT_EQ(control.protocol()->port().write_timeouts().per_byte_ms, port.sync ? 5u : 1000u);
  EXPECT_EQ(control.protocol()->port().write_timeouts().constant_ms, 1000u);
  // What the terminal should report: O or M for odd or mark parity, N for anything else.
  const char kept = port.parity == serial::Parity::Odd    ? 'O'
                    : port.parity == serial::Parity::Mark ? 'M'
                                                          : 'N';
  EXPECT_EQ(line.parity, kept) << "model " << model;

  Bytes all;
  for (const Row& r : rows) {
    control.Do(r.op, r.flag, r.address, r.pan, r.tilt);
    all = all + r.expect;
  }
  const Bytes got = pty.Read(all.size());
  // Compare row by row so a failure names the operation.
  size_t at = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Bytes& want = rows[i].expect;
    // Both ends are clamped to what was read. If 9 bytes came and a row starts at 9, its slice is
    // empty and is reported as a mismatch instead of reading past the end.
    const Bytes slice(got.begin() + std::min(at, got.size()),
                      got.begin() + std::min(at + want.size(), got.size()));
    if (slice != want) {
      ADD_FAILURE() << "model " << model << " row " << i << " (op " << int(rows[i].op)
                    << ", flag " << rows[i].flag << ", address " << rows[i].address
                    << "): want " << Hex(want) << " got " << Hex(slice);
      // Stops at the first wrong row, since a missing or extra byte would shift every later slice.
      return clock.sleeps;
    }
    at += want.size();
  }
  EXPECT_EQ(got.size(), all.size()) << "model " << model << ": extra bytes " << Hex(got);
  return clock.sleeps;
}

}  // namespace dvr::ptz::testing
