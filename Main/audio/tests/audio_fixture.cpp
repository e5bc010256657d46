/*
 * Implements the audio tests' helpers: index readers, a clock-driving thread and two fakes that
 * record what the audio code does. Audio threads and the test thread meet in the fakes, so each
 * fake guards its lists with its own mutex. Deliver queues a capture position, GetCapturePosition
 * hands it to the capture loop, and the resulting blocks arrive in RecordingHost, where the Wait
 * methods sleep until enough are there.
 */
#include "audio_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dvr::audio::testing {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as empty, so a missing file shows up as a failed
  // comparison.
  return {std::istreambuf_iterator<char>(in), {}};
}

AudioIdxHeader HeaderOf(const std::vector<uint8_t>& index) {
  AudioIdxHeader h{};
  // A file too short for a header gives an all-zero one, so callers see zero blocks instead of
  // reading past the end.
  if (index.size() >= sizeof h) std::memcpy(&h, index.data(), sizeof h);
  return h;
}

AudioIdxEntry EntryOf(const std::vector<uint8_t>& index, size_t k) {
  AudioIdxEntry e{};
  // With the 32-byte header and 26-byte entries the tests check, entry 2 starts at 32 + 2 * 26 =
  // 84.
  size_t at = sizeof(AudioIdxHeader) + k * sizeof e;
  if (index.size() >= at + sizeof e) std::memcpy(&e, index.data() + at, sizeof e);
  return e;
}

int64_t MsBetween(const AudioTime& a, const AudioTime& b) {
  auto ms = [](const AudioTime& t) {
    // Month and year are left out, so both times must lie in the same month; the result is
    // negative when b is earlier than a.
    return ((int64_t(t.day) * 24 + t.hour) * 60 + t.minute) * 60000 + int64_t(t.second) * 1000 + t.milliseconds;
  };
  return ms(b) - ms(a);
}

TempDir::TempDir() {
  std::string t = (std::filesystem::temp_directory_path() / "audio-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, which is why it needs a writable string.
  dir_ = ::mkdtemp(t.data());
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

Advancer::Advancer(VirtualClock& clock, int64_t step_ms, int real_us) : clock_(clock) {
  thread_ = std::thread([this, step_ms, real_us] {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::microseconds(real_us));
      // The default of 1 ms per 100 real microseconds runs virtual time at most about ten times
      // faster than real time.
      clock_.Advance(step_ms);
    }
  });
}
Advancer::~Advancer() {
  stop_ = true;
  // The join ends the use of the clock, which must therefore outlive this object.
  thread_.join();
}

void RecordingHost::SendLiveAudio(size_t length, const uint8_t* data, int channel) {
  {
    std::lock_guard<std::mutex> g(mu);
    // The block is copied, so the caller may reuse its buffer at once.
    live.emplace_back(data, data + length);
    liveChannels.push_back(channel);
  }
  cv.notify_all();
}
void RecordingHost::OnAudioLevel(int, bool loud) {
  {
    std::lock_guard<std::mutex> g(mu);
    levels.push_back(loud);
  }
  cv.notify_all();
}
void RecordingHost::Log(int code, int argument) {
  std::lock_guard<std::mutex> g(mu);
  logs.emplace_back(code, argument);
}
void RecordingHost::ShowMessage(std::string_view text) {
  std::lock_guard<std::mutex> g(mu);
  messages.emplace_back(text);
}
bool RecordingHost::WaitLive(size_t n) {
  std::unique_lock<std::mutex> lk(mu);
  // The count covers all blocks since construction; false means ten real seconds passed without
  // reaching it.
  return cv.wait_for(lk, std::chrono::seconds(10), [&] { return live.size() >= n; });
}
bool RecordingHost::WaitLevels(size_t n) {
  std::unique_lock<std::mutex> lk(mu);
  return cv.wait_for(lk, std::chrono::seconds(10), [&] { return levels.size() >= n; });
}

int ScriptedBoard::CloseBoard() {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back("CloseBoard");
  return 1;
}
void ScriptedBoard::SetBoard(uint32_t card, const int32_t* t) {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back("SetBoard " + std::to_string(card));
  if (t) std::memcpy(thresholds, t, sizeof thresholds);
}
int ScriptedBoard::SetCaptureBuffer(uint32_t ch, uint8_t** address) {
  std::lock_guard<std::mutex> g(mu);
  if (ch >= 16) return 0;
  // The vector owns the memory the caller writes through, and a second call for the channel zeroes
  // it.
  buffers[ch].assign(0x10000, 0);
  *address = buffers[ch].data();
  return 1;
}
int ScriptedBoard::SetCaptureInit(uint32_t ch, uint32_t trigger, uint32_t sz, uint32_t rate) {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back("CaptureInit " + std::to_string(ch) + " " + std::to_string(trigger) + " " + std::to_string(sz) +
                  " " + std::to_string(rate));
  // Deliver derives the half size from this, so a channel must be initialised before halves are
  // filled.
  size[ch] = sz;
  running[ch] = true;
  return 1;
}
int ScriptedBoard::GetCapturePosition(uint32_t ch, int32_t* position) {
  // The wait ends on a queued position, on a stop or after 3 ms. Positions queued before a stop
  // are still handed out; otherwise 0 is returned and *position stays untouched.
  std::unique_lock<std::mutex> lk(mu);
  // Like a quiet half when nothing was delivered within a few milliseconds.
  if (!cv.wait_for(lk, std::chrono::milliseconds(3), [&] { return !pending[ch].empty() || !running[ch]; }) ||
      pending[ch].empty())
    return 0;
  *position = pending[ch].front();
  pending[ch].pop_front();
  return 1;
}
int ScriptedBoard::SetCaptureStop(uint32_t ch) {
  {
    std::lock_guard<std::mutex> g(mu);
    calls.push_back("CaptureStop " + std::to_string(ch));
    // Clearing the flag before the notify lets a waiting GetCapturePosition return without sitting
    // out its timeout.
    running[ch] = false;
  }
  cv.notify_all();
  return 1;
}
int ScriptedBoard::SetCaptureVolume(uint32_t ch, uint32_t level) {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back("CaptureVolume " + std::to_string(ch) + " " + std::to_string(level));
  return 1;
}
int ScriptedBoard::SetLiveVolume(uint32_t ch, uint32_t level) {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back("LiveVolume " + std::to_string(ch) + " " + std::to_string(level));
  return 1;
}
int ScriptedBoard::SetLiveStatus(uint32_t mode) {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back("LiveStatus " + std::to_string(mode));
  return 1;
}
void ScriptedBoard::Deliver(uint32_t ch, int position, uint8_t high, bool fill) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (fill && (position == 1 || position == 2)) {
      const uint32_t half = size[ch] / 2;
      // With a size of 8000, half 2 starts at byte 4000. Positions other than 1 and 2 are queued
      // without touching the buffer.
      uint8_t* p = buffers[ch].data() + half * uint32_t(position - 1);
      for (uint32_t i = 0; i < half; i += 2) {
        // Low byte first: the low bytes run 0, 2, 4 up to 254 and wrap, while the high byte sets
        // the loudness.
        p[i] = uint8_t(i);
        p[i + 1] = high;
      }
    }
    pending[ch].push_back(position);
  }
  cv.notify_all();
}
std::vector<std::string> ScriptedBoard::Calls() {
  std::lock_guard<std::mutex> g(mu);
  return calls;
}

}  // namespace dvr::audio::testing
