/*
 * Models two modems on one line as a state machine going from idle through ringing to connected.
 * FromPort takes an end's bytes, as commands outside a call and as data in flight during one;
 * Advance moves that data into the other end's output at the line rate. Results and echoes go
 * straight to the output. Time comes in from the caller, so Advance must be called regularly for
 * data to move and an unanswered call to end.
 */
#include "modem_line_sim.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace dvr::sim {

ModemLineSim::ModemLineSim(uint32_t rate, std::function<void(const std::string&)> report)
    : rate_(rate), report_(std::move(report)) {}

// Leaves the port state and pending output alone, so ATZ does not lose results still to be read.
void ModemLineSim::Reset(int e) {
  End& m = end_[e];
  m.echo = true;
  m.s0 = 0;
  m.line.clear();
  m.in_flight.clear();
  m.credit = 0;
}

void ModemLineSim::FromPort(int e, const uint8_t* data, size_t n, int64_t now_ms) {
  End& m = end_[e];
  if (call_ == Call::kConnected) {
    m.in_flight.insert(m.in_flight.end(), data, data + n);
    return;
  }
  if (call_ == Call::kRinging && e == caller_) return;  // dialling: input is ignored
  for (size_t i = 0; i < n; ++i) {
    const char c = char(data[i]);
    // Echoed before the command runs, so the echo precedes the answer and "ATE0" itself is still
    // echoed.
    if (m.echo) m.out += c;
    if (c == '\r') {
      const std::string line = m.line;
      m.line.clear();
      Command(e, line, now_ms);
      // With "ATA\r\nhello" in one write, the "\n" is skipped and "hello" goes on the line.
      if (call_ == Call::kConnected) {  // answered: what follows is data
        if (i + 1 < n && data[i + 1] == '\n') ++i;  // the command line's own end
        m.in_flight.insert(m.in_flight.end(), data + i + 1, data + n);
        return;
      }
    } else if (c != '\n' && m.line.size() < 256) {
      m.line += c;
    }
  }
}

void ModemLineSim::Command(int e, const std::string& text, int64_t now_ms) {
  std::string line;
  for (char c : text)
    if (c != ' ') line += char(std::toupper(static_cast<unsigned char>(c)));
  // A line without the AT prefix gets no answer; a bare "AT" skips the loop and gets "OK".
  if (line.size() < 2 || line.compare(0, 2, "AT") != 0) return;
  End& m = end_[e];
  const int other = 1 - e;
  for (size_t i = 2; i < line.size(); ++i) {
    const char c = line[i];
    // The rest of the line is the number and is not looked at, as there is only one other end.
    if (c == 'D') {
      if (call_ != Call::kIdle || !end_[other].open) return Result(e, "BUSY");
      call_ = Call::kRinging;
      caller_ = e;
      answer_deadline_ = now_ms + kAnswerWaitMs;
      Result(other, "RING");
      report_(std::string("ring ") + char('A' + other));
      if (end_[other].s0 >= 1) Connect();
      return;
    }
    if (c == 'A') {
      if (call_ != Call::kRinging || caller_ == e) return Result(e, "NO CARRIER");
      return Connect();
    }
    if (c == 'Z') {
      Reset(e);
    } else if (c == 'E') {
      // Only "E0" switches the echo off; "E" alone or "E1" switches it on.
      m.echo = i + 1 >= line.size() || line[i + 1] != '0';
    } else if (c == 'H') {
      if (call_ == Call::kConnected) HangUp(e, false);
    } else if (c == 'S' && line.compare(i, 3, "S0=") == 0) {
      size_t j = i + 3;
      int v = 0;
      while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) v = v * 10 + (line[j++] - '0');
      m.s0 = v;
      // Stops on the last digit, because the loop's own step moves past it.
      i = j - 1;
    } else if (c == '&') {
      // Without this skip, the D in "&D2" would be taken for a dial.
      ++i;  // &F, &C1, &D2: one letter and its digits, nothing to do here
    }
  }
  Result(e, "OK");
  // Auto-answer switched on while ringing: the next ring is answered.
  if (call_ == Call::kRinging && caller_ != e && m.s0 >= 1) Connect();
}

