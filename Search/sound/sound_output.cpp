/*
 * Plays PCM wave files as clips, each fed by its own thread to the board's double buffer or to a
 * sound card stream. SetSource and Initialize come first; Create then checks the file, wraps it in
 * a Feed and hands that to a BoardClip or CardClip. Play starts a thread that reads the file,
 * moves offset and played forward and finishes by setting kEnded. Only in that state may the owner
 * seek in the file. Stop clears run and waits a limited time for kEnded.
 */
#include "sound_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "VELMAR2A/audio_board.h"
#include "audio/audio_records.h"
#include "sound/sound_device.h"
#include "wave/riff_wave_file.h"

namespace dvr::search {

namespace {

// Size of each work buffer in BoardClip::Run; the playback buffer size for a rate must not exceed
// it, as Fill writes that many bytes.
constexpr uint32_t kStaging = 64 * 1024;
// A clip that was never played is in kEnded too, so this state means that no thread is using the
// file. Play takes it to kStarting, the thread to kRunning and back to kEnded.
enum FeedState : int { kStarting = 0, kRunning = 1, kEnded = 2 };

// What a feeding thread shares with its clip; the thread holds its own
// reference, so a thread that outlives a bounded stop still has it.
struct Feed {
  std::unique_ptr<CRiffWaveFile> file;
  int id = 0;
  SoundDonePost post;
  uint32_t rate = 0;
  int bits = 0;
  std::atomic<bool> run{false};
  std::atomic<int> state{kEnded};
  std::atomic<uint32_t> played{0};  // data offset of the samples played
  std::atomic<int> atEnd{0};        // the file's data is all read
  uint32_t offset = 0;              // data offset of the next read (the thread's while it runs)
  std::mutex mu;
  std::condition_variable cv;

  // The change is made under mu so that a waiter cannot test the old state, miss the notification
  // and sleep on until its timeout.
  void SetState(int s) {
    {
      std::lock_guard lk(mu);
      state = s;
    }
    cv.notify_all();
  }
  bool WaitState(int s, int64_t timeout_ms) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return state.load() == s; });
  }
  // Waits for the state to leave kStarting, not for kRunning: a very short clip may have reached
  // kEnded before the owner looks.
  void WaitStarted(int64_t timeout_ms) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return state.load() != kStarting; });
  }
  // offset, played and atEnd change only when the file did seek, so a failed seek leaves them
  // matching each other. Call it only while no thread feeds.
  HRESULT SeekTo(uint32_t at) {
    const HRESULT r = file->SeekData(at);
    if (r == S_OK) offset = at, played = at, atEnd = file->IsAtEnd();
    return r;
  }
};

