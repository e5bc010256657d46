/*
 * Simulates the capture box as state behind one mutex, without a thread of its own. Opening a
 * connection, or a Write, Control or Read on it, first runs Tick, which applies the scenario's
 * faults and codes the pictures due by the clock. An accepted init packet fills `encoder`, and
 * Start builds the picture coder from it; CodePicture then draws, codes and queues pictures, and
 * Read hands them out oldest first. Write takes commands, while Control takes requests that have
 * an answer. The box's query methods lock but do not run Tick, so they show the state as of the
 * last transfer.
 */
#include "usb_capture_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "codec/quant_scales.h"
#include "codec/quant_tables.h"
#include "decoder_model.h"
#include "moving_grain.h"
#include "tavik/event.h"
#include "picture.h"
#include "raw_picture_coder.h"

namespace dvr::sim {
namespace {

// Length, number, picture type and sequence as 32-bit values, then eight zero bytes.
constexpr std::uint32_t kHeaderBytes = 24;
constexpr std::size_t kMostQueued = 64;     // frames the box holds for the reader
constexpr std::size_t kPicturesKept = 16;   // raw pictures kept for tests
constexpr int kNoticeEvery = 30;            // pictures between two type-3 notices
constexpr std::int64_t kMostCatchUp = 120;  // input frames coded at most in one go

// The word of the quantiser image that holds the intra reciprocal of the
// third raster coefficient at quantiser 1 (pairs are stored swapped), and
// its value for the MPEG default intra matrix.
constexpr int kIntraProbeWord = 2112 + 3;
// The third coefficient has index 2; with the pairs swapped it sits in word 3 of the table, which
// is the + 3 above.
std::uint16_t MpegIntraProbe() {
  std::uint16_t t[64];
  usb::ReciprocalTable(usb::kMpeg12DefaultIntraMatrix, 1, true, false, true, t);
  return t[2];
}

std::uint16_t Word(const std::uint8_t* p, std::size_t i) {
  return static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
}
std::uint32_t Dword(const std::uint8_t* p) {
  // The top byte is widened to unsigned before the shift, which could otherwise run into the sign
  // bit of an int.
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutDword(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Frame {
  std::vector<std::uint8_t> bytes;  // transport header and payload
  std::int64_t readyMs;             // readable from this box time on (bursts hold it back)
};

// Goes out as 24 bytes: two 16-bit words and five 32-bit values.
struct Notice {
  std::uint16_t type, value;
  std::uint32_t values[5];
};

}  // namespace

// Shared by the box and its connections. The methods expect mu to be held by the caller and must
// not lock it themselves, as the mutex is not recursive.
struct UsbCaptureBox::State {
  State(Clock& c, std::shared_ptr<Scenario> s) : clock(c), scenario(std::move(s)) {}

  Clock& clock;
  std::shared_ptr<Scenario> scenario;
  mutable std::mutex mu;  // everything below
  bool present = true;
  int generation = 0;  // plug count: handles of an earlier one fail
  std::map<std::uint16_t, std::uint16_t> registers;
  std::vector<std::uint16_t> memory = std::vector<std::uint16_t>(0x10000, 0);
  DecoderModel decoder;
  UsbBoxEncoder encoder;
  // Counted by type, 0 to 16, for Write and Control together, including packets that are then
  // refused.
  int packets[17] = {};
  int noticeIndex = -1;
  tavik::CEventHandle noticeEvent;
  bool haveNoticeEvent = false;
  std::deque<Notice> notices;
  // Whether each notice fault was active at the last Tick, so that one fault period raises one
  // notice.
  std::map<std::string, bool> faultWasActive;
  // Pictures.
  std::unique_ptr<RawPictureCoder> coder;
  CameraPictures cameras;
  std::vector<std::uint8_t> picture, coded;
  // nextInput is the next input frame to look at and nextCoded the next one the frame step lets
  // through; both count from startMs.
  std::int64_t startMs = 0, nextInput = 0, nextCoded = 0;
  std::uint32_t sequence = 0;
  std::deque<Frame> frames;
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> kept, sources;
  int mostWaiting = 0;
  std::int64_t burstUntil = -1;
  // Connections watching arrivals and removals, by connection. Called with
  // the lock held: a watcher only posts.
  std::map<const void*, std::function<void(bool)>> watchers;

  // A watcher that called back into a connection would block on the mutex held here.
  void Present(bool arrived) {
    for (auto& [who, changed] : watchers) changed(arrived);
  }

  bool Fault(const char* name, std::int64_t ms) { return scenario->FaultActive(name, ms); }
  // Brings the box up to the clock: faults, signal, due pictures.
  void Tick();
  void SignalNotice();
  void QueueNotice(std::uint16_t type, std::uint16_t value, const std::uint32_t* values);
  bool Write(const std::uint8_t* p, std::uint32_t length);
  bool Control(const std::uint8_t* p, std::uint32_t length, std::uint8_t* answer, std::uint32_t capacity,
               std::uint32_t* answered);
  bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* got);
  bool AcceptInit(const std::uint8_t* payload, std::uint32_t bytes, std::uint32_t parameter);
  bool TakeFrameParameters(const std::uint8_t* packet, UsbBoxEncoder* e);
  // Plays one GPIO record on the pins; false when it is not one. Sampled
  // bits are packed into bytes, the first sampled bit highest.
  bool PlayGpio(const std::uint8_t* record, std::vector<std::uint8_t>* sampled);
  bool CodePicture(std::uint32_t number);  // false when nothing was queued
  void Start();
};

// A failure to signal is swallowed: the notice stays queued and request 13 can still fetch it.
void UsbCaptureBox::State::SignalNotice() {
  if (!haveNoticeEvent) return;
  try {
    noticeEvent.Set();
  } catch (...) {
  }
}

// With null values the five numbers are zero.
void UsbCaptureBox::State::QueueNotice(std::uint16_t type, std::uint16_t value, const std::uint32_t* values) {
  Notice n{type, value, {}};
  if (values) std::copy(values, values + 5, n.values);
  notices.push_back(n);
  SignalNotice();
}

// Brings faults, decoder inputs and pictures up to the present. Calling it twice at the same time
// codes nothing new, as nextInput has already reached due.
void UsbCaptureBox::State::Tick() {
  const std::int64_t ms = scenario->Elapsed(clock);
  // Runs once per removal, since present stays false until Plug sets it again.
  if (present && Fault("usb_removed", ms)) {
    present = false;
    SignalNotice();
    Present(false);
  }
  for (const auto& [name, type] : {std::pair<const char*, std::uint16_t>{"usb_notice_0", 0},
                                   {"usb_notice_1", 1}, {"usb_notice_257", 257}}) {
    const bool active = Fault(name, ms);
    bool& was = faultWasActive[name];
    // Raised on the change from inactive to active. A fault period that falls entirely between two
    // Ticks is not noticed.
    if (active && !was) QueueNotice(type, 0, nullptr);
    was = active;
  }
  decoder.SetNak(Fault("usb_nak", ms));
  decoder.SetSignal(scenario->SignalPresent(1, ms));
  if (!encoder.running || !coder) return;
  const bool burst = Fault("usb_burst", ms);
  const double period = 1000.0 / encoder.inputRate;
  const std::int64_t now = clock.NowMs();
  // The first frame is due at the start itself, hence the + 1: 100 ms later at 29.97 a second it
  // is floor(2.997) + 1 = 3.
  const std::int64_t due = static_cast<std::int64_t>(std::floor((now - startMs) / period)) + 1;
  if (due - nextInput > kMostCatchUp) {  // a long stall: the chip's input went on without it
    // With 300 frames due and none handled, 180 are skipped; at a step of 2 they count as 180 / 3
    // = 60 lost pictures, and coding goes on with frame 180.
    encoder.overflows += static_cast<std::uint64_t>(due - kMostCatchUp - nextInput) / (encoder.frameStep + 1);
    nextInput = due - kMostCatchUp;
    nextCoded = std::max(nextCoded, nextInput);
  }
  for (; nextInput < due; ++nextInput) {
    if (nextInput < nextCoded) continue;
    // Set before coding, so a picture that is dropped or fails uses up its turn. With a step of 2,
    // frames 0, 3 and 6 are coded.
    nextCoded = nextInput + encoder.frameStep + 1;
    // Numbers follow the input frames, so skipped frames leave gaps. Structure 1 counts two per
    // frame: frames 0 and 3 carry 2 and 8.
    const std::uint32_t number =
        static_cast<std::uint32_t>(nextInput + 1) * (encoder.structure == 1 ? 2u : 1u);
    if (frames.size() >= kMostQueued) {
      // Nobody reads: the picture goes uncoded and the next is a key, so
      // that every queued picture keeps the reference it was coded against.
      ++encoder.overflows;
      coder->ForceKeyFrame();
      continue;
    }
    // Held back without limit; the first Tick after the burst sets the time to now.
    if (CodePicture(number) && burst) frames.back().readyMs = INT64_MAX;
  }
  if (!burst) {
    // The minimum leaves frames that were already readable at their earlier time.
    for (Frame& f : frames) f.readyMs = std::min(f.readyMs, now);
  }
}

// Draws, codes and queues one picture. Pictures caught up in one Tick share the same scenario time
// and differ in their number.
bool UsbCaptureBox::State::CodePicture(std::uint32_t number) {
  const std::int64_t ms = scenario->Elapsed(clock);
  const int w = encoder.width, h = encoder.height;
  picture.resize(static_cast<std::size_t>(w) * h * 2);
  if (decoder.Enabled() && !decoder.InReset() && scenario->SignalPresent(1, ms)) {
    PictureRow row;
    row.camera = 1;
    row.frame = number;
    row.ms = ms;
    // The motion area is given in full-height picture lines, so AddMovingGrain needs the 576 or
    // 480 that belongs to the input rate.
    row.full_height = encoder.inputRate < 27 ? 576 : 480;
    if (auto m = scenario->Motion(1, ms)) row.motion = m;
    cameras.DrawPicture(row, w, h, picture.data());
    if (row.motion) AddMovingGrain(picture.data(), w, h, *row.motion, row.full_height, number);
    decoder.ApplyColour(picture.data(), w, h);
  } else {
    for (std::size_t i = 0; i + 3 < picture.size(); i += 4) {  // no video: a blue field
      picture[i] = 200, picture[i + 1] = 40, picture[i + 2] = 110, picture[i + 3] = 40;
    }
  }
  // The coder writes directly behind the space for the header. The room is the size of the
  // uncompressed picture plus 4096 bytes, and Code returns 0 if that is not enough.
  coded.resize(kHeaderBytes + picture.size() + 4096);
  // The coder would count on by one, but the numbers here jump with the frame step.
  coder->SetNextNumber(number);
  const std::uint32_t length = coder->Code(picture.data(), w * 2, coded.data() + kHeaderBytes,
                                           static_cast<std::uint32_t>(coded.size() - kHeaderBytes));
  // Nothing is queued and the sequence does not advance; the coder itself makes its next picture a
  // key.
  if (length == 0) return false;
  ++encoder.pictures;
  // The length counts the payload without the header.
  PutDword(coded.data(), length);
  PutDword(coded.data() + 4, number);
  PutDword(coded.data() + 8, static_cast<std::uint32_t>(coder->LastType()));
  PutDword(coded.data() + 12, ++sequence);
  std::memset(coded.data() + 16, 0, 8);
  kept.emplace_back(number, std::vector<std::uint8_t>(coded.begin() + kHeaderBytes,
                                                      coded.begin() + kHeaderBytes + length));
  if (kept.size() > kPicturesKept) kept.pop_front();
  sources.emplace_back(number, picture);
  if (sources.size() > kPicturesKept) sources.pop_front();
  frames.push_back({std::vector<std::uint8_t>(coded.begin(), coded.begin() + kHeaderBytes + length),
                    clock.NowMs()});
  mostWaiting = std::max(mostWaiting, static_cast<int>(frames.size()));
  // The sequence runs on across restarts of the encoder, so this notice need not fall on picture
  // number 30 of a new stream.
  if (sequence % kNoticeEvery == 0) {
    const std::uint32_t values[5] = {number, static_cast<std::uint32_t>(frames.size()), 0, sequence, 0};
    QueueNotice(3, 0, values);
  }
  return true;
}

bool UsbCaptureBox::State::PlayGpio(const std::uint8_t* record, std::vector<std::uint8_t>* sampled) {
  if (Word(record, 0) != 0x0401) return false;
  const std::uint16_t w1 = Word(record, 1);
  int count;
  // The low bits give the number of steps: 0x010A and 0x0C4A both mean 10.
  if ((w1 & 0xFF00) == 0x0100) count = w1 & 0xFF;
  else if ((w1 & 0xFFC0) == 0x0C40 || (w1 & 0xFFC0) == 0x0C80) count = w1 & 0x3F;
  else return false;
  // The steps start at byte 4 of a 64-byte record, which leaves room for 60.
  if (count > 60) return false;
  int bits = 0;
  std::uint8_t acc = 0;
  for (int i = 0; i < count; ++i) {
    bool sample = false;
    const int level = decoder.Step(record[4 + i], &sample);
    if (!sample) continue;
    acc = static_cast<std::uint8_t>(acc << 1 | level);
    if (++bits == 8) {
      sampled->push_back(acc);
      bits = 0;
      acc = 0;
    }
  }
  // An incomplete last byte stays aligned to the low end: sampled bits 1, 0, 1 give 0x05.
  if (bits > 0) sampled->push_back(acc);
  return true;
}

// Fills *e field by field and may stop half way, so AcceptInit passes a copy of the encoder state.
bool UsbCaptureBox::State::TakeFrameParameters(const std::uint8_t* p, UsbBoxEncoder* e) {
  const std::uint16_t w8 = Word(p, 8), w10 = Word(p, 10), w11 = Word(p, 11), w15 = Word(p, 15),
                      w16 = Word(p, 16), w17 = Word(p, 17), w19 = Word(p, 19), w30 = Word(p, 30);
  // Sizes come in macroblocks, so they are multiples of 16, as the picture coder requires: 0x0F16
  // gives 352x240.
  e->width = (w16 & 0xFF) * 16;
  e->height = (w16 >> 8) * 16;
  if (e->width < 16 || e->height < 16 || e->width > 720 || e->height > 576) return false;
  const int gE = w8 >> 14;  // G x 2 + E
  // The lower of the two bits takes precedence: 0x4003 gives structure 1. With the upper one alone
  // two more bits choose among 2 to 5, and 0x8003 gives 2.
  e->structure = (gE & 1) ? 1 : (gE & 2) ? 2 + ((w8 >> 12) & 3) : 0;
  // Structure 1 sends 2 x step + 1, so 5 means a step of 2; the others send the step itself.
  e->frameStep = e->structure == 1 ? (w11 - 1) / 2 : w11;
  if (e->frameStep < 0 || e->frameStep > 9) return false;
  e->horizontalOffset = (w10 & 0x3F) << 2;
  // Bits 8 to 14 times four, matching the low six bits times four above: 0x0203 gives a horizontal
  // offset of 12 and a vertical one of 8.
  e->verticalOffset = (w10 >> 6) & 0x1FC;
  e->gopLength = w15 == 0x07A0 ? w30 * 3 : w30 == 0 ? 1 : w30;
  e->quantiserP = w17 >> 8;
  // The syntax family; MPEG-like (0x0581) is told apart by the quantiser
  // tables once the whole init stream is in (AcceptInit).
  e->formatCode = w19 == 0x0501 ? 4 : w19 == 0xC501 ? 2 : w19 == 0x8501 ? 3 : 6;
  // Heights of 288 and 576 run at 25 pictures a second, others such as 240 and 480 at 29.97.
  e->inputRate = e->height % 288 == 0 ? 25.0 : 30000.0 / 1001;
  return e->gopLength >= 1 && e->quantiserP >= 1 && e->quantiserP <= 31;
}

// Works in two passes over the 64-byte chunks: the first checks their form, the second applies
// them to copies. The copies replace the real state after the last check.
bool UsbCaptureBox::State::AcceptInit(const std::uint8_t* payload, std::uint32_t bytes, std::uint32_t parameter) {
  const std::uint32_t count = parameter & 0xFFFF, bufferSize = parameter >> 16;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 3000 & 2999 is
  // not.
  const bool powerOfTwo = bufferSize >= 256 && bufferSize <= 8192 && (bufferSize & (bufferSize - 1)) == 0;
  if (count == 0 || count > 1024 || bytes != count * 64 || !powerOfTwo) return false;
  // Checked whole before anything is taken: a refused stream changes nothing.
  UsbBoxEncoder e = encoder;
  bool frame = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = payload + 64 * i;
    const std::uint16_t w0 = Word(p, 0), w1 = Word(p, 1);
    const int kind = w0 & 0xF000, n = w0 & 0x0FFF;
    if (kind == 0x1000 || kind == 0x4000) {
      // A write carries 1 to 28 words, has the top bit of its address word set and must end at or
      // below 0x7FFF, well inside the memory image.
      if (n < 1 || n > 28 || !(w1 & 0x8000) || (w1 & 0x7FFF) + n > 0x8000) return false;
    } else if (w0 == 0x8000) {
      // Exactly one chunk of frame parameters is accepted, and it has to be the last.
      if (frame || i != count - 1 || !TakeFrameParameters(p, &e)) return false;
      frame = true;
    } else if (w0 != 0x200E) {
      return false;
    }
  }
  if (!frame) return false;
  // Taken into copies: quantisers the stream wrote that make no sense refuse it too.
  std::vector<std::uint16_t> mem = memory;
  std::map<std::uint16_t, std::uint16_t> regs = registers;
  // The quantiser image goes through the 512-word window at 0x3E00, a page
  // at a time (a write that ends a page names it); its intra reciprocal
  // table tells the MPEG intra matrix from the flat one.
  int page = 0;
  // Stays 0 when the stream does not write the probed word.
  std::uint16_t intraProbe = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = payload + 64 * i;
    const std::uint16_t w0 = Word(p, 0), w1 = Word(p, 1);
    if ((w0 & 0xF000) == 0x1000 || (w0 & 0xF000) == 0x4000) {
      // A write of kind 0x4000 names its page in word 31; one of kind 0x1000 belongs to the page
      // being filled.
      const int address = w1 & 0x7FFF, chunkPage = (w0 & 0xF000) == 0x4000 ? Word(p, 31) : page;
      for (int k = 0; k < (w0 & 0x0FFF); ++k) {
        mem[address + k] = Word(p, 2 + k);
        // Word 2115 of the image is 4 x 512 + 67, so it is caught on page 4 at address 0x3E00 +
        // 67.
        if (address + k >= 0x3E00 && chunkPage * 512 + address + k - 0x3E00 == kIntraProbeWord)
          intraProbe = Word(p, 2 + k);
      }
      // The window is used again for the next page, so later plain writes count towards that one.
      if ((w0 & 0xF000) == 0x4000) page = chunkPage + 1;
    } else if (w0 == 0x200E) {
      // Words 2 to 31 of the chunk are 15 pairs of address and value.
      for (int k = 0; k < 15; ++k) regs[Word(p, 2 + 2 * k)] = Word(p, 3 + 2 * k);
    }
  }
  if (e.formatCode == 6 && intraProbe == MpegIntraProbe()) e.formatCode = e.gopLength == 1 ? 8 : 0;
  // Read after all writes are applied. A stream that does not write these words gets what memory
  // held from before, and the initial zeros are refused.
  e.quantiserI = mem[0x3E00 + 83] >> 8;
  e.quantiserB = mem[0x3E00 + 91] >> 8;
  if (e.quantiserI < 1 || e.quantiserI > 31 || e.quantiserB < 1 || e.quantiserB > 31) return false;
  // Nothing can refuse the stream from here on.
  memory.swap(mem);
  registers.swap(regs);
  e.bufferSize = bufferSize;
  encoder = e;
  return true;
}

