#pragma once
// What the engine hands the recorder's surroundings: live frames and sound go
// to the server link, and the ring state is kept in the settings file.
#include <filesystem>

#include "engine/frame_pipeline.h"
#include "live/live_link.h"
#include "settings/setup_store.h"
#include "store/image_box_store.h"

namespace dvr::recorder {

class LiveLinkSink final : public engine::LiveSink {
 public:
  explicit LiveLinkSink(live::CLiveLink& link) : link_(link) {}
  bool SendLiveFrame(int camera, int live_state, const uint8_t* frame, size_t length) override {
    return link_.SendLiveFrame(camera, live_state, frame, length);
  }
  bool SendLiveAudio(size_t length, const uint8_t* data, int channel) override {
    return link_.SendLiveAudio(length, data, channel);
  }
  void PostServerAlarm(int camera) override { link_.PostServerAlarm(camera); }

 private:
  live::CLiveLink& link_;
};

// ImageboxInfo in section SetupInfo of the settings file.
class SettingsRingFile final : public RingStateFile {
 public:
  explicit SettingsRingFile(std::filesystem::path settings_file) : file_(std::move(settings_file)) {}
  Status Save(const ImageboxInfo& info) override;

 private:
  std::filesystem::path file_;
};

}  // namespace dvr::recorder
