/*
 * Feeds a playback stream from a ring of equally long sound blocks, one per call. CreatePlayBuffer
 * has to succeed first, as it opens the stream and sizes the blocks.
 */
#include "viewer/sound_output.h"

namespace dvr::client {

int CSoundDevice::CreatePlayBuffer(uint32_t rate) {
  if (!system_) return 6;
  sound::PcmFormat f;
  f.rate = rate;
  f.channels = 1;
  f.bits = 8;
  if (!system_->OpenPlayback(f, &stream_).ok() || !stream_) return 8;
  // One byte per mono sample makes the rate the length of a second: 8000 Hz gives blocks of 8000
  // bytes.
  blockSize_ = rate;
  // Silence of unsigned 8-bit samples is 0x80.
  for (auto& b : blocks_) b.assign(rate, 0x80);
  return 0;
}

bool CSoundDevice::WriteNextBlock() {
  if (!stream_) return false;
  write_ = (write_ + 1) % kBlocks;
  const std::vector<uint8_t>& b = blocks_[size_t(read_)];
  // Advances before the write, so a block the stream refuses is not tried again; a short write
  // counts as refused.
  read_ = (read_ + 1) % kBlocks;
  return stream_->Write(b.data(), b.size()) == static_cast<int64_t>(b.size());
}

bool CSoundDevice::PrimeTwoBlocks() { return WriteNextBlock() && WriteNextBlock(); }

void CSoundDevice::StopPlayback() {
  if (stream_) stream_->Stop();
  stream_.reset();
}

const char* SoundErrorText(int code) {
  static const char* const kTexts[] = {"Input Device Open Fail",      "Record Header Open Fail",
                                       "Record Initial  Fail",        "Record Start Fail",
                                       "Record Reset Fail",           "Record Stop Fail",
                                       "DirectX Sound Creation Fail", "The Program Cooperation Fail",
                                       "The Buffer Creation Fail",    "The Play Memory Lock Fail",
                                       "The Play Memory UnLock Fail"};
  // Codes are subscripts into the table: the 8 from CreatePlayBuffer gives "The Buffer Creation
  // Fail".
  return code >= 0 && code <= 10 ? kTexts[code] : "";
}

}  // namespace dvr::client