void ModemLineSim::Connect() {
  call_ = Call::kConnected;
  for (End& m : end_) {
    m.in_flight.clear();
    m.credit = 0;
  }
  Result(0, "CONNECT " + std::to_string(rate_));
  Result(1, "CONNECT " + std::to_string(rate_));
  report_("connect");
}

// Bytes delivered here skip the pacing and land before the "NO CARRIER". Data heading towards end
// e is discarded.
void ModemLineSim::HangUp(int e, bool deliver) {
  const int other = 1 - e;
  if (deliver) {  // what was on the line still arrives
    end_[other].out.append(end_[e].in_flight.begin(), end_[e].in_flight.end());
  }
  end_[e].in_flight.clear();
  end_[other].in_flight.clear();
  call_ = Call::kIdle;
  Result(other, "NO CARRIER");
  if (end_[e].open) Result(e, "NO CARRIER");
  report_("nocarrier");
}

void ModemLineSim::Drop() {
  if (call_ != Call::kConnected) return;
  for (End& m : end_) m.in_flight.clear();
  call_ = Call::kIdle;
  Result(0, "NO CARRIER");
  Result(1, "NO CARRIER");
  report_("nocarrier");
}

void ModemLineSim::SetPortOpen(int e, bool open, int64_t now_ms) {
  (void)now_ms;
  End& m = end_[e];
  if (m.open == open) return;
  // Set before HangUp, which uses it to leave out the result for a closed port.
  m.open = open;
  if (open) return;
  if (call_ == Call::kConnected) {
    HangUp(e, true);
  } else if (call_ == Call::kRinging) {
    call_ = Call::kIdle;
    if (caller_ != e) Result(caller_, "NO CARRIER");
  }
  // Also clears S0, so a reopened port does not answer by itself until told to.
  Reset(e);
  m.out.clear();  // nobody reads it
}

void ModemLineSim::Advance(int64_t now_ms) {
  const int64_t elapsed = last_advance_ < 0 ? 0 : now_ms - last_advance_;
  last_advance_ = now_ms;
  if (call_ == Call::kRinging && now_ms >= answer_deadline_) {
    call_ = Call::kIdle;
    Result(caller_, "NO CARRIER");
    report_("nocarrier");
  }
  if (call_ != Call::kConnected) return;
  const double per_ms = rate_ / 10.0 / 1000.0;
  for (int e = 0; e < 2; ++e) {
    End& m = end_[e];
    if (m.in_flight.empty()) {
      m.credit = 0;  // an idle line saves nothing up
      continue;
    }
    // At 56000 bit/s a millisecond earns 5.6 bytes: after 2 ms, 11 go out and 0.2 stays as credit.
    // The cap of 20 ms' worth, 112 bytes, prevents a burst after a long gap. The floor of 16
    // serves slow rates: at 300 bit/s, 20 ms earns 0.6 byte, and credit capped there would never
    // reach a whole one.
    m.credit = std::min(m.credit + elapsed * per_ms, std::max(16.0, per_ms * 20));
    const size_t n = std::min(m.in_flight.size(), size_t(m.credit));
    if (n == 0) continue;
    m.credit -= double(n);
    end_[1 - e].out.append(m.in_flight.begin(), m.in_flight.begin() + long(n));
    m.in_flight.erase(m.in_flight.begin(), m.in_flight.begin() + long(n));
  }
}

int ModemLineSim::NextWakeMs(int64_t now_ms) const {
  int wake = -1;
  // Held at 0 once the deadline has passed, as a negative value would mean nothing to wait for.
  if (call_ == Call::kRinging) wake = int(std::max<int64_t>(0, answer_deadline_ - now_ms));
  if (call_ == Call::kConnected && (!end_[0].in_flight.empty() || !end_[1].in_flight.empty()))
    wake = wake < 0 ? 2 : std::min(wake, 2);
  return wake;
}

}  // namespace dvr::sim
