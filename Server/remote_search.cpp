// Remote search on the image connection: the index list, playback of a
// record paced by the live frames, and the recorded sound that follows each
// playback step on the audio connection.
#include <climits>
#include <cstring>

#include "server_core.h"

namespace dvr::server {

using namespace dvr::net;

bool CServerCore::HandleRecord(int slot) {
  ClientSlot& s = slots_[slot];
  std::memset(s.key_seen, 0, sizeof(s.key_seen));
  const uint32_t* cmd = s.last_cmd;  // words 1-10
  if (cmd[2] == NETSUB_INDEX) {
    for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
    s.mode = SlotMode::kIndexSent;
    SharedBytes list = store_ ? s.playback.LoadIndex(*store_) : nullptr;
    if (!list) return false;  // no answer, as to a store without a list
    SendIndexList(slot, std::move(list));
    return true;
  }
  if (cmd[2] != NETCMD_FRAME) return true;
  switch (cmd[3]) {
    case PLAY_STOP:
      s.playback.ResetPosition();
      s.playback.ClearTime();
      break;
    case PLAY_START:
      for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
      s.mode = SlotMode::kPlayback;
      // A record the viewer was not sent in a list starts no playback.
      if (store_ && s.playback.Open(*store_, cmd[5])) s.sound.ClearFormatSent();
      break;
    case PLAY_SEEK:
      s.playback.SetPosition(cmd[4]);
      s.playback.ClearTime();
      break;
    default:
      break;
  }
  return true;
}

void CServerCore::SendIndexList(int slot, SharedBytes list) {
  Connection* c = Conn(slots_[slot].image_fd);
  if (!c) return;
  NetHeader h(NETCMD_RECORD);
  h.sub = NETSUB_INDEX;
  // Sent whole, past the bound on queued output; a list already waiting
  // to go answers a repeated request.
  if (c->QueueShared(h, std::move(list), kIndexListStream, 1, true)) Flush(c);
}

void CServerCore::PlaybackStep(int slot) {
  ClientSlot& s = slots_[slot];
  if (!store_ || !s.playback.playing() || s.playback.ended()) return;
  // Sound once started flows only while the viewer lets it.
  const bool sound_on = s.last_audio[2] == NETSUB_AUDIO_ENABLE && s.last_audio[3] == AUDIO_ON;
  if (s.sound.format_sent() && !sound_on) return;
  // A viewer still reading earlier steps holds its playback where it is.
  Connection* image = Conn(s.image_fd);
  Connection* audio = Conn(s.audio_fd);
  if (!image || image->queued_in(kRecordedFrameStream) >= kRecordedFramesQueued) return;
  if (audio && audio->queued_in(kRecordedSoundStream) >= kRecordedSecondsQueued) return;

  NetHeader h;
  SharedBytes payload;
  switch (s.playback.Next(*store_, s.requested, s.key_seen, &h, &payload)) {
    case CRemotePlayback::Step::kFrame:
    case CRemotePlayback::Step::kEnded:
      image->QueueShared(h, std::move(payload), kRecordedFrameStream, INT_MAX);
      Flush(image);
      break;
    case CRemotePlayback::Step::kNothing:
      break;
  }
  if (slots_[slot].image_fd >= 0) RecordedSoundStep(slot);
}

void CServerCore::RecordedSoundStep(int slot) {
  ClientSlot& s = slots_[slot];
  Connection* audio = Conn(s.audio_fd);
  if (!audio) return;  // sound goes only where an audio connection is
  CRecordedSound::Input in;
  in.request = s.last_audio;
  in.box = s.playback.box();
  in.audio_files = s.playback.box_head().audioFile;
  in.time_key = s.playback.time_key();
  in.frame_time = s.playback.last_frame_time();
  s.sound.Step(*store_, in, [audio](const NetHeader& h, SharedBytes payload) {
    return audio->QueueShared(h, std::move(payload), kRecordedSoundStream, INT_MAX);
  });
  Flush(audio);
}

}  // namespace dvr::server
