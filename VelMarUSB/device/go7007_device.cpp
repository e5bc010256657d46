/*
 * Runs a capture box over its port: configuration goes in, transcoded pictures come out, and
 * quantisers go back to the chip. The three configuration blocks collect in pending_; a start
 * requires them all, sends the init stream and copies them to live_, which the running session
 * works from. ReadFrame then fetches a picture, passes it through the stream and lets Feedback
 * adjust the chip. A separate thread fetches the chip's notices and posts them to the sink. mu_
 * guards port, stream and configuration, noticeMu_ the sink and the stored notice; where both are
 * held, mu_ is taken first.
 */
#include "device/go7007_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codec/format_limits.h"
#include "device/go7007_status.h"

namespace dvr::usb {
namespace {

// One packet header and 65536 bytes behind it; packet_ and scratch_ are both sized to it.
constexpr std::uint32_t kPacketRoom = kPacketHeaderBytes + 65536;

}  // namespace

// Raises the I, P and B quantisers by 5 each, up to the cap, once the load is above the threshold;
// a load equal to it changes nothing.
void BoostQuantisers(int q[3], std::uint64_t load) {
  if (load <= static_cast<std::uint64_t>(kQuantiserBoostLoad)) return;
  for (int i = 0; i < 3; ++i) q[i] = std::min(q[i] + 5, kQuantiserBoostCap);
}

// Failure is not thrown: an early return leaves opened_ unset, and StartLocked then answers
// kGoNotOpened. The init image is copied, so the caller need not keep it.
CGo7007Device::CGo7007Device(Clock& clock, const std::uint8_t* initImage, std::size_t initLength,
                             std::int8_t index, std::int8_t mode)
    : clock_(clock),
      packet_(kPacketRoom, 0),
      noticeEvent_("WIS7007NotifyEvent" + std::to_string(index)) {
  if (initImage == nullptr || initLength > kMostInitImage) return;
  init_.assign(initImage, initImage + initLength);
  if (port_.Open(mode, index) != kGoOk) return;
  noticeEvent_.CreateManual();
  noticeEvent_.Reset();
  stopEvent_.CreateManual();
  // Started after both events exist, since the thread waits on them at once.
  noticeThread_ = std::thread([this] { NoticeThread(); });
  std::uint8_t p[kPacketHeaderBytes];
  PutPacketHeader(p, 15, static_cast<std::uint32_t>(index));
  port_.Write(p, sizeof p);
  opened_ = true;
}

CGo7007Device::~CGo7007Device() {
  // Join before taking mu_: the thread needs mu_ for its read, and holding it here could block
  // both for good. After a failed open there is no thread to join.
  if (noticeThread_.joinable()) {
    stopEvent_.Set();
    noticeThread_.join();  // it wakes on the stop event
  }
  std::lock_guard<std::mutex> g(mu_);
  CGo7007Stream::DestroyStream(stream_);
  port_.Close();
}

void CGo7007Device::SetNoticeSink(NoticeSink sink) {
  std::lock_guard<std::mutex> g(noticeMu_);
  sink_ = std::move(sink);
}

// Two sources feed the window: the chip's notices through the sink, and the port's arrivals and
// removals. A later SetNoticeSink replaces the first and leaves the second in place.
bool CGo7007Device::RegisterWindow(std::uintptr_t window, WindowPoster post) {
  if (window == 0 || !post) return false;
  SetNoticeSink([post, window](std::uint32_t type, std::uint32_t value) { post(window, kPortixNotify, type, value); });
  std::lock_guard<std::mutex> g(mu_);
  port_.WatchPresence([post, window](bool arrived) {
    post(window, kDeviceChange, arrived ? kDeviceArrival : kDeviceRemoveComplete, 0);
  });
  return true;
}

// Calls a copy of the sink with noticeMu_ released, so the sink may itself call SetNoticeSink or
// GetInterruptRecord without locking up.
void CGo7007Device::PostNotice(std::uint32_t type, std::uint32_t value) {
  NoticeSink sink;
  {
    std::lock_guard<std::mutex> g(noticeMu_);
    sink = sink_;
  }
  if (sink) sink(type, value);
}

void CGo7007Device::NoticeThread() {
  for (;;) {
    // A result of 1 is the notice event; anything else, the stop event included, ends the thread.
    if (stopEvent_.WaitEither(noticeEvent_.handle(), tavik::INFINITE) != 1) return;
    // Reset before the read, not after: a notice raised during the read then sets the event again
    // and is fetched on the next turn.
    noticeEvent_.Reset();
    std::uint8_t p[kPacketHeaderBytes];
    PutPacketHeader(p, 13, 0);
    std::uint8_t answer[24] = {};
    std::uint32_t length = sizeof answer;
    std::uint32_t r;
    {
      // Held for the exchange alone. The sink runs later without mu_, so a slow one does not hold
      // up ReadFrame.
      std::lock_guard<std::mutex> g(mu_);
      r = port_.Control(p, sizeof p, answer, &length);
    }
    if (r != kGoOk) {
      // The box is gone. Posted, never sent: the handler stops and closes
      // the device, which waits for this thread.
      PostNotice(kNoticeBoxGone, 0);
      continue;
    }
    // Type and value take the first 4 bytes; a shorter answer has neither.
    if (length < 4) continue;
    const std::uint32_t type = answer[0] | answer[1] << 8, value = answer[2] | answer[3] << 8;
    if (type == 0xFFFF) continue;  // nothing to report
    // A full answer is 4 bytes of type and value and five 32-bit values, 4 + 5 * 4 = 24. Feedback
    // and GetInterruptRecord use the stored copy.
    if (type == 3 && length >= 24) {
      std::lock_guard<std::mutex> g(noticeMu_);
      std::memcpy(noticeValues_, answer + 4, 20);
      haveNotice_ = true;
    }
    PostNotice(type, value);
  }
}

// Changes pending_ alone, so a running session goes on with its old block until the next start.
std::uint32_t CGo7007Device::SetSystemConfig(const std::uint8_t* blockA) {
  if (!blockA) return kGoNoBlock;
  std::lock_guard<std::mutex> g(mu_);
  std::memcpy(pending_.bytes + kBlockA, blockA, kBlockASize);
  blocks_ |= 1;
  return kGoOk;
}

std::uint32_t CGo7007Device::SetStreamConfig(const std::uint8_t* blockB, int pixelFormat, long lineBytes) {
  if (!blockB) return kGoNoBlock;
  std::lock_guard<std::mutex> g(mu_);
  std::memcpy(pending_.bytes + kBlockB, blockB, kBlockBSize);
  pixelFormat_ = pixelFormat & 0xFF;
  lineBytes_ = lineBytes;
  blocks_ |= 2;
  return kGoOk;
}

// Unlike the other two blocks, this one reaches a running session: it is copied to live_, which
// Feedback reads, and the rate control is configured again.
std::uint32_t CGo7007Device::SetRateConfig(const std::uint8_t* blockC, bool restart) {
  if (!blockC) return kGoNoBlock;
  std::lock_guard<std::mutex> g(mu_);
  std::memcpy(pending_.bytes + kBlockC, blockC, kBlockCSize);
  blocks_ |= 4;
  if (!running_) return kGoOk;
  std::memcpy(live_.bytes + kBlockC, blockC, kBlockCSize);
  if (rate_) {
    rate_->Configure(static_cast<std::int32_t>(live_.U32(cfg::kBitRate)),
                     static_cast<std::int32_t>(live_.U32(cfg::kWindowSeconds)), live_.F64(cfg::kExponent),
                     live_.U8(cfg::kRateMode), live_.F64(cfg::kTargetRate), kKeep);
  }
  // Asked to restart: the chip takes the new rates from a fresh init stream.
  return restart ? StartLocked(true) : kGoOk;
}

// Reads identifying registers over I2C and compares them with six patterns. A type is accepted
// when exactly one pattern matches; none or several give 0. Call it before a start, which gets
// past PrepareDecoder with type 3 or 6 alone.
int CGo7007Device::ProbeDecoder() {
  std::lock_guard<std::mutex> g(mu_);
  struct Try {
    std::uint8_t address, reg;
    int stop;
  };
  std::uint8_t value = 0;
  auto read = [&](std::uint8_t address, std::uint8_t reg, int stop) {
    i2c_.I2cRead(address, &reg, 1, &value, 1, 2, stop);
    return value;
  };
  int matches = 0, type = 0;
  auto match = [&](bool ok, int t) {
    if (ok) ++matches, type = t;
  };
  match(read(0x78, 0x02, 1) == 0x01, 1);
  match(read(0x42, 0x0A, 2) == 0x76, 2);
  const std::uint8_t id = read(0x88, 0x00, 1);
  // Dividing by 8 drops the low three bits: 0xC8 to 0xCF and 0x90 to 0x97 match.
  match(id / 8 == 0x19 || id / 8 == 0x12, 3);
  {
    const std::uint8_t first = read(0x42, 0x83, 1), second = read(0x42, 0x82, 1);
    match(first == 0xA0 && (second & 0xF0) == 0x50, 4);
  }
  {
    const std::uint8_t first = read(0x42, 0x83, 1), second = read(0x42, 0x82, 1);
    // Differs from the pattern before it in the high half of the second byte, so one reading
    // cannot fit both.
    match(first == 0xA0 && (second & 0xF0) == 0x20, 5);
  }
  match((read(0x88, 0x00, 1) & 0xF8) == 0x18, 6);
  decoderType_ = matches == 1 ? type : 0;
  if (decoderType_ == 3 || decoderType_ == 6) {
    // Holds pin 3 low for 100 ms, then releases it high, for the two types PrepareDecoder accepts.
    i2c_.SetPin(3, 0);
    clock_.SleepMs(100);
    i2c_.SetPin(3, 1);
  }
  return decoderType_;
}

// Sends count pairs of address and value, 4 bytes a pair, low byte first. The count is not checked
// here; callers keep it within a packet and hold mu_.
std::uint32_t CGo7007Device::WriteRegisterList(const std::uint16_t* pairs, int count) {
  std::vector<std::uint8_t> p(kPacketHeaderBytes + 4 * static_cast<std::size_t>(count));
  PutPacketHeader(p.data(), 7, static_cast<std::uint32_t>(count));
  for (int i = 0; i < 2 * count; ++i) {
    p[kPacketHeaderBytes + 2 * i] = static_cast<std::uint8_t>(pairs[i]);
    p[kPacketHeaderBytes + 2 * i + 1] = static_cast<std::uint8_t>(pairs[i] >> 8);
  }
  return port_.Write(p.data(), static_cast<std::uint32_t>(p.size())) == kGoOk ? kGoOk : kGoFailed;
}

std::uint32_t CGo7007Device::PrepareDecoder() {
  if (decoderType_ != 3 && decoderType_ != 6) return kGoFailed;
  // Pin 2 goes high and gets 2 ms before the registers are written.
  i2c_.SetPin(2, 1);
  clock_.SleepMs(2);
  const std::uint16_t pairs[4] = {0xDC05, 0x2A77, 0xDC04, 0x0040};
  if (WriteRegisterList(pairs, 2) == kGoOk) return kGoOk;
  clock_.SleepMs(2);
  return kGoFailed;
}

std::uint32_t CGo7007Device::StartEncoder() {
  std::lock_guard<std::mutex> g(mu_);
  return StartLocked(false);
}

// The body of a start, for callers already holding mu_; SetRateConfig uses it to restart a running
// chip. Block and size checks come first, then the init stream is built and sent, and the
// session's state is replaced after the chip has taken it.
std::uint32_t CGo7007Device::StartLocked(bool restart) {
  if (!opened_) return kGoNotOpened;
  if (!(blocks_ & 1)) return kGoNoBlockA;
  if (!(blocks_ & 2)) return kGoNoBlockB;
  if (!(blocks_ & 4)) return kGoNoBlockC;
  // A plain start while running succeeds and changes nothing; newer pending blocks stay pending.
  if (running_ && !restart) return kGoOk;
  if (PrepareDecoder() != kGoOk) return kGoFailed;
  const EncoderConfig& c = pending_;
  const std::uint32_t width = c.U32(cfg::kWidth), height = c.U32(cfg::kHeight);
  if (width < 16 || height < 16 || width > 720 || height > 576) return kGoFailed;
  // A size or GOP structure the output syntax cannot carry refuses the start.
  if (!OutputAccepts(c.U8(cfg::kFormatCode), static_cast<int>(width), static_cast<int>(height),
                     EffectiveGopStructure(c))) {
    return kGoFailed;
  }
  // Room for the front and for the largest read (Q x 10 + 1 bytes).
  const std::uint32_t capacity = width * height * 3 / 2;
  frame_.assign(kFrameFront + capacity + 16, 0);
  // The init file is checked before the chip is touched: a start never
  // goes on from a set that did not load.
  if (!initSet_) initSet_ = std::make_unique<Go7007InitSet>();
  if (LoadInitSet(initSet_.get(), init_.data(), init_.size(), &pending_) != 0) return kGoPortClosed;
  const std::uint32_t bitRate = c.U32(cfg::kBitRate);
  rate_ = std::make_unique<CRateControl>(InputFrameRate(c), width * height, 1);
  rate_->Configure(static_cast<std::int32_t>(bitRate), static_cast<std::int32_t>(c.U32(cfg::kWindowSeconds)),
                   c.F64(cfg::kExponent), c.U8(cfg::kRateMode), c.F64(cfg::kTargetRate), 2);
  int q[4];
  // A bit rate of 0 means fixed quantisers from the configuration. The rate control is still
  // created, because the frame step comes from it in both cases.
  if (bitRate < 1) {
    q[0] = c.U8(cfg::kFixedQI), q[1] = c.U8(cfg::kFixedQP), q[2] = c.U8(cfg::kFixedQB);
  } else {
    q[0] = rate_->IQuantiser(), q[1] = rate_->PQuantiser(), q[2] = rate_->BQuantiser();
  }
  q[3] = rate_->FrameStep();
  // packet_ is used again by each start, so bytes of an earlier init stream are cleared first.
  std::fill(packet_.begin(), packet_.end(), 0);
  std::uint32_t count = 0;
  BuildInitPackets(*initSet_, packet_.data() + kPacketHeaderBytes, &count, q[0], q[1], q[2], q[3]);
  // The parameter carries two values: the buffer size in the upper 16 bits, the number of init
  // packets in the lower.
  PutPacketHeader(packet_.data(), 1, BufferSizeValue(width, height, bitRate) << 16 | count);
  if (port_.Write(packet_.data(), kPacketHeaderBytes + count * kInitPacketBytes) != kGoOk) {
    rate_.reset();
    running_ = false;  // a restart that the chip did not take leaves nothing running
    return kGoPortClosed;
  }
  // Remembers what the chip now works with; Feedback compares against it.
  std::copy(q, q + 4, sent_);
  scratch_.assign(kPacketRoom, 0);
  payload_ = 0;
  const int code = c.U8(cfg::kFormatCode);
  // On a restart the previous stream still exists and must go before its pointer is overwritten.
  CGo7007Stream::DestroyStream(stream_);
  stream_ = nullptr;
  // The reader's code is the writer's plus the raw flag: format code 4 is read as 68 and written
  // as 4. The flag argument is 1 for code 4 with kMpeg4Flag at 0, otherwise 0.
  CGo7007Stream::CreateStream(&stream_, code + kRawInputFlag, code, code == 4 && c.U8(cfg::kMpeg4Flag) == 0,
                              nullptr);
  // From here frames are described by this copy, so later changes to blocks A and B cannot
  // disagree with what the chip was told.
  live_ = pending_;
  savedHeader_.clear();
  headerPending_ = true;
  {
    std::lock_guard<std::mutex> n(noticeMu_);
    // Notice values of the previous run must not raise this run's quantisers.
    haveNotice_ = false;
  }
  running_ = true;
  return kGoOk;
}

// Returns kGoStopped when it stopped something and kGoOk when nothing was running. The
// configuration blocks stay set, so StartEncoder can follow directly.
std::uint32_t CGo7007Device::StopEncoder() {
  std::lock_guard<std::mutex> g(mu_);
  if (!running_) return kGoOk;
  running_ = false;
  std::uint8_t p[kPacketHeaderBytes];
  PutPacketHeader(p, 2, 0);
  port_.Write(p, sizeof p);
  frame_.clear();
  // clear alone would keep the memory; this asks for it to be released while stopped.
  frame_.shrink_to_fit();
  scratch_.clear();
  scratch_.shrink_to_fit();
  payload_ = 0;
  rate_.reset();
  CGo7007Stream::DestroyStream(stream_);
  stream_ = nullptr;
  return kGoStopped;
}

// Writes the header the stream synchronises on, from live_: 24 bytes, or 152 with custom matrices,
// so d needs 152. Numbers of several bytes go high byte first.
void CGo7007Device::FillDescriptor(std::uint8_t* d, std::uint32_t* length) const {
  const EncoderConfig& c = live_;
  auto be32 = [](std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  const int code = c.U8(cfg::kFormatCode);
  d[0] = 0, d[1] = 0, d[2] = 1, d[3] = 0xF1;
  d[4] = c.U8(cfg::kStructure) == 1 ? 1 : 0;
  d[5] = static_cast<std::uint8_t>(code + kRawInputFlag);
  d[6] = static_cast<std::uint8_t>(EffectiveGopStructure(c));
  // Sizes are given in macroblocks: a width of 720 is written as 45.
  be32(d + 7, c.U32(cfg::kWidth) / 16);
  be32(d + 11, c.U32(cfg::kHeight) / 16);
  const std::uint32_t a = c.U32(cfg::kLineLength), b = c.U32(cfg::kLineCount);
  // The picture rate times 1001: a 27000000 clock with 858 by 525 gives 60000. A zero line length
  // or count gives 0 and avoids the division.
  be32(d + 15, a && b ? static_cast<std::uint32_t>(std::lround(c.U32(cfg::kInputClock) * 1001.0 / a / b)) : 0);
  d[19] = static_cast<std::uint8_t>(code);
  d[20] = 0x40;
  d[21] = 1;
  d[22] = 0;
  d[23] = c.U8(cfg::kCustomMatrices);
  *length = 24;
  if (d[23]) {
    // Copies 128 consecutive bytes, so both matrices must lie one after the other in the
    // configuration.
    std::memcpy(d + 24, c.bytes + cfg::kIntraMatrix, 128);
    *length = 152;
  }
}

// Reads one picture from the chip, transcodes it into the caller's buffers and reports back to the
// rate control. The first picture after a start also sets up the stream and carries the sequence
// header in front.
std::uint32_t CGo7007Device::ReadFrame(FrameRead* out) {
  std::lock_guard<std::mutex> g(mu_);
  // Cleared first, so every return without a delivery leaves a length of 0.
  out->length = 0;
  if (!running_ || !stream_) return kGoNotRunning;
  std::uint32_t payload = 0;
  std::uint8_t* read = frame_.data() + kFrameFront;
  const std::uint32_t capacity = static_cast<std::uint32_t>(frame_.size() - kFrameFront);
  // Cleared before the read, so that after a failed one GetRawFrame does not hand out an old
  // payload.
  payload_ = 0;
  if (port_.ReadFrame(read, capacity, &payload) != kGoOk) return kGoNothing;
  payload_ = payload;
  stream_->SetFlags(out->mode);
  std::uint32_t headerLength = 0;
  if (headerPending_) {
    std::uint8_t descriptor[152];
    std::uint32_t descriptorLength = 0;
    FillDescriptor(descriptor, &descriptorLength);
    std::uint32_t bytes = 0;
    FormatBlock format{};
    if (stream_->StartSequence(&format, &bytes, out->bitstream, out->capacity, nullptr, descriptor,
                               descriptorLength) == 0) {
      // Cut at 256 bytes, the size of the buffer GetSequenceHeader fills.
      savedHeader_.assign(out->bitstream, out->bitstream + std::min(bytes, 256u));
      headerLength = bytes;
      stream_->StartPictures(pixelFormat_, decodeLevel_, writeLevel_, haveModeRecord_ ? &modeRecord_ : nullptr,
                             nullptr, 0, nullptr, -1);
    }
    headerPending_ = false;
  }
  std::uint32_t sizes[8] = {};
  PictureIo io;
  // The payload length does not include the transport header, so input starts behind it.
  io.input = read + kTransportHeaderBytes;
  io.inputLength = payload;
  io.output = out->bitstream + headerLength;
  // The header already took the front of the buffer; the picture gets what is left.
  io.outputCapacity = out->capacity - headerLength;
  io.image = out->image;
  io.pitch = out->pitch;
  io.time = &out->time;
  io.picture = &out->picture;
  io.sizes = sizes;
  io.sizeEntries = 8;
  const std::int32_t r = stream_->TranscodePicture(io);
  payloadType_ = out->picture.type;
  std::uint32_t written = 0;
  // sizes[0] counts the pieces and their lengths follow: 2, 20, 900 gives 920. The limit of 7
  // keeps the index inside the array.
  for (std::uint32_t i = 1; i <= std::min<std::uint32_t>(sizes[0], 7); ++i) written += sizes[i];
  if (r != kStreamProduced || written == 0) {
    // Nothing usable came of this picture: it is not delivered, and after
    // one that did not fit the chip starts again from a key frame.
    ++dropped_;
    if (stream_->LastDrop() == PictureDrop::kTooLarge) {
      // The same packet as in ForceKeyFrame, built here because that method would lock mu_ a
      // second time.
      std::uint8_t p[kPacketHeaderBytes + 64] = {};
      PutPacketHeader(p, 3, 1);
      p[kPacketHeaderBytes + 1] = 0x08;
      port_.Write(p, sizeof p);
    }
    if (headerLength > 0) headerPending_ = true;  // the header goes with the next delivered frame
    return kGoNothing;
  }
  out->length = headerLength + written;
  if (out->rgb) stream_->ConvertToRgb(out->rgb, 3);
  Feedback(*out, payload, sizes);
  return kGoDelivered;
}

// Called with mu_ held after each delivered picture. Works out the quantisers and frame step
// wanted next and sends them when they differ from the last ones sent.
void CGo7007Device::Feedback(const FrameRead& out, std::uint32_t payload, const std::uint32_t* sizes) {
  int q[4];
  const EncoderConfig& c = live_;
  if (c.U32(cfg::kBitRate) < 1) {
    q[0] = c.U8(cfg::kFixedQI), q[1] = c.U8(cfg::kFixedQP), q[2] = c.U8(cfg::kFixedQB);
  } else {
    double bytes = 0;
    if (writeLevel_ < 1) {
      bytes = payload + (out.picture.type == kPictureI ? (c.U8(cfg::kCustomMatrices) ? 152 : 24) : 0);
    } else {
      for (std::uint32_t i = 1; i <= std::min<std::uint32_t>(sizes[0], 7); ++i) bytes += sizes[i];
    }
    rate_->Update(bytes * 8, static_cast<std::int32_t>(out.picture.number), out.picture.type,
                  out.picture.quantiser);
    q[0] = rate_->IQuantiser(), q[1] = rate_->PQuantiser(), q[2] = rate_->BQuantiser();
    std::lock_guard<std::mutex> n(noticeMu_);
    // The boost changes the values to be sent, not the rate control's own, so it disappears once
    // the load falls. The sum is made in 64 bits so it cannot wrap.
    if (haveNotice_) BoostQuantisers(q, noticeValues_[1] + static_cast<std::uint64_t>(noticeValues_[2]));
  }
  q[3] = rate_->FrameStep();
  if (std::equal(q, q + 4, sent_)) return;
  std::uint16_t record[16] = {};
  BuildRateUpdateFromConfig(record, c, q[0], q[1], q[2], q[3]);
  std::uint8_t p[kPacketHeaderBytes + 64] = {};
  // One 64-byte record: the 16 words fill its first half and the rest stays zero.
  PutPacketHeader(p, 16, 1);
  for (int i = 0; i < 16; ++i) {
    p[kPacketHeaderBytes + 2 * i] = static_cast<std::uint8_t>(record[i]);
    p[kPacketHeaderBytes + 2 * i + 1] = static_cast<std::uint8_t>(record[i] >> 8);
  }
  port_.Write(p, sizeof p);
  std::copy(q, q + 4, sent_);
}

std::uint32_t CGo7007Device::GetInterruptRecord(std::uint32_t values[5]) {
  if (!running_) return kGoNotRunning;
  std::lock_guard<std::mutex> n(noticeMu_);
  if (!haveNotice_) return kGoNothing;
  std::copy(noticeValues_, noticeValues_ + 5, values);
  // Halves the caller's copy; the stored values stay as received, and Feedback uses those.
  if (live_.U8(cfg::kStructure) == 1) values[0] /= 2, values[1] /= 2, values[3] /= 2;
  return kGoOk;
}

void CGo7007Device::SetStreamMode(int decodeLevel, int writeLevel, const StreamModeRecord* record) {
  std::lock_guard<std::mutex> g(mu_);
  // -1 keeps the present level, -2 means 4, and other numbers are taken as given.
  auto level = [](int given, int kept) { return given == -1 ? kept : given == -2 ? 4 : given; };
  decodeLevel_ = level(decodeLevel, decodeLevel_);
  writeLevel_ = level(writeLevel, writeLevel_);
  // A null record drops the earlier one, so pass it again with each call that should keep it.
  haveModeRecord_ = record != nullptr;
  if (record) modeRecord_ = *record;
  // Reaches a stream already made; without one, the values wait for ReadFrame to start the
  // pictures.
  if (stream_) stream_->SetStreamMode(decodeLevel_, writeLevel_, haveModeRecord_ ? &modeRecord_ : nullptr);
}

std::uint32_t CGo7007Device::ForceKeyFrame() {
  std::lock_guard<std::mutex> g(mu_);
  std::uint8_t p[kPacketHeaderBytes + 64] = {};
  PutPacketHeader(p, 3, 1);
  // Low byte first, this makes the record's first word 0x0800.
  p[kPacketHeaderBytes + 1] = 0x08;
  return port_.Write(p, sizeof p);
}

std::uint32_t CGo7007Device::WriteDecoderTable(std::uint8_t address, const DecoderTableEntry* entries,
                                               std::uint32_t count) {
  // Held for the whole table, so the other I2C calls here cannot fall between its entries.
  std::lock_guard<std::mutex> g(mu_);
  return i2c_.WriteDecoderTable(address, entries, count);
}

std::uint32_t CGo7007Device::I2cWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t value) {
  std::lock_guard<std::mutex> g(mu_);
  return i2c_.I2cWrite(address, &reg, 1, &value, 1, 0);
}

std::uint32_t CGo7007Device::I2cRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* value) {
  std::lock_guard<std::mutex> g(mu_);
  return i2c_.I2cRead(address, &reg, 1, value, 1, 0, 1);
}

// I, P and B quantisers and the frame step, in that order, as last sent.
void CGo7007Device::SentQuantisers(int out[4]) const {
  std::lock_guard<std::mutex> g(mu_);
  std::copy(sent_, sent_ + 4, out);
}

}  // namespace dvr::usb
