/*
 * Builds the packets that initialise the encoder chip, each of 32 little-endian words. LoadInitSet
 * first checks an image and splits it into typed sections. BuildInitPackets then mixes those
 * sections with words computed from the configuration and sends them in a fixed order, so a load
 * must have succeeded before it runs. BuildFrameParameters serves both the last of these packets
 * and the later rate update, which keeps the two in agreement. BufferSizeValue stands apart and
 * needs only size and bit rate.
 */
#include "codec/init_packets.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/quant_scales.h"
#include "codec/quant_tables.h"

namespace dvr::usb {
namespace {

// Twelve characters and the terminating zero, and LoadInitSet compares all 13 bytes.
constexpr char kMagic[13] = "WISGO7007INI";
// Four DC scaler words for each of the 31 quantisers.
constexpr std::uint32_t kAddedQuantWords = 124;

bool MpegFourCode(int code) { return code == 4 || code == 5; }

class PacketWriter {
 public:
  // The caller's counter is used directly, so it is up to date after each packet.
  PacketWriter(std::uint8_t* packets, std::uint32_t* count) : p_(packets), count_(count) { *count_ = 0; }
  std::uint8_t* Next() {
    // Past the limit the words go to a scratch packet, and neither the buffer nor the count grows
    // further.
    if (*count_ >= kMostInitPackets) return overflow_;  // never for a checked set
    return p_ + kInitPacketBytes * (*count_)++;
  }
  static void Word(std::uint8_t* packet, int i, std::uint32_t v) {
    // Low byte first: 0x14B4 is stored as B4 14. Higher bits of the value are dropped.
    packet[2 * i] = static_cast<std::uint8_t>(v);
    packet[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  // Word 0 holds the command and the word count, word 1 the address, and the data starts at word
  // 2. Callers pass at most 28 words, which end at word 29 and leave word 31 free for the page.
  void MemoryWrite(std::uint16_t address, const std::uint16_t* words, int n, int page = -1) {
    std::uint8_t* p = Next();
    Word(p, 0, (page < 0 ? 0x1000 : 0x4000) + n);
    Word(p, 1, 0x8000 + address);
    for (int i = 0; i < n; ++i) Word(p, 2 + i, words[i]);
    if (page >= 0) Word(p, 31, static_cast<std::uint32_t>(page));
  }
  void Runs(const std::uint16_t* words, int n, std::uint16_t address) {
    // 346 words become 12 packets of 28 and one of 10. The address advances in words, not bytes.
    for (int at = 0; at < n; at += 28) {
      const int k = std::min(28, n - at);
      MemoryWrite(static_cast<std::uint16_t>(address + at), words + at, k);
    }
  }

 private:
  std::uint8_t* p_;
  std::uint32_t* count_;
  std::uint8_t overflow_[kInitPacketBytes];
};

std::uint16_t QuantWord(int q, int shift) {
  // The quantiser is taken as a signed byte, goes into the high byte and is added again shifted
  // down: 10 with shift 1 gives 0x0A00 + 5 = 0x0A05.
  const int sq = static_cast<std::int8_t>(q);
  return static_cast<std::uint16_t>((sq >> shift) + sq * 256);
}

int Nibbles(const EncoderConfig& c, std::size_t at) {
  // Three values in base 16: 1, 2, 3 give 0x123. They are signed, so the callers mask the result
  // to 16 bits.
  return (c.S8(at) * 16 + c.S8(at + 1)) * 16 + c.S8(at + 2);
}

}  // namespace

InitSection& Go7007InitSet::Section(std::uint16_t type) {
  // Sections are found by type because the image may hold them in any order. An unknown type
  // yields the last section, never a null.
  for (InitSection& s : sections)
    if (s.type == type) return s;
  return sections[kInitSections - 1];
}

// After a 16-byte header, each section is a 2-byte type, a 4-byte word count and the words. The
// configuration is kept as a pointer, so it must outlive the set's use.
std::uint32_t LoadInitSet(Go7007InitSet* set, const std::uint8_t* image, std::size_t length,
                          const EncoderConfig* config) {
  if (image == nullptr || length < 16 || std::memcmp(image, kMagic, 13) != 0) return kInitBadMagic;
  // Parsed into a copy first: a refused file leaves the set as it was.
  auto parsed = std::make_unique<InitSection[]>(kInitSections);
  std::size_t at = 16;
  bool seen[kInitSections] = {};
  for (int i = 0; i < kInitSections; ++i) {
    // The subtraction cannot wrap: the position starts at 16, and each section is checked against
    // the remaining length before the position moves past it.
    if (length - at < 6) return kInitMalformed;
    InitSection& s = parsed[i];
    // The zeros behind the count matter: BuildInitPackets rounds sections up to whole packets and
    // sends fixed lengths from others.
    std::memset(&s, 0, sizeof s);
    s.type = static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
    std::memcpy(&s.count, image + at + 2, 4);
    at += 6;
    // Section 0xFFF5 must leave room for the DC scaler words that BuildInitPackets puts behind its
    // count.
    const std::size_t room = s.type == 0xFFF5 ? kInitSectionWords - kAddedQuantWords : kInitSectionWords;
    if (s.count > room || s.count > (length - at) / 2) return kInitMalformed;
    std::memcpy(s.words, image + at, s.count * 2u);
    at += s.count * 2u;
    // The range is tested first, which keeps the index into seen within 0-4.
    if (s.type < 0xFFF1 || s.type > 0xFFF5 || seen[s.type - 0xFFF1]) return kInitMalformed;
    seen[s.type - 0xFFF1] = true;
  }
  for (int i = 0; i < kInitSections; ++i) set->sections[i] = parsed[i];
  set->config = config;
  return 0;
}

void BuildFrameParameters(const EncoderConfig& c, int qP, int step, std::uint16_t words[32]) {
  // Words not assigned below stay 0, as does word 19 for a format code the switch does not list.
  std::fill(words, words + 32, 0);
  const int hd = c.U8(cfg::kDecimation) & 1, vd = (c.U8(cfg::kDecimation) >> 1) & 1;
  const int m = c.U8(cfg::kStructure);
  const int g = m > 1, e = m == 1, m2 = m >= 2 ? m - 2 : 0;
  const int w = static_cast<int>(c.U32(cfg::kWidth)), h = static_cast<int>(c.U32(cfg::kHeight));
  int sw = static_cast<int>(c.U32(cfg::kSourceWidth)), sh = static_cast<int>(c.U32(cfg::kSourceHeight));
  if (c.U8(cfg::kHalfSource)) sw /= 2, sh /= 2;
  // Centres the picture in the source: width 720 halved by decimation is 360, and 352 leaves 8, so
  // the offset is 4, or 8 in source samples.
  const int ho = (((sw >> hd) - w) >> 1) << hd, vo = (((sh >> vd) - h) >> 1) << vd;
  const int shift = c.U8(cfg::kQuantShift) & 31;
  const int gs = EffectiveGopStructure(c), code = c.U8(cfg::kFormatCode);
  // Word 8 is packed from the top down: the structure flags end up in bits 14-15, m2 from bit 12,
  // g in bit 5, the two frame values in bits 3-4, the half-source flag in bit 2 and the frame flag
  // in bits 0-1. A structure of 3 alone gives 0x9020.
  std::uint32_t v = static_cast<std::uint32_t>(g * 2 + e);
  v = v << 2 | static_cast<std::uint32_t>(m2);
  v = v << 7 | static_cast<std::uint32_t>(g);
  v = v << 2 | static_cast<std::uint32_t>(c.U8(cfg::kFrameValueB) + 2 * c.U8(cfg::kFrameValueA));
  v = v << 1 | c.U8(cfg::kHalfSource);
  v = v << 2 | (c.U8(cfg::kFrameFlag) ? 3u : 0u);
  words[0] = 0x8000;
  words[8] = static_cast<std::uint16_t>(v);
  v = static_cast<std::uint32_t>((c.U8(cfg::kCountB) != 0) * 2 | vd);
  v = v << 7 | (c.U8(cfg::kCountA) != 0);
  v = v << 1 | static_cast<std::uint32_t>(hd);
  // Masking the low four bits leaves the height in units of 16 from bit 8 once the last shift is
  // done. 352 x 288 without flags or decimation gives 0x1200 | 0x16 = 0x1216.
  v = v << 2 | (static_cast<std::uint32_t>(h << vd) & 0xFFF0);
  v = v << 4 | ((static_cast<std::uint32_t>(w << hd) & 0xFFFF) >> 4);
  words[9] = static_cast<std::uint16_t>(v);
  words[10] = static_cast<std::uint16_t>((((static_cast<std::uint32_t>(vo) & 0xFFFE) | 0xFE02) << 6) |
                                         ((static_cast<std::uint32_t>(ho) & 0xFFFF) >> 2));
  words[11] = static_cast<std::uint16_t>(m == 1 ? 2 * step + 1 : step);
  const int cb = c.U8(cfg::kCountB), ca = c.U8(cfg::kCountA);
  // Counts 0 and 1 both store 0 in the top four bits, and the flags in word 9 tell them apart.
  words[12] = static_cast<std::uint16_t>(((cb ? cb - 1 : 0) << 12) | (Nibbles(c, cfg::kNibblesB) & 0xFFFF));
  words[13] = static_cast<std::uint16_t>(((ca ? ca - 1 : 0) << 12) | (Nibbles(c, cfg::kNibblesA) & 0xFFFF));
  words[14] = 1;
  words[15] = gs == 3 ? 0x07A0 : 0x0520;
  words[16] = static_cast<std::uint16_t>((h / 16) * 256 + w / 16);
  words[17] = QuantWord(qP, shift);
  const int f = code == 4 && c.U8(cfg::kMpeg4Flag) != 0;
  words[18] = static_cast<std::uint16_t>((c.U8(cfg::kFlag851) + 2 * f) * 1024 + (gs == 3 ? 0x183 : 9));
  switch (code) {
    case 0: case 1: case 6: case 8: words[19] = 0x0581; break;
    case 4: case 5: words[19] = 0x0501; break;
    case 2: words[19] = 0xC501; break;
    case 3: words[19] = 0x8501; break;
    default: break;
  }
  static const std::uint16_t kSet1[4] = {0x0F08, 8, 0x4000, 0x7FFF}, kSet3[4] = {0x1F10, 0x10, 0x8000, 0xFFFF},
                             kSetOther[4] = {0x1F08, 8, 0x4000, 0xFFFF};
  // The frame selector takes precedence over the group structure.
  const std::uint16_t* set = c.U8(cfg::kFrameSelector) == 1 ? kSet1 : gs == 3 ? kSet3 : kSetOther;
  std::copy(set, set + 4, words + 20);
  static const std::uint16_t kTail[6] = {0x0020, 0x02A0, 0x0520, 0x07A0, 0x0A20, 0x0CA0};
  std::copy(kTail, kTail + 6, words + 24);
  const std::uint32_t gop = c.U32(cfg::kGopLength);
  // A group length of 15 is stored as 5 for structure 3 and as 15 for structure 2.
  words[30] = static_cast<std::uint16_t>(gs == 1 ? 0 : gs == 2 ? gop : gop / 3);
  // The share is a percentage: 50 of the 396 macroblocks of 352 x 288 gives 198.
  words[31] = static_cast<std::uint16_t>(static_cast<int>((w / 16) * (h / 16) * (c.S8(cfg::kMacroblockShare) * 0.01)));
}

// Patches the quantiser section inside the set, which is why the set is not const. The section's
// count stays as it was, so another call overwrites the same words.
std::uint32_t BuildInitPackets(Go7007InitSet& set, std::uint8_t* packets, std::uint32_t* count, int qI, int qP,
                               int qB, int step) {
  const EncoderConfig& c = *set.config;
  if (c.U32(cfg::kBitRate) == 0) {
    // Without a bit rate the configured quantisers replace the ones passed in.
    qI = c.U8(cfg::kFixedQI), qP = c.U8(cfg::kFixedQP), qB = c.U8(cfg::kFixedQB);
  }
  PacketWriter out(packets, count);
  // 1. The program words in three runs.
  const InitSection& program = set.Section(0xFFF2);
  // The three runs cover words 0-827 whatever the section's count says, with zeros behind a
  // shorter program.
  out.Runs(program.words, 346, 0x5000);
  out.Runs(program.words + 346, 450, 0x5200);
  out.Runs(program.words + 796, 32, 0x4C40);
  // 2. Whole packets, then the clock patches.
  const InitSection& clockSection = set.Section(0xFFF3);
  const std::uint32_t clockPackets = (clockSection.count + 31) / 32;
  std::uint8_t* first = nullptr;
  for (std::uint32_t k = 0; k < clockPackets; ++k) {
    std::uint8_t* p = out.Next();
    // The patches below change packets already written, so the first one's place is kept.
    if (k == 0) first = p;
    for (int i = 0; i < 32; ++i) PacketWriter::Word(p, i, clockSection.words[k * 32 + i]);
  }
  const std::uint32_t mhz = c.U32(cfg::kChipClock) / 1000000;
  auto patch = [&](std::uint32_t packet, std::initializer_list<int> words) {
    // A short section has no packet to patch, and writing there would hit the packets that follow.
    if (first == nullptr || packet >= clockPackets) return;
    for (int w : words) PacketWriter::Word(first + kInitPacketBytes * packet, w, 15);
  };
  // The thresholds add up: at 27 MHz the last three conditions hold, so packets 25 to 32 are
  // patched, while 23 and 24 keep the section's words.
  if (mhz >= 85) patch(23, {3});
  if (mhz >= 72) patch(23, {11, 19}), patch(24, {3, 11, 19});
  if (mhz >= 24) patch(25, {3, 11, 19});
  if (mhz >= 20) patch(26, {3, 11, 19}), patch(27, {3, 11, 19});
  if (mhz >= 12)
    for (std::uint32_t k = 28; k <= 32; ++k) patch(k, {3, 11, 19});
  // 3. Whole packets.
  const InitSection& more = set.Section(0xFFF4);
  for (std::uint32_t k = 0; k < (more.count + 31) / 32; ++k) {
    std::uint8_t* p = out.Next();
    for (int i = 0; i < 32; ++i) PacketWriter::Word(p, i, more.words[k * 32 + i]);
  }
  // 4. The register list.
  const int code = c.U8(cfg::kFormatCode);
  const bool mpegLike = code == 0 || code == 1 || code == 6 || code == 8;
  const std::uint16_t pairs[15][2] = {
      {0xC002, 0x14B4}, {0xC003, 0x28B4}, {0xC004, 0x3C5A}, {0xDC05, 0x2A77},
      {0xC403, static_cast<std::uint16_t>(mpegLike ? 1 : 0)},
      {0xC800, static_cast<std::uint16_t>(mpegLike ? 0x13 : MpegFourCode(code) ? 0x19 : 0x09)},
      {0xCC00, 0x0140}, {0xE009, 0x0001}, {0xEC0F, 0x0008}, {0xD4DF, 0x0054}, {0xE403, 0x0924},
      {0xE406, 0x004D}, {0xD411, 0x0001}, {0xD410, 0xA1D6}, {0x0001, 0x2801}};
  std::uint8_t* list = out.Next();
  // The 15 pairs fill words 2 to 31, so the list cannot grow within this packet.
  PacketWriter::Word(list, 0, 0x200E);
  for (int i = 0; i < 15; ++i) {
    PacketWriter::Word(list, 2 + 2 * i, pairs[i][0]);
    PacketWriter::Word(list, 3 + 2 * i, pairs[i][1]);
  }
  // 5. The quantiser image through the 512-word window at 0x3E00.
  std::vector<std::uint16_t> image(kQuantImageWords, 0);
  std::uint8_t intra[64], inter[64];
  if (c.U8(cfg::kCustomMatrices) == 0) {
    std::fill(inter, inter + 64, 16);
    if (code < 2 || code >= 8) std::copy(kMpeg12DefaultIntraMatrix, kMpeg12DefaultIntraMatrix + 64, intra);
    else std::fill(intra, intra + 64, 16);
  } else {
    std::memcpy(intra, c.bytes + cfg::kIntraMatrix, 64);
    std::memcpy(inter, c.bytes + cfg::kInterMatrix, 64);
  }
  BuildQuantTableBlock(image.data(), intra, inter, MpegFourCode(code));
  const InitSection& tail = set.Section(0xFFF1);
  // At most 256 words of this section follow the quantiser tables, and a shorter one leaves zeros.
  std::copy(tail.words, tail.words + std::min<std::uint32_t>(tail.count, 256), image.begin() + kQuantTableWords);
  std::uint16_t address = 0x3E00;
  for (int u = 0; u < kQuantImageWords;) {
    const int left = kQuantImageWords - u;
    if (left < 28) {
      out.MemoryWrite(address, &image[u], left, 24);
      u += left;
    } else if (0x4000 - address <= 28) {
      const int n = 0x4000 - address;
      out.MemoryWrite(address, &image[u], n, (u + n) / 512 - 1);
      u += n;
      address = 0x3E00;
    } else {
      out.MemoryWrite(address, &image[u], 28);
      u += 28;
      address = static_cast<std::uint16_t>(address + 28);
    }
  }
  // 6. The quantiser section with its DC scaler words behind it.
  InitSection& quant = set.Section(0xFFF5);
  const int shift = c.U8(cfg::kQuantShift) & 31;
  quant.words[83] = QuantWord(qI, shift);
  quant.words[87] = QuantWord(qP, shift);
  quant.words[91] = QuantWord(qB, shift);
  const int modeByte = c.U8(cfg::kModeByte);
  quant.words[95] = code == 2 || code == 3 || modeByte == 0x20 ? 0x211F : modeByte == 0x40 ? 0x323F : 0x547F;
  // Each scaler times 16384 is split into low words and a shared word of high parts. With both at
  // 8 the product is 131072, so the four words are 0, 0, 0x0202 and 65536 / 8 = 0x2000.
  for (int q = 1; q <= 31; ++q) {
    const std::uint32_t y = MpegFourCode(code) ? kLumaDcScaler[q] : 8, ch = MpegFourCode(code) ? kChromaDcScaler[q] : 8;
    std::uint16_t* at = quant.words + quant.count + 4 * (q - 1);
    at[0] = static_cast<std::uint16_t>(y * 16384 % 65536);
    at[1] = static_cast<std::uint16_t>(ch * 16384 % 65536);
    at[2] = static_cast<std::uint16_t>((((y * 16384) >> 8) & 0xFF00) + ((ch * 16384) >> 16));
    at[3] = static_cast<std::uint16_t>(65536 / ch);
  }
  out.Runs(quant.words, 256, 0x3E00);
  // 7. The frame parameters.
  std::uint16_t words[32];
  BuildFrameParameters(c, qP, step, words);
  std::uint8_t* frame = out.Next();
  for (int i = 0; i < 32; ++i) PacketWriter::Word(frame, i, words[i]);
  return 0;
}

// Returns 0 and writes nothing for a null record, otherwise fills 16 words and returns 1. The
// quantisers are used as passed, even at bit rate 0.
int BuildRateUpdateFromConfig(std::uint16_t* record, const EncoderConfig& c, int qI, int qP, int qB, int step) {
  if (record == nullptr) return 0;
  std::uint16_t f[32];
  BuildFrameParameters(c, qP, step, f);
  const int s = c.U8(cfg::kQuantShift) & 31;
  const std::uint16_t r[16] = {0x0010, 0, f[30], f[31], f[9], f[11], f[12], f[13],
                               0x0F29, QuantWord(qI, s), 0x0F2B, QuantWord(qP, s), 0x0F2D, QuantWord(qB, s), 0, 0};
  std::copy(r, r + 16, record);
  return 1;
}

std::uint32_t BufferSizeValue(std::uint32_t width, std::uint32_t height, std::uint32_t bitRate) {
  // The 64-bit product keeps large sizes from overflowing here and in the sums below.
  const std::uint64_t m = static_cast<std::uint64_t>(height / 16) * (width / 16);
  std::uint32_t p = 128;
  if (4 * m > 256) {
    p = 256;
    while (p < 4096 && 2 * static_cast<std::uint64_t>(p) < 4 * m) p *= 2;
  }
  const std::uint64_t load = m * 2000 + bitRate;
  const std::uint32_t s = load < 200000 ? 128 : load < 400000 ? 256 : load < 800000 ? 512
                          : load < 1600000 ? 1024 : load < 3200000 ? 2048 : 4096;
  // For 352 x 288 at 1500000, m is 396 and p stops at 1024, as 2048 is not below 1584. The load of
  // 2292000 gives s = 2048, so the result is 4096.
  return 2 * std::max(p, s);
}

}  // namespace dvr::usb
