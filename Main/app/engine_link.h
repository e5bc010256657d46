#pragma once
// Glue between the engine's threads and the main window: engine notices are
// queued onto the user-interface thread, live frames and sound go to the server link,
// and the ring state is kept in the settings file.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "engine/engine_owner.h"
#include "engine/frame_pipeline.h"
#include "live/live_link.h"
#include "settings/setup_store.h"
#include "store/image_box_store.h"

namespace dvr::recorder {

// Receiver of the engine's notices on the user-interface thread.
class EngineNotices {
 public:
  virtual ~EngineNotices() = default;
  virtual void OnRecorderEvent(uint32_t wparam, int64_t lparam) = 0;
  virtual void WriteLog(int code, int number) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void LogText(const std::string& text) = 0;
};

// Every call queues its notice for `target`'s thread and returns at once.
class QueuedEngineOwner final : public engine::EngineOwner {
 public:
  QueuedEngineOwner(QObject* target, EngineNotices* notices) : target_(target), notices_(notices) {}
  void PostRecordEvent(uint32_t wparam, int64_t lparam) override;
  void Log(int code, int camera) override;
  void ShowMessage(std::string_view text) override;
  void LogText(std::string_view text) override;
  void Trace(std::string_view text) override;

 private:
  void Queue(std::function<void()> f);
  QPointer<QObject> target_;
  EngineNotices* notices_;
};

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
