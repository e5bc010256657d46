#pragma once
// The recorder's live hand-over link as the pipeline's live sink.
#include "frame_pipeline.h"
#include "live/live_link.h"

namespace dvr::engine {

class LiveLinkSink final : public LiveSink {
 public:
  explicit LiveLinkSink(live::CLiveLink& link) : link_(link) {}
  bool SendLiveFrame(int camera, int live_state, const uint8_t* frame, size_t length) override {
    return link_.SendLiveFrame(camera, live_state, frame, length);
  }
  void PostServerAlarm(int camera) override { link_.PostServerAlarm(camera); }

 private:
  live::CLiveLink& link_;
};

}  // namespace dvr::engine