// Begins a new stream at input frame 0 and drops pictures still queued from the old one. The new
// coder starts with a key picture.
void UsbCaptureBox::State::Start() {
  RawCoderSettings s;
  s.width = encoder.width;
  s.height = encoder.height;
  s.formatCode = encoder.formatCode;
  s.gopLength = encoder.gopLength;
  s.quantiserI = encoder.quantiserI;
  s.quantiserP = encoder.quantiserP;
  s.frameRate = encoder.inputRate;
  coder = std::make_unique<RawPictureCoder>(s);
  // The coder's limits are its own: if it rejects the settings, the encoder is left not running
  // although the init packet was accepted.
  if (!coder->Valid()) coder.reset();
  encoder.running = coder != nullptr;
  ++encoder.starts;
  startMs = clock.NowMs();
  nextInput = nextCoded = 0;
  frames.clear();
}

bool UsbCaptureBox::State::Write(const std::uint8_t* p, std::uint32_t length) {
  if (length < 8) return false;
  const std::uint32_t type = Dword(p), parameter = Dword(p + 4);
  // Counted before the contents are checked.
  if (type <= 16) ++packets[type];
  const std::uint8_t* body = p + 8;
  const std::uint32_t bodyBytes = length - 8;
  switch (type) {
    case 1:
      if (!AcceptInit(body, bodyBytes, parameter)) {
        ++encoder.refusedInits;
        return false;
      }
      Start();
      return true;
    case 2:
      // Stops the pictures but keeps the registers, the memory and the settings in `encoder`.
      encoder.running = false;
      coder.reset();
      frames.clear();
      return true;
    case 3: {
      if (bodyBytes < 64) return false;
      // Command 3 has two uses: this word asks for a key picture, anything else must be a GPIO
      // record, whose sampled bits are dropped here.
      if (Word(body, 0) == 0x0800) {
        ++encoder.keyRequests;
        if (coder) coder->ForceKeyFrame();
        return true;
      }
      std::vector<std::uint8_t> sampled;
      return PlayGpio(body, &sampled);
    }
    case 5: case 10: return true;
    case 7:
      if (bodyBytes < parameter * 4) return false;
      for (std::uint32_t i = 0; i < parameter; ++i) registers[Word(body, 2 * i)] = Word(body, 2 * i + 1);
      return true;
    case 9:
      if (bodyBytes < 2) return false;
      // The address is in the parameter and the value in the first payload word.
      registers[static_cast<std::uint16_t>(parameter)] = Word(body, 0);
      return true;
    case 15:
      noticeIndex = static_cast<int>(parameter);
      try {
        tavik::CEventHandle::Open("WIS7007NotifyEvent" + std::to_string(noticeIndex));
        noticeEvent = tavik::CEventHandle("WIS7007NotifyEvent" + std::to_string(noticeIndex));
        noticeEvent.CreateManual();  // the library's event of that name
        haveNoticeEvent = true;
      } catch (...) {
        haveNoticeEvent = false;
      }
      // Notices raised before the event was known are announced now.
      if (!notices.empty()) SignalNotice();
      return true;
    case 16: {
      if (bodyBytes < 32 || Word(body, 0) != 0x0010) return false;
      const int qI = Word(body, 9) >> 8, qP = Word(body, 11) >> 8, qB = Word(body, 13) >> 8;
      // All three quantisers are checked before any is stored, so a refused update changes
      // nothing.
      if (qI < 1 || qI > 31 || qP < 1 || qP > 31 || qB < 1 || qB > 31) return false;
      const int w5 = Word(body, 5);
      encoder.quantiserI = qI, encoder.quantiserP = qP, encoder.quantiserB = qB;
      // Out-of-range steps are limited to 0 to 9 here, while an init stream with such a step is
      // refused.
      encoder.frameStep = std::clamp(encoder.structure == 1 ? (w5 - 1) / 2 : w5, 0, 9);
      const int w2 = Word(body, 2);
      // A gop of 0 keeps the present length.
      if (w2 > 0) encoder.gopLength = w2;
      ++encoder.rateUpdates;
      if (coder) {
        // Takes effect with the next picture coded. The new step counts from that picture on, as
        // its turn in nextCoded is already fixed.
        coder->SetQuantisers(qI, qP);
        coder->SetGopLength(encoder.gopLength);
      }
      return true;
    }
    default: return false;
  }
}

