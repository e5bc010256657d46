#pragma once
// The search program's sound output: one WAVE file played as a clip, on the
// audio board (a feeding thread refills the board's double buffer) or on the
// sound card (a feeding thread writes one playback stream, a piece at a time,
// never the whole file in memory).
//
// Threads: the owner's thread makes every call. A playing clip has one
// feeding thread, which alone reads the wave file and writes the device
// while it runs; the owner touches the file only while no thread runs. They
// share the run flag, the state and the played position (atomics). The end
// of a clip is posted to the owner; a feeding thread never waits for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "wave/wave_format.h"

namespace dvr::sound {
class SoundSystem;
}
namespace dvr::varo {
class CAudioBoard;
}

namespace dvr::search {

// The end-of-clip notice, with the clip's identifier.
inline constexpr uint32_t kWmSoundDone = 0x400 + 170;  // WM_USER + 170

enum SoundSource : int { kSoundBoard = 0, kSoundCard = 1 };

// Posts the end notice of clip `id` to the owner's thread; never waits for it.
using SoundDonePost = std::function<void(int id)>;

class CSoundClip {
 public:
  virtual ~CSoundClip() = default;
  // Starts the feeding thread (nothing when it runs).
  virtual HRESULT Play() = 0;
  // Ends the feeding thread; false when it did not end within the bound
  // (it then ends on its own, on its own copy of what it needs).
  virtual bool Stop() = 0;
  // Back to the start of the sound data.
  virtual HRESULT Reset() = 0;
  // To `offset` bytes into the sound data.
  virtual HRESULT Seek(uint32_t offset) = 0;
  // The data offset of the samples played so far.
  virtual HRESULT GetPosition(uint32_t* position) = 0;
  // Board: 1 once the file's data is all read. Sound card: 1 while playing;
  // when not, posts the end notice and answers 0, on every call.
  virtual int Poll() = 0;
  virtual bool playing() const = 0;
  virtual int id() const = 0;
};

class CSoundOutput {
 public:
  struct Devices {
    varo::CAudioBoard* board = nullptr;   // the board's library
    sound::SoundSystem* card = nullptr;   // the sound card
  };
  CSoundOutput(Devices devices, SoundDonePost post);

  // The source and, for the board, its playback buffer (the board library's).
  void SetSource(int source, uint8_t* board_buffer);
  // Sound card: fails (CO_E_NOTINITIALIZED) when it has no playback device.
  // The board needs nothing more. 0 on success.
  HRESULT Initialize(int channels, uint32_t rate, int bits);
  // A clip of `file`, identified by `id` in its end notice. E_INVALIDARG
  // without a name; E_FAIL for a file that is no PCM WAVE file with sound
  // data of 8 or 16 bits (the board: also at 8000, 11025, 22050 or 44100 Hz)
  // or when the device does not open.
  HRESULT Create(std::unique_ptr<CSoundClip>* clip, const std::filesystem::path& file, int id);

  int source() const { return source_; }
  // How long Stop waits for a feeding thread.
  int64_t stopTimeoutMs = 3000;

 private:
  Devices devices_;
  SoundDonePost post_;
  int source_ = kSoundBoard;
  uint8_t* boardBuffer_ = nullptr;
  bool initialized_ = false;
};

}  // namespace dvr::search
