#pragma once
// The sound side of playback tests: an output that records what it is asked
// to do (the clips it made, by file, and every call), and a camera's file set
// of one-second blocks written as the recorder leaves it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio_road.h"

namespace dvr::search::testing {

// Records what playback asks of the sound output. Calls come under the
// playback lock; tests read it while playback is idle.
class FakePlayer final : public AudioPlayer {
 public:
  struct Clip {
    int id = 0;
    bool playing = false;
  };
  bool open = true;
  bool playFails = false;
  uint32_t position = 0;
  std::optional<Clip> clip;
  std::vector<std::string> log;
  // The file name of each clip made, in order.
  std::vector<std::string> files;

  bool IsOpen() const override { return open; }
  void ReplaceClip(const std::filesystem::path& file, int id) override {
    if (clip) log.push_back("close " + std::to_string(clip->id));
    clip.reset();
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      clip = Clip{id, false};
      log.push_back("clip " + std::to_string(id));
      files.push_back(file.filename().string());
    }
  }
  bool HasClip() const override { return clip.has_value(); }
  bool ClipPlaying() const override { return clip && clip->playing; }
  int ClipId() const override { return clip ? clip->id : -1; }
  bool Play() override {
    log.push_back("play");
    if (playFails) return false;
    clip->playing = true;
    return true;
  }
  void Stop() override {
    log.push_back("stop");
    clip->playing = false;
  }
  void Reset() override { log.push_back("reset"); }
  void Seek(uint32_t offset) override {
    log.push_back("seek " + std::to_string(offset));
    position = offset;
  }
  bool Position(uint32_t* p) override {
    *p = position;
    return clip.has_value();
  }
  void Poll() override { log.push_back("poll"); }
  void ApplyVolume(int camera) override { log.push_back("volume " + std::to_string(camera)); }

  int Count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
  std::string LastSeek() const {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->rfind("seek ", 0) == 0) return *it;
    return "";
  }
  // The clip playing now: its file, or empty.
  std::string PlayingFile() const { return ClipPlaying() && !files.empty() ? files.back() : std::string(); }
};

// An index (`index`) of `blocks` one-second blocks of 8000 bytes of camera
// `channel` from `first`, and a data file (`data`) for it; `claimed` puts
// another block count in the head.
void WriteSoundSet(const std::filesystem::path& index, const std::filesystem::path& data, const SYSTEMTIME& first,
                   int blocks, int channel, uint32_t claimed = UINT32_MAX);

}  // namespace dvr::search::testing