// Builds the answer in `out` and copies as much as the caller has room for. A true result means
// that the request was understood, not that it achieved its purpose.
bool UsbCaptureBox::State::Control(const std::uint8_t* p, std::uint32_t length, std::uint8_t* answer,
                                   std::uint32_t capacity, std::uint32_t* answered) {
  if (length < 8) return false;
  const std::uint32_t type = Dword(p), parameter = Dword(p + 4);
  if (type <= 16) ++packets[type];
  const std::uint8_t* body = p + 8;
  const std::uint32_t bodyBytes = length - 8;
  std::vector<std::uint8_t> out;
  switch (type) {
    case 6:
      if (bodyBytes < parameter * 2) return false;
      for (std::uint32_t i = 0; i < parameter; ++i) {
        // A register that was not written before reads as 0, and looking it up creates its entry.
        const std::uint16_t v = registers[Word(body, i)];
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
      }
      break;
    case 8: {
      const std::uint16_t v = registers[static_cast<std::uint16_t>(parameter)];
      out = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
      break;
    }
    case 11: {
      std::vector<std::uint8_t> sampled;
      if (bodyBytes >= 64 && PlayGpio(body, &sampled)) {
        // The answer is two bytes, padded with zero or cut. A record that could not be played
        // leaves the answer empty, still with a true result.
        sampled.resize(2, 0);
        out = sampled;
      }
      break;
    }
    case 12: {
      if (parameter == 0 || parameter > 1024 || bodyBytes != parameter * 64) {
        // A batch of the wrong size is reported in the answer's status byte, not by the return
        // value.
        out = {1, 0};
        break;
      }
      std::uint8_t failed = 0;
      for (std::uint32_t i = 0; i < parameter; ++i) {
        const std::uint8_t* r = body + 64 * i;
        if (Word(r, 0) == 0x2004) {
          // Four pairs of register address and value, starting at word 2.
          for (int k = 0; k < 4; ++k) registers[Word(r, 2 + 2 * k)] = Word(r, 3 + 2 * k);
          continue;
        }
        std::vector<std::uint8_t> sampled;
        // The remaining records are still played after a failure; the one status byte covers the
        // whole batch.
        if (!PlayGpio(r, &sampled)) failed = 1;
        for (std::uint8_t b : sampled) failed |= b;  // a set bit: an acknowledge missing
      }
      out = {failed ? std::uint8_t{1} : std::uint8_t{0}, 0};
      break;
    }
    case 13: {
      out.assign(24, 0);
      if (!notices.empty()) {
        const Notice n = notices.front();
        notices.pop_front();
        out[0] = static_cast<std::uint8_t>(n.type), out[1] = static_cast<std::uint8_t>(n.type >> 8);
        out[2] = static_cast<std::uint8_t>(n.value), out[3] = static_cast<std::uint8_t>(n.value >> 8);
        for (int k = 0; k < 5; ++k) PutDword(out.data() + 4 + 4 * k, n.values[k]);
        // One request takes one notice, so the event is set again while more are waiting; a host
        // that resets it each time would otherwise miss them.
        if (!notices.empty()) SignalNotice();
      } else {
        out[0] = out[1] = 0xFF;  // nothing to report
      }
      break;
    }
    default: return false;
  }
  const std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(out.size()));
  if (n > 0) std::memcpy(answer, out.data(), n);
  *answered = n;
  return true;
}

