/*
 * Turns C calls that name a card by index into register accesses, driver control calls and DMA
 * channel operations on that card. ADDA_Init builds the card manager from the installed driver;
 * before it, and after ADDA_End, calls find no card. A call takes a shared reference to its card
 * through CardAt and drops the global lock at once, so a blocking wait does not hold up the call
 * that cancels it. Settings of a card sit under that card's own mutex, which is released before a
 * register is written.
 */
#include "adc16lib/adda_exports.h"

#include <mutex>

namespace dvr::adda {
namespace {

// The manager lives until ADDA_End; it is deliberately not torn down at
// process exit, when the clock and the driver it uses may already be gone.
struct Globals {
  std::mutex mu;  // the manager pointer and the chosen driver
  std::shared_ptr<CCardManager> manager;
  // Not owned; ADDA_Init reads it, so a newly installed driver has no effect until the next
  // initialisation.
  AddaDriver* driver = nullptr;
};
Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

// The card at `index` while the manager holds it; callers keep it alive for
// the length of their call even if ADDA_End runs meanwhile.
std::shared_ptr<CCard> CardAt(uint32_t index) {
  std::lock_guard<std::mutex> g(G().mu);
  if (!G().manager || index >= uint32_t(G().manager->Count())) return nullptr;
  auto card = G().manager->Card(int(index));
  // A card that exists but is not open is treated like a missing one, so callers need a single
  // null check.
  return card && card->Opened() ? card : nullptr;
}

uint32_t Read(uint32_t card, uint32_t offset, uint32_t* value) {
  auto c = CardAt(card);
  return c ? c->Base().Read(offset, value) : kNoHandle;
}

uint32_t Write(uint32_t card, uint32_t offset, uint32_t value) {
  auto c = CardAt(card);
  return c ? c->Base().Write(offset, value) : kNoHandle;
}

// Value of a register, 0 when it cannot be read.
uint32_t ValueOf(uint32_t card, uint32_t offset) {
  uint32_t v = 0;
  return Read(card, offset, &v) == kOk ? v : 0;
}

// Passes w0 in the first word and hands back the second and third. For wait codes this blocks the
// calling thread until the driver returns.
uint32_t Control(uint32_t card, uint32_t code, uint32_t w0 = 0, uint32_t* out1 = nullptr,
                 uint32_t* out2 = nullptr) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  uint32_t w[3] = {w0, 0, 0};
  uint32_t r = c->Base().Control(code, w);
  if (r == kNoHandle) return r;
  // The outputs are copied even after a driver error, and then hold whatever the words contain, 0
  // if the driver left them alone.
  if (out1) *out1 = w[1];
  if (out2) *out2 = w[2];
  return kOk;  // the driver's errors are not examined here
}

// Finds a channel's 64 KB buffer in the mapped DMA memory. For A/D channel 2 the offset is
// 0x100000 + 2 * 0x10000 = 0x120000. The address is nulled first, so a failed call leaves no stale
// pointer.
uint32_t Buffer(uint32_t card, uint32_t channel, uint8_t** address, uint32_t offset) {
  if (address) *address = nullptr;
  if (!address) return kChannelOverflow;
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  if (channel >= 16) return kChannelOverflow;
  uint8_t* base = c->Base().DmaBase();
  if (!base) return kNoHandle;
  *address = base + offset + channel * kDmaBufferSize;
  return kOk;
}

// Starts ring DMA for one channel. Channel objects 0 to 15 serve D/A and 16 to 31 serve A/D, so
// A/D channel 3 is object 19, while the register word uses the plain number.
uint32_t DmaStart(uint32_t card, uint32_t channel, uint32_t size, uint32_t rate, bool adc) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  // The ring must fit the channel's 64 KB buffer and the rate the card's divisor.
  if (channel >= 16 || size == 0 || size > kDmaBufferSize) return kChannelOverflow;
  uint32_t word;
  {
    std::lock_guard<std::mutex> g(c->mu);
    word = c->StartWord(channel, rate, adc);
  }
  // StartWord gives 0 for a request it cannot encode; testing this before StartDma leaves the
  // channel's DMA untouched.
  if (word == 0) return kChannelOverflow;
  // DMA is set up before the start word goes to the card, so a transfer is ready when the
  // converter begins. If the setup fails the converter is not started.
  if (uint32_t r = c->Channel(int(adc ? 16 + channel : channel)).StartDma(size)) return r;
  return c->Base().Write(adc ? 0x804 : 0x904, word);
}