// Runs `body` on a thread of its own; stops bounded, leaving a late thread
// to end on its own share.
class FeedThread {
 public:
  // This join has no time limit. The clips call Stop in their destructors first, which leaves the
  // thread joined or detached by now.
  ~FeedThread() { Join(); }
  template <typename F>
  void Start(std::shared_ptr<Feed> feed, F body) {
    // A thread that ended by itself is still joinable, and assigning over a joinable std::thread
    // terminates the program.
    Join();
    // Both are set before the thread exists; otherwise it could find run still false, or
    // WaitStarted could take the old kEnded for a finished start.
    feed->run = true;
    feed->state = kStarting;
    thread_ = std::thread([feed, body] { body(*feed); });
  }
  // True when the thread ended within `timeout_ms`.
  bool StopWait(Feed& feed, int64_t timeout_ms) {
    feed.run = false;
    if (!thread_.joinable()) return true;
    // std::thread has no timed join, so the wait is on the state. After a detach, the feed
    // captured in Start keeps the Feed alive.
    if (!feed.WaitState(kEnded, timeout_ms)) {
      thread_.detach();
      return false;
    }
    // kEnded comes slightly before the thread returns. A board thread still posts its notice in
    // between, so a post that waited for the owner would deadlock here.
    thread_.join();
    return true;
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// ---- The audio board ------------------------------------------------------

class BoardClip final : public CSoundClip {
 public:
  BoardClip(varo::CAudioBoard& board, uint8_t* buffer, std::shared_ptr<Feed> feed, int64_t stop_ms)
      : board_(board), buffer_(buffer), feed_(std::move(feed)), stopMs_(stop_ms) {}
  ~BoardClip() override { Stop(); }

  HRESULT Play() override {
    if (feed_->state != kEnded) return S_OK;
    // The thread gets these pointers and not the clip itself, which may be destroyed while a
    // detached thread still runs.
    varo::CAudioBoard* board = &board_;
    uint8_t* buffer = buffer_;
    thread_.Start(feed_, [board, buffer](Feed& f) { Run(*board, buffer, f); });
    feed_->WaitStarted(stopMs_);
    return S_OK;
  }
  bool Stop() override {
    if (feed_->state == kEnded) {
      thread_.Join();
      return true;
    }
    // Cleared before the board is stopped: if the interrupted wait still yields a position, the
    // loop ends at its next test of run.
    feed_->run = false;
    board_.SetPlayStop(0);  // ends a position wait in progress
    return thread_.StopWait(*feed_, stopMs_);
  }
  HRESULT Reset() override { return Seek(0); }
  HRESULT Seek(uint32_t offset) override {
    if (feed_->state != kEnded) return E_FAIL;  // the thread reads the file
    return feed_->SeekTo(offset);
  }
  HRESULT GetPosition(uint32_t* position) override {
    if (!position) return E_INVALIDARG;
    *position = feed_->played;
    return S_OK;
  }
  int Poll() override { return feed_->atEnd; }
  bool playing() const override { return feed_->state != kEnded; }
  int id() const override { return feed_->id; }

 private:
  // Fills `n` bytes of 16-bit samples into `staging` from the file; the
  // rest of them silence. The file bytes read, or -1 when the read failed.
  static int64_t Fill(Feed& f, uint8_t* staging, uint8_t* narrow, uint32_t n) {
    uint32_t got = 0;
    if (f.bits == 16) {
      if (f.file->ReadData(staging, n, &got) != S_OK) return -1;
      std::memset(staging + got, 0, n - got);
    } else {
      if (f.file->ReadData(narrow, n / 2, &got) != S_OK) return -1;
      // 8-bit wave samples are unsigned with silence at 0x80. Flipping the top bit makes them
      // signed, and they become the high byte of a little-endian 16-bit sample: 0x80 gives 0, 0xFF
      // gives 0x7F00.
      for (uint32_t i = 0; i < got; ++i) staging[2 * i] = 0, staging[2 * i + 1] = uint8_t(narrow[i] ^ 0x80);
      std::memset(staging + 2 * got, 0, n - 2 * got);
    }
    // Counts file bytes, not board bytes: 8192 bytes of staging use up only 4096 bytes of an 8-bit
    // file.
    f.offset += got;
    f.atEnd = f.file->IsAtEnd();
    return got;
  }

  // Fills both halves, starts the board, then waits for each position, 1 or 2, which names the
  // half just played; that half is refilled while the other one sounds.
  static void Run(varo::CAudioBoard& board, uint8_t* buffer, Feed& f) {
    std::vector<uint8_t> staging(kStaging), narrow(kStaging);
    f.SetState(kRunning);
    // The same double buffer as the board records into, at the file's rate.
    const uint32_t size = audio::BoardCaptureBufferSize(f.rate), half = size / 2;
    const uint32_t file_half = f.bits == 8 ? half / 2 : half;
    struct Half {
      uint32_t start = 0, bytes = 0;  // the data offset and the file bytes it holds
    };
    std::array<Half, 2> halves;
    const uint32_t start = f.offset;
    int64_t got = Fill(f, staging.data(), narrow.data(), size);
    bool ending = got == 0;
    if (got < 0) {
      // A failed read or start skips the loop but still passes through the common ending below, so
      // the state and the notice are not lost.
      f.run = false;
    } else {
      std::memcpy(buffer, staging.data(), size);
      // For example, with a size of 16384 and 10000 bytes of 16-bit data, the halves hold 8192 and
      // 1808 bytes. After the first half played is 8192, and its refill reads nothing, which sets
      // ending. After the second half played is 10000 and the loop ends.
      halves[0] = {start, std::min(uint32_t(got), file_half)};
      halves[1] = {start + halves[0].bytes, uint32_t(got) - halves[0].bytes};
      f.played = start;
      if (!board.SetPlayStart(0, size, f.rate)) f.run = false;
    }
    while (f.run) {
      int32_t position = 0;
      if (!board.SetPlayPosition(0, &position) || (position != 1 && position != 2)) break;
      const Half& played = halves[size_t(position - 1)];
      f.played = played.start + played.bytes;
      // The half just played held the file's last samples: nothing stale is replayed.
      if (ending) break;
      const uint32_t at = f.offset;
      got = Fill(f, staging.data(), narrow.data(), half);
      if (got < 0) break;
      std::memcpy(buffer + size_t(half) * size_t(position - 1), staging.data(), half);
      halves[size_t(position - 1)] = {at, uint32_t(got)};
      ending = got == 0;
    }
    board.SetPlayStop(0);
    // Ended before the notice goes, so its handler sees the clip stopped.
    f.SetState(kEnded);
    // Sent on every way out, Stop included. The sound card's thread posts nothing; there the
    // notice comes from Poll.
    if (f.post) f.post(f.id);
  }

  varo::CAudioBoard& board_;
  uint8_t* buffer_;
  std::shared_ptr<Feed> feed_;
  int64_t stopMs_;
  FeedThread thread_;
};

// ---- The sound card ---------------------------------------------------------

class CardClip final : public CSoundClip {
 public:
  CardClip(std::shared_ptr<Feed> feed, std::shared_ptr<sound::PlaybackStream> stream, uint32_t block, int64_t stop_ms)
      : feed_(std::move(feed)), stream_(std::move(stream)), block_(block), stopMs_(stop_ms) {}
  ~CardClip() override { Stop(); }

  HRESULT Play() override {
    if (feed_->state != kEnded) return S_OK;
    std::shared_ptr<sound::PlaybackStream> stream = stream_;
    // About a tenth of a second per write, in whole sample frames.
    const uint32_t piece = std::max<uint32_t>(block_, feed_->rate * block_ / 10 / block_ * block_);
    thread_.Start(feed_, [stream, piece](Feed& f) { Run(*stream, piece, f); });
    feed_->WaitStarted(stopMs_);
    return S_OK;
  }
  bool Stop() override {
    if (feed_->state == kEnded) {
      thread_.Join();
      return true;
    }
    return thread_.StopWait(*feed_, stopMs_);
  }
  HRESULT Reset() override { return Seek(0); }
  HRESULT Seek(uint32_t offset) override {
    const bool was_playing = playing();
    // The thread must be gone before the file is moved, so a playing clip is stopped and started
    // again afterwards. If the seek itself fails, the clip stays stopped.
    if (was_playing && !Stop()) return E_FAIL;
    // Rounded down to a whole frame, or samples and channels would be read out of step: with
    // 4-byte frames, 1001 becomes 1000.
    const HRESULT r = feed_->SeekTo(offset - offset % block_);
    if (r == S_OK && was_playing) return Play();
    return r;
  }
  HRESULT GetPosition(uint32_t* position) override {
    if (!position) return E_INVALIDARG;
    *position = feed_->played;
    return S_OK;
  }
  int Poll() override {
    if (playing()) return 1;
    if (feed_->post) feed_->post(feed_->id);
    return 0;
  }
  bool playing() const override { return feed_->state != kEnded; }
  int id() const override { return feed_->id; }

 private:
  static void Run(sound::PlaybackStream& stream, uint32_t piece, Feed& f) {
    std::vector<uint8_t> buffer(piece);
    f.SetState(kRunning);
    bool ended = false;
    while (f.run) {
      uint32_t got = 0;
      // A failed read ends the clip just as the end of the data does, so what was already written
      // is still drained.
      if (f.file->ReadData(buffer.data(), piece, &got) != S_OK || got == 0) {
        ended = true;
        break;
      }
      if (stream.Write(buffer.data(), got) != int64_t(got)) {
        ended = true;
        break;
      }
      f.offset += got;
      // What the device holds is written, not yet heard.
      const int64_t queued = std::clamp<int64_t>(stream.Queued(), 0, f.offset);
      f.played = f.offset - uint32_t(queued);
      f.atEnd = f.file->IsAtEnd();
    }
    // kEnded is set only after Drain, so the clip counts as playing until then. Drain does not
    // look at run, so a Stop during it waits, up to its limit.
    if (ended) stream.Drain();
    else stream.Stop();
    if (ended) f.played = f.offset;
    f.SetState(kEnded);
  }

  std::shared_ptr<Feed> feed_;
  std::shared_ptr<sound::PlaybackStream> stream_;
  uint32_t block_;
  int64_t stopMs_;
  FeedThread thread_;
};

bool BoardRate(uint32_t rate) { return audio::RateIndexOf(rate).has_value(); }

}  // namespace

CSoundOutput::CSoundOutput(Devices devices, SoundDonePost post) : devices_(devices), post_(std::move(post)) {}

void CSoundOutput::SetSource(int source, uint8_t* board_buffer) {
  source_ = source;
  boardBuffer_ = board_buffer;
}

HRESULT CSoundOutput::Initialize(int channels, uint32_t rate, int bits) {
  (void)channels, (void)rate, (void)bits;  // each clip opens its stream in its file's format
  // Cleared first, so that after a failed call Create refuses to make clips.
  initialized_ = false;
  if (source_ == kSoundCard && (!devices_.card || devices_.card->PlaybackDevices(20).empty()))
    return CO_E_NOTINITIALIZED;
  initialized_ = true;
  return S_OK;
}

HRESULT CSoundOutput::Create(std::unique_ptr<CSoundClip>* clip, const std::filesystem::path& file, int id) {
  if (!clip || file.empty()) return E_INVALIDARG;
  if (!initialized_) return CO_E_NOTINITIALIZED;
  auto feed = std::make_shared<Feed>();
  feed->file = std::make_unique<CRiffWaveFile>();
  feed->id = id;
  feed->post = post_;
  std::error_code ec;
  // The error_code form reports a bad path as false instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return E_FAIL;
  if (const HRESULT r = feed->file->Open(file.c_str(), nullptr, CRiffWaveFile::kRead); r != S_OK) return r;
  const WAVEFORMATEX* w = feed->file->GetFormat();
  // Requiring a channel and 8 or 16 bits also keeps the block size at 1 or more, which CardClip
  // divides by.
  if (!w || feed->file->GetDataSize() == 0 || w->wFormatTag != WAVE_FORMAT_PCM || w->nChannels == 0 ||
      (w->wBitsPerSample != 8 && w->wBitsPerSample != 16))
    return E_FAIL;
  feed->rate = w->nSamplesPerSec;
  feed->bits = w->wBitsPerSample;
  if (source_ == kSoundBoard) {
    if (!devices_.board || !boardBuffer_ || !BoardRate(feed->rate)) return E_FAIL;
    *clip = std::make_unique<BoardClip>(*devices_.board, boardBuffer_, std::move(feed), stopTimeoutMs);
    return S_OK;
  }
  if (!devices_.card || feed->rate == 0) return E_FAIL;
  sound::PcmFormat format{feed->rate, w->nChannels, w->wBitsPerSample};
  std::unique_ptr<sound::PlaybackStream> stream;
  if (!devices_.card->OpenPlayback(format, &stream) || !stream) return E_FAIL;
  // Bytes per sample frame: 4 for 16-bit stereo, 1 for 8-bit mono. The stream then becomes shared,
  // so that a detached thread keeps it open after the clip is gone.
  const uint32_t block = uint32_t(w->nChannels) * w->wBitsPerSample / 8;
  *clip = std::make_unique<CardClip>(std::move(feed), std::shared_ptr<sound::PlaybackStream>(std::move(stream)),
                                     block, stopTimeoutMs);
  return S_OK;
}

}  // namespace dvr::search