bool UsbCaptureBox::State::Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* got) {
  *got = 0;
  // Order is kept: a frame that is held back also blocks those behind it.
  if (frames.empty() || frames.front().readyMs > clock.NowMs()) return false;
  const Frame& f = frames.front();
  // A buffer that is too small gets the beginning of the frame, and the rest is lost, as the frame
  // is removed below all the same.
  const std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(f.bytes.size()));
  std::memcpy(buffer, f.bytes.data(), n);
  // Changes the length in the caller's buffer alone; the declared value is then one too high.
  if (Fault("usb_length_mismatch", scenario->Elapsed(clock))) PutDword(buffer, Dword(buffer) + 1);
  *got = n;
  frames.pop_front();
  return true;
}

namespace {

// A handle to the box. It shares ownership of the state, so it stays usable after the
// UsbCaptureBox object is gone.
class Connection final : public usb::Go7007Connection {
 public:
  Connection(std::shared_ptr<UsbCaptureBox::State> s, int generation) : s_(std::move(s)), generation_(generation) {}
  ~Connection() override {
    std::lock_guard<std::mutex> g(s_->mu);
    // The watcher is registered under this object's address and must not outlive it.
    s_->watchers.erase(this);
  }
  void WatchPresence(std::function<void(bool)> changed) override {
    std::lock_guard<std::mutex> g(s_->mu);
    // An empty function ends the watching.
    if (changed) s_->watchers[this] = std::move(changed);
    else s_->watchers.erase(this);
  }