uint32_t SetLevel(uint32_t card, uint32_t channel, uint32_t level, bool adc) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  if (channel >= 16) return kChannelOverflow;
  {
    std::lock_guard<std::mutex> g(c->mu);
    // The level is kept in the card as well as sent, in the same 0 to 31 and 16 to 31 split as the
    // channels.
    c->levels[adc ? 16 + channel : channel] = level & 0x1F;
  }
  // The channel sits in bits 16 up and the level plus 32 in bits 24 up: channel 2 with level 5
  // gives 0x2502 shifted by 16, or 0x25020000. Levels above 31 wrap through the mask.
  return c->Base().Write(adc ? 0x804 : 0x904, (channel | ((level & 0x1F) + 32) * 256) << 16);
}

uint32_t PositionWait(uint32_t card, uint32_t channel, uint32_t* position, bool adc) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  if (channel >= 16) return kChannelOverflow;
  // Blocks without holding a lock taken here, so CancelPosition can reach the same channel from
  // another thread.
  return c->Channel(int(adc ? 16 + channel : channel)).WaitPosition(position);
}

uint32_t CancelPosition(uint32_t card, uint32_t channel, bool adc) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  if (channel >= 16) return kChannelOverflow;
  return c->Channel(int(adc ? 16 + channel : channel)).CancelWait();
}

// Builds the A/D stop word: bit 31, the channel from bit 16, and bit 20 if the channel is
// single-ended. Single-ended channel 3 gives 0x80130000. It takes c.mu, so the caller must not
// hold it.
uint32_t AdcStopWord(CCard& c, uint32_t channel) {
  std::lock_guard<std::mutex> g(c.mu);
  return 0x80000000u | channel << 16 | ((c.single_ended_mask >> channel & 1) ? 0x100000u : 0u);
}

// Runs f with the card's mutex held. f must not call a helper that locks the same mutex, such as
// AdcStopWord.
template <typename F>
uint32_t WithCard(uint32_t card, F f) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  std::lock_guard<std::mutex> g(c->mu);
  f(*c);
  return kOk;
}

}  // namespace

void UseAddaDriver(AddaDriver* driver) {
  std::lock_guard<std::mutex> g(G().mu);
  G().driver = driver;
}

}  // namespace dvr::adda

using namespace dvr::adda;