  bool Write(const std::uint8_t* packet, std::uint32_t length) override {
    std::lock_guard<std::mutex> g(s_->mu);
    return Live() && s_->Write(packet, length);
  }
  bool Control(const std::uint8_t* packet, std::uint32_t length, std::uint8_t* answer, std::uint32_t capacity,
               std::uint32_t* answered) override {
    std::lock_guard<std::mutex> g(s_->mu);
    *answered = 0;
    // Live comes first, so time moves on even while the control fault makes the request fail.
    if (!Live() || s_->Fault("usb_control_fail", s_->scenario->Elapsed(s_->clock))) return false;
    return s_->Control(packet, length, answer, capacity, answered);
  }
  bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* got) override {
    std::lock_guard<std::mutex> g(s_->mu);
    *got = 0;
    return Live() && s_->Read(buffer, capacity, got);
  }

 private:
  bool Live() {
    // Has to precede the test, since this Tick may be the one that removes the box. The caller
    // holds the lock.
    s_->Tick();
    return s_->present && s_->generation == generation_;
  }
  std::shared_ptr<UsbCaptureBox::State> s_;
  int generation_;
};

}  // namespace

UsbCaptureBox::UsbCaptureBox(Clock& clock, std::shared_ptr<Scenario> scenario)
    : state_(std::make_shared<State>(clock, scenario ? std::move(scenario) : std::make_shared<Scenario>())) {}