extern "C" {

uint32_t ADDA_Init() {
  std::lock_guard<std::mutex> g(G().mu);
  // The old manager is released before the new one is built, so the two do not compete for the
  // same devices. If no card is then found, the library stays uninitialised.
  G().manager.reset();  // a second initialisation starts afresh
  if (G().driver == nullptr) return 1;  // no card driver on this machine: no card
  auto manager = std::make_shared<CCardManager>(*G().driver);
  if (manager->Count() == 0) return 1;
  G().manager = std::move(manager);
  return kOk;
}

uint32_t ADDA_End() {
  std::shared_ptr<CCardManager> manager;
  {
    std::lock_guard<std::mutex> g(G().mu);
    // Moved out under the lock but released after it, so other calls are not blocked while the
    // cards shut down; they already find no manager.
    manager = std::move(G().manager);
  }
  return manager ? kOk : 1;  // its cards cancel their waits and stop their DMA
}

uint32_t ADDA_GetMaxCards() {
  std::lock_guard<std::mutex> g(G().mu);
  return G().manager ? uint32_t(G().manager->Count()) : 0;
}

uint32_t ADDA_GetMaxChannels(uint32_t card) { return CardAt(card) ? CCard::kChannels : 0; }

// Reads the card's number from three inverted bits in reverse order: bit 7 counts 1, bit 6 counts
// 2 and bit 5 counts 4. A low byte of 0x5F has bits 7 and 5 clear, which gives 1 + 4 = 5. Returns
// -1 if the register cannot be read.
int32_t ADDA_GetID(uint32_t card) {
  uint32_t v = 0;
  if (Read(card, 0xB04, &v) != kOk) return -1;
  uint32_t n = ~v;
  return int32_t((n >> 7 & 1) + 2 * (n >> 6 & 1) + 4 * (n >> 5 & 1));
}

uint32_t ADDA_WriteReg(uint32_t card, uint32_t offset, uint32_t value) {
  return Write(card, offset, value);
}
uint32_t ADDA_ReadReg(uint32_t card, uint32_t offset, uint32_t* value) {
  return Read(card, offset, value);
}
uint32_t ADDA_InIrqSet(uint32_t card, uint32_t a, uint32_t b) {
  // The second register is written only if the first write succeeded.
  if (uint32_t r = Write(card, 0xA04, a)) return r;
  return Write(card, 0xA08, b);
}
uint32_t ADDA_InRead(uint32_t card, uint32_t* value) { return Read(card, 0xA00, value); }
uint32_t ADDA_InReadOvl(uint32_t card, uint32_t* value1, uint32_t* value2) {
  return Control(card, kIoctlInputRead, 0, value1, value2);
}
uint32_t ADDA_CancelReadOvl(uint32_t card) { return Control(card, kIoctlCancelInputRead); }
uint32_t ADDA_OutWrite(uint32_t card, uint32_t value) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  // The value goes in the second word, where Control would place it in the first, so the call is
  // made directly. Driver errors other than a missing handle are likewise reported as success.
  uint32_t w[3] = {0, value, 0};
  return c->Base().Control(kIoctlWriteOutputs, w) == kNoHandle ? kNoHandle : kOk;
}

uint32_t ADDA_GetDacBuf(uint32_t card, uint32_t channel, uint8_t** address) {
  return Buffer(card, channel, address, 0);
}
uint32_t ADDA_DmaDacStart(uint32_t card, uint32_t channel, uint32_t size, uint32_t rate) {
  return DmaStart(card, channel, size, rate, false);
}
uint32_t ADDA_DmaDacVol(uint32_t card, uint32_t channel, uint32_t attenuation) {
  return SetLevel(card, channel, attenuation, false);
}
uint32_t ADDA_DmaDacStop(uint32_t card, uint32_t channel) {
  auto c = CardAt(card);
  if (!c) return 1;
  if (channel >= 16) return kChannelOverflow;
  // If StopDma reports false, no stop word is written and the result is kOk; the A/D counterpart
  // returns kChannelOverflow in that case.
  if (!c->Channel(int(channel)).StopDma()) return kOk;
  return c->Base().Write(0x904, 0x80000000u | channel << 16);
}
uint32_t ADDA_GetDmaDacPosOvl(uint32_t card, uint32_t channel, uint32_t* position) {
  return PositionWait(card, channel, position, false);
}
uint32_t ADDA_CancelGetDmaDacPos(uint32_t card, uint32_t channel) {
  return CancelPosition(card, channel, false);
}

uint32_t ADDA_GetAdcBuf(uint32_t card, uint32_t channel, uint8_t** address) {
  return Buffer(card, channel, address, kAdcBufferOffset);
}
uint32_t ADDA_DmaAdcStart(uint32_t card, uint32_t channel, uint32_t size, uint32_t rate) {
  return DmaStart(card, channel, size, rate, true);
}
uint32_t ADDA_DmaAdcVol(uint32_t card, uint32_t channel, uint32_t gain) {
  return SetLevel(card, channel, gain, true);
}
uint32_t ADDA_DmaAdcStop(uint32_t card, uint32_t channel) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  if (channel >= 16 || !c->Channel(int(16 + channel)).StopDma()) return kChannelOverflow;
  // Written after the DMA has been stopped, so the converter is halted last.
  return c->Base().Write(0x804, AdcStopWord(*c, channel));
}
// Starts conversion without DMA, using the same start word as ADDA_DmaAdcStart; results are then
// read from registers.
uint32_t ADDA_AdcStart(uint32_t card, uint32_t channel, uint32_t rate) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  uint32_t word;
  {
    std::lock_guard<std::mutex> g(c->mu);
    word = channel < 16 ? c->StartWord(channel, rate, true) : 0;
  }
  if (word == 0) return kChannelOverflow;
  return c->Base().Write(0x804, word);
}
uint32_t ADDA_AdcStop(uint32_t card, uint32_t channel) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  if (channel >= 16) return kChannelOverflow;
  return c->Base().Write(0x804, AdcStopWord(*c, channel));
}
uint32_t ADDA_GetDmaAdcPosOvl(uint32_t card, uint32_t channel, uint32_t* position) {
  return PositionWait(card, channel, position, true);
}
uint32_t ADDA_CancelGetDmaAdcPos(uint32_t card, uint32_t channel) {
  return CancelPosition(card, channel, true);
}

uint32_t ADDA_MonitorVol(uint32_t card, uint32_t input, uint32_t volume) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  uint32_t word;
  {
    std::lock_guard<std::mutex> g(c->mu);
    // Replaces the input in bits 0 to 3 and the volume in bits 16 to 20 and keeps the remaining
    // bits, including the mode in bit 31. Volume 3 with input 2 gives 0x00030002, or 0x80030002
    // with the mode flag set.
    c->monitor_word = ((volume * 65536) & 0x1FFFFF) | (input & 0xF) | (c->monitor_word & 0xFFE0FFF0);
    word = c->monitor_word;
  }
  return c->Base().Write(0x808, word);
}
uint32_t ADDA_MonitorMode(uint32_t card, uint32_t flag) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  uint32_t word;
  {
    std::lock_guard<std::mutex> g(c->mu);
    // Changes bit 31 alone, so the volume and input set by ADDA_MonitorVol survive.
    c->monitor_word = flag ? c->monitor_word | 0x80000000u : c->monitor_word & 0x7FFFFFFF;
    word = c->monitor_word;
  }
  return c->Base().Write(0x808, word);
}