UsbCaptureBox::~UsbCaptureBox() = default;

// There is a single box, index 0. The handle remembers the present generation and fails once the
// box has been plugged in again.
std::unique_ptr<usb::Go7007Connection> UsbCaptureBox::Open(int index) {
  std::lock_guard<std::mutex> g(state_->mu);
  state_->Tick();
  if (index != 0 || !state_->present) return nullptr;
  return std::make_unique<Connection>(state_, state_->generation);
}

// Stops the encoder and drops queued pictures, then wakes a host waiting on the event. Registers,
// memory and pending notices stay.
void UsbCaptureBox::Unplug() {
  std::lock_guard<std::mutex> g(state_->mu);
  if (!state_->present) return;
  state_->present = false;
  state_->encoder.running = false;
  state_->coder.reset();
  state_->frames.clear();
  state_->SignalNotice();
  state_->Present(false);
}

void UsbCaptureBox::Plug() {
  std::lock_guard<std::mutex> g(state_->mu);
  if (state_->present) return;
  state_->present = true;
  // Connections opened before the removal stay dead from here on.
  ++state_->generation;
  // The host has to send command 15 again before notices are signalled.
  state_->haveNoticeEvent = false;
  state_->notices.clear();
  state_->Present(true);
}

void UsbCaptureBox::RaiseNotice(std::uint16_t type, std::uint16_t value, const std::uint32_t values[5]) {
  std::lock_guard<std::mutex> g(state_->mu);
  state_->QueueNotice(type, value, values);
}