uint32_t ADDA_GetAdcPeak(uint32_t card, uint32_t channel, uint32_t* value) {
  // A missing card is reported ahead of a bad channel.
  if (channel >= 16) return CardAt(card) ? kChannelOverflow : kNoHandle;
  return Read(card, 0x880 + 4 * channel, value);
}
uint32_t ADDA_PutDac(uint32_t card, uint32_t channel, uint32_t value) {
  if (channel >= 16) return CardAt(card) ? kChannelOverflow : kNoHandle;
  // Bit 31 accompanies the 16-bit sample: value 0x12345 on channel 3 writes 0x80002345 at 0x94C.
  return Write(card, 0x940 + 4 * channel, (value & 0xFFFF) | 0x80000000u);
}
uint32_t ADDA_ReadAdc(uint32_t card, uint32_t channel, uint16_t* value) {
  if (channel >= 16 || !value) return CardAt(card) ? kChannelOverflow : kNoHandle;
  uint32_t v = 0;
  uint32_t r = Read(card, 0x840 + 4 * channel, &v);
  // The caller's value stays unchanged when the read fails.
  if (r == kOk) *value = uint16_t(v);
  return r;
}
// Returns the result already in the register and then requests the next conversion, so a reading
// belongs to an earlier request. ADDA_ReqReadAdc requests first and waits instead.
uint32_t ADDA_GetAdc(uint32_t card, uint32_t channel, uint16_t* value) {
  if (uint32_t r = ADDA_ReadAdc(card, channel, value)) return r;
  return Write(card, 0x800, 1u << channel);
}
uint32_t ADDA_ReqAdc(uint32_t card, uint32_t bits) { return Write(card, 0x800, bits & 0xFFFF); }
uint32_t ADDA_IsAdcEnded(uint32_t card, uint32_t channel) {
  uint32_t v = 0;
  if (channel >= 16 || Read(card, 0x800, &v) != kOk) return 0;
  // The request bit stays set while the conversion runs. A failed read or a bad channel also gives
  // 0, the same answer as a conversion still running.
  return (v >> channel & 1) ? 0 : 1;
}
uint32_t ADDA_ReqReadAdc(uint32_t card, uint32_t channel, uint16_t* value) {
  if (channel >= 16 || !value) return CardAt(card) ? kChannelOverflow : kNoHandle;
  // Bit n of register 0x800 requests channel n; the loop below watches the same bit for its return
  // to 0.
  if (uint32_t r = Write(card, 0x800, 1u << channel)) return r;
  // A conversion takes microseconds; a card that never ends one is not waited on for ever.
  for (int polls = 0; polls < 100000; ++polls) {
    uint32_t v = 0;
    if (uint32_t r = Read(card, 0x800, &v)) return r;
    if (!(v >> channel & 1)) break;
  }
  return ADDA_ReadAdc(card, channel, value);
}

uint32_t ADDA_SetAdcSingleMode(uint32_t card, uint32_t mask) {
  // Stored for later use; no register is written here, and the stop words built afterwards take
  // the new mask.
  return WithCard(card, [&](CCard& c) { c.single_ended_mask = mask; });
}
uint32_t ADDA_SetAdcSigned(uint32_t card, uint32_t mask) {
  return WithCard(card, [&](CCard& c) { c.adc_signed_mask = mask; });
}
uint32_t ADDA_SetDacSigned(uint32_t card, uint32_t mask) {
  return WithCard(card, [&](CCard& c) { c.dac_signed_mask = mask; });
}
uint32_t ADDA_SetRpt(uint32_t card, CProgressReporter* reporter) {
  // The card stores the raw pointer, so the reporter must outlive its use by the card.
  return WithCard(card, [&](CCard& c) { c.reporter = reporter; });
}

uint32_t ADDA_Prog(uint32_t card, const char* file_name) {
  auto c = CardAt(card);
  if (!c) return kNoHandle;
  // The shared reference held here keeps the card alive for the whole programming run.
  return ProgramFlash(*c, file_name, dvr::RealClock());
}

uint32_t ADDA_SetTrgSrc(uint32_t card, uint32_t index, uint32_t source) {
  uint32_t i = index & 0xF;
  // Splits the source over four writes to one register, with the index from bit 16. The
  // subtraction wraps to set bit 31. Index 3 with source 0x50021234 gives 0x80031234, 0x40030002,
  // 0x20030005 and 0x02030000; source bits 20 to 27 are not sent.
  const uint32_t words[4] = {(i - 0x8000) * 65536 | (source & 0xFFFF),
                             (i + 0x4000) * 65536 | ((source / 65536) & 0xF),
                             (i + 0x2000) * 65536 | (source / 0x10000000), (i + 0x200) * 65536};
  // Stops at the first failed write, leaving the earlier words in effect.
  for (uint32_t w : words)
    if (uint32_t r = Write(card, 0xC00, w)) return r;
  return kOk;
}
uint32_t ADDA_SetPosIrqEnable(uint32_t card, uint32_t value) { return Write(card, 0xC04, value); }
uint32_t ADDA_GetPosition(uint32_t card, uint32_t index) {
  // An index out of range and an unreadable register both give 0, just like a true position of 0.
  return index < 16 ? ValueOf(card, 0xC00 + 4 * index) : 0;
}
uint32_t ADDA_GetPosStatus(uint32_t card) { return ValueOf(card, 0xC08); }
uint32_t ADDA_ClrPosStatus(uint32_t card, uint32_t value) { return Write(card, 0xC08, value); }
uint32_t ADDA_SetAnalogPara(uint32_t card, uint32_t a, uint32_t b, uint32_t c) {
  // Fields are masked before packing, so an oversized argument cannot spill into its neighbour: a
  // 2, b 1 and c 0x1234 give 0x82011234.
  return Write(card, 0xC80, 0x80000000u | (a & 0xF) * 0x1000000 | (b & 3) * 65536 | (c & 0xFFFF));
}
uint32_t ADDA_GetAnalogTrgStatus(uint32_t card) { return ValueOf(card, 0xC84); }
uint32_t ADDA_ClrAnalogTrg(uint32_t card, uint32_t value) { return Write(card, 0xC84, value); }
uint32_t ADDA_SetDigitalPara(uint32_t card, uint32_t a, uint32_t b) {
  if (uint32_t r = Write(card, 0xCC0, a)) return r;
  return Write(card, 0xCC4, b);
}
uint32_t ADDA_GetDigitalTrgStatus(uint32_t card) { return ValueOf(card, 0xCC8); }
uint32_t ADDA_ClrDigitalTrg(uint32_t card, uint32_t value) { return Write(card, 0xCC8, value); }
uint32_t ADDA_SetCounterPara(uint32_t card, uint32_t a, uint32_t b, uint32_t c) {
  uint32_t w = (a != 0 ? 65536u : 0u) | (b & 0x3F);
  // The control word is written with bit 31 set, then the value, then the same word with the bit
  // clear. For a 1 and b 5 that is 0x80010005, c, 0x00010005. A failed write ends the sequence
  // early.
  if (uint32_t r = Write(card, 0xCE0, w | 0x80000000u)) return r;
  if (uint32_t r = Write(card, 0xCE4, c)) return r;
  return Write(card, 0xCE0, w);
}
uint32_t ADDA_SetCounterIrqMode(uint32_t card, uint32_t flag) {
  return Write(card, 0xCFC, flag ? 0x10000u : 0u);
}
// Bits 15 and up are dropped, among them bit 16, which ADDA_SetCounterIrqMode writes to this
// register.
uint32_t ADDA_GetCounterStatus(uint32_t card) { return ValueOf(card, 0xCFC) & 0x7FFF; }
uint32_t ADDA_AckCounterStatus(uint32_t card, uint32_t value) { return Write(card, 0xCFC, value); }
uint32_t ADDA_GetEncoderValue(uint32_t card) { return ValueOf(card, 0xCE8); }

uint32_t ADDA_GetPositionOvl(uint32_t card, uint32_t index, uint32_t* value) {
  if (index >= 16) return CardAt(card) ? kChannelOverflow : kNoHandle;
  std::fputs("capBase::GetPosisionOvl, command sended , wait for the single event \n", stdout);
  // The position comes back in the third word, so the second output is skipped. The call blocks
  // until the driver signals the index or ADDA_CancelGetPositionOvl cancels it, and a cancelled
  // wait also returns kOk.
  uint32_t r = Control(card, kIoctlPosWait, index, nullptr, value);
  std::fputs("capBase::GetPosisionOvl, end of event\n", stdout);
  return r;
}
uint32_t ADDA_CancelGetPositionOvl(uint32_t card, uint32_t index) {
  if (index >= 16) return CardAt(card) ? kChannelOverflow : kNoHandle;
  return Control(card, kIoctlCancelPosWait, index);
}
// Blocks until the counter event or a cancel from another thread; the result does not tell which
// of them ended the wait.
uint32_t ADDA_WaitCountOvl(uint32_t card) { return Control(card, kIoctlCounterWait); }
uint32_t ADDA_CancelWaitCountOvl(uint32_t card) { return Control(card, kIoctlCancelCounterWait); }

}  // extern "C"