UsbBoxEncoder UsbCaptureBox::Encoder() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->encoder;
}

std::uint16_t UsbCaptureBox::ChipRegister(std::uint16_t address) const {
  std::lock_guard<std::mutex> g(state_->mu);
  // A plain search, so that asking for an unwritten register does not create it.
  auto it = state_->registers.find(address);
  return it == state_->registers.end() ? 0 : it->second;
}

std::uint16_t UsbCaptureBox::ChipMemory(std::uint16_t address) const {
  std::lock_guard<std::mutex> g(state_->mu);
  // The image has 0x10000 words, so each 16-bit address is inside it.
  return state_->memory[address];
}

std::uint8_t UsbCaptureBox::DecoderRegister(std::uint8_t r) const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->decoder.Register(r);
}

int UsbCaptureBox::DecoderResets() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->decoder.Resets();
}

bool UsbCaptureBox::DecoderEnabled() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->decoder.Enabled();
}

int UsbCaptureBox::Packets(int type) const {
  std::lock_guard<std::mutex> g(state_->mu);
  return type >= 0 && type <= 16 ? state_->packets[type] : 0;
}

std::vector<std::uint8_t> UsbCaptureBox::RawPicture(std::uint32_t number) const {
  std::lock_guard<std::mutex> g(state_->mu);
  // Searched from the oldest: after a restart, when numbers repeat, an earlier picture with the
  // same number is found first. The result is empty when the number is not among those kept.
  for (const auto& [n, bytes] : state_->kept)
    if (n == number) return bytes;
  return {};
}

std::vector<std::uint8_t> UsbCaptureBox::SourcePicture(std::uint32_t number) const {
  std::lock_guard<std::mutex> g(state_->mu);
  // These are the UYVY samples as the coder received them, after grain and colour changes.
  for (const auto& [n, bytes] : state_->sources)
    if (n == number) return bytes;
  return {};
}

int UsbCaptureBox::Waiting() const {
  std::lock_guard<std::mutex> g(state_->mu);
  // Includes frames that a burst holds back and Read does not give out yet.
  return static_cast<int>(state_->frames.size());
}

int UsbCaptureBox::MostWaiting() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->mostWaiting;
}

}  // namespace dvr::sim
