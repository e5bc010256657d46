/*
 * Builds and takes apart the frames that a viewer and a server exchange. One table gives each kind
 * its direction, type bytes and length. Viewer requests are packed by small helpers that all end
 * in ViewerFrame, which checks the field size against that table. Server data is cut into numbered
 * blocks: DataBlockFrame escapes and wraps one, and on the other side BlockEscapedData finds the
 * payload and UnescapeModemData restores it.
 */
#include "net/modem_frame.h"

#include <algorithm>
#include <cstring>

namespace dvr::net {

namespace {

// InfoOf uses the kind's value as the row number without a range check, so rows must stay in the
// order of ModemKind. The last number is the length of the whole frame; the data blocks have 0
// because theirs varies.
constexpr ModemKindInfo kKinds[] = {
    {ModemKind::kLogin, kFromViewer, {0x86, 0x87, 0x82}, 27},
    {ModemKind::kCameraMask, kFromViewer, {0x86, 0x89, 0x82}, 14},
    {ModemKind::kLive, kFromViewer, {0x85, 0x88, 0x82}, 7},
    {ModemKind::kPtz, kFromViewer, {0x86, 0x8B, 0x82}, 10},
    {ModemKind::kIndexRequest, kFromViewer, {0x85, 0x8A, 0x83}, 7},
    {ModemKind::kRecordSelect, kFromViewer, {0x86, 0x8A, 0x84}, 11},
    {ModemKind::kPlayControl, kFromViewer, {0x85, 0x8A, 0x82}, 12},
    {ModemKind::kStop, kFromViewer, {0x86, 0x8D, 0x82}, 7},
    {ModemKind::kBlockAck, kFromViewer, {0x85, 0x80, 0x06}, 7},
    {ModemKind::kLoginReply, kFromServer, {0x87, 0x82, 0x81}, 35},
    {ModemKind::kVideoHeader, kFromServer, {0x88, 0x82, 0x81}, 35},
    {ModemKind::kIndexHeader, kFromServer, {0x8A, 0x83, 0x81}, 35},
    {ModemKind::kPlaybackEnd, kFromServer, {0x8A, 0x82, 0x91}, 35},
    {ModemKind::kCloseReply, kFromServer, {0x8D, 0x82, 0x81}, 35},
    {ModemKind::kLiveBlock, kFromServer, {0x88, 0x82, 0x82}, 0},
    {ModemKind::kIndexBlock, kFromServer, {0x8A, 0x83, 0x82}, 0},
    {ModemKind::kPlaybackBlock, kFromServer, {0x8A, 0x82, 0x82}, 0},
};

// Every value here is below 0x80. Escaping sets the top bit and unescaping clears it, so a value
// of 0x80 or more could not be restored if it were added.
constexpr bool NeedsEscape(uint8_t b) {
  return b == 0x00 || b == 0x02 || b == 0x03 || b == 0x0A || b == 0x1B || b == 0x7B || b == 0x7D;
}

// Copies in the host's byte order; memcpy allows offsets that are not aligned, such as 6 and 10 in
// a block frame.
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

const ModemKindInfo& InfoOf(ModemKind kind) { return kKinds[size_t(kind)]; }

const ModemKindInfo* FindModemKind(uint8_t from, const uint8_t* type3) {
  for (const ModemKindInfo& k : kKinds)
    if (k.from == from && std::memcmp(k.type, type3, 3) == 0) return &k;
  return nullptr;
}

ModemFrame MakeModemFrame(ModemKind header_kind, uint32_t length, uint8_t status) {
  ModemFrame f;
  std::memcpy(f.type, InfoOf(header_kind).type, 3);
  f.status = status;
  f.length = length;
  f.blocks = ModemBlockCount(length);
  return f;
}

void SetModemTime(ModemFrame* f, const SYSTEMTIME& t) {
  f->year = t.wYear;
  f->month = uint8_t(t.wMonth);
  f->day = uint8_t(t.wDay);
  f->hour = uint8_t(t.wHour);
  f->minute = uint8_t(t.wMinute);
  f->second = uint8_t(t.wSecond);
  f->millisecond = t.wMilliseconds;
}

// The day of the week is not filled in and stays 0.
SYSTEMTIME ModemTime(const ModemFrame& f) {
  SYSTEMTIME t{};
  t.wYear = f.year;
  t.wMonth = f.month;
  t.wDay = f.day;
  t.wHour = f.hour;
  t.wMinute = f.minute;
  t.wSecond = f.second;
  t.wMilliseconds = f.millisecond;
  return t;
}

ModemFrame ReadModemFrame(std::span<const uint8_t> bytes) {
  ModemFrame f;
  // Bytes beyond the structure are ignored, and a short input sets only the leading ones.
  std::memcpy(&f, bytes.data(), std::min(bytes.size(), sizeof f));
  return f;
}

std::vector<uint8_t> ViewerFrame(ModemKind kind, std::span<const uint8_t> fields) {
  const ModemKindInfo& info = InfoOf(kind);
  // The 7 counts two start bytes, three type bytes and two end bytes: a PTZ request has 3 fields
  // and makes 10. An empty result means a wrong direction or field size.
  if (info.from != kFromViewer || fields.size() + 7 != info.length) return {};
  std::vector<uint8_t> out{kModemStx, kFromViewer, info.type[0], info.type[1], info.type[2]};
  out.insert(out.end(), fields.begin(), fields.end());
  out.push_back(kModemEtx);
  out.push_back(kModemLf);
  return out;
}

std::vector<uint8_t> LoginFrame(std::string_view id, std::string_view password) {
  uint8_t f[20] = {};
  // Each part has ten bytes, cut or padded with zeros; one of ten characters or more leaves no
  // terminating zero.
  std::memcpy(f, id.data(), std::min<size_t>(id.size(), 10));
  std::memcpy(f + 10, password.data(), std::min<size_t>(password.size(), 10));
  return ViewerFrame(ModemKind::kLogin, f);
}

std::vector<uint8_t> CameraMaskFrame(bool with_position, uint32_t position, uint16_t mask) {
  uint8_t f[7] = {uint8_t(with_position ? 0x8A : 0x88)};
  // The position keeps its four bytes even when unused, since the frame length is fixed at 7 + 7 =
  // 14.
  PutU32(f + 1, with_position ? position : 0);
  std::memcpy(f + 5, &mask, 2);
  return ViewerFrame(ModemKind::kCameraMask, f);
}

std::vector<uint8_t> PtzFrame(uint8_t camera, uint8_t code, uint8_t press) {
  const uint8_t f[3] = {camera, code, press};
  return ViewerFrame(ModemKind::kPtz, f);
}

std::vector<uint8_t> RecordSelectFrame(uint32_t record) {
  uint8_t f[4];
  PutU32(f, record);
  return ViewerFrame(ModemKind::kRecordSelect, f);
}

std::vector<uint8_t> PlayControlFrame(uint8_t code, uint32_t position) {
  uint8_t f[5] = {code};
  // Only code 143 sends the position; for other codes it is replaced by 0.
  PutU32(f + 1, code == 143 ? position : 0);
  return ViewerFrame(ModemKind::kPlayControl, f);
}

uint32_t ModemBlockCount(uint32_t length) {
  // Rounding up by the remainder avoids an addition to length, which could wrap near the 32-bit
  // maximum.
  return length / kModemBlockBytes + (length % kModemBlockBytes != 0 ? 1 : 0);
}

uint32_t ModemBlockLength(uint32_t length, uint32_t block) {
  // The product is taken in 64 bits so that a large block number cannot wrap back into range. With
  // one byte more than two full blocks, block 2 has length 1 and block 3 has 0.
  const uint64_t start = uint64_t(block) * kModemBlockBytes;
  if (start >= length) return 0;
  return uint32_t(std::min<uint64_t>(kModemBlockBytes, length - start));
}

void EscapeModemData(std::span<const uint8_t> in, std::vector<uint8_t>* out) {
  // Leaves room for one escape in 16 bytes; the vector grows if there are more, up to double the
  // input.
  out->reserve(out->size() + in.size() + in.size() / 16);
  for (uint8_t b : in) {
    if (NeedsEscape(b)) {
      out->push_back(kModemEsc);
      out->push_back(uint8_t(b | 0x80));
    } else {
      out->push_back(b);
    }
  }
}

bool UnescapeModemData(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>* out) {
  // The limit counts what *out already holds: with 90 bytes there and a limit of 100, this call
  // may add 10.
  const size_t before = out->size();
  // Unescaped data is never longer than escaped data. Runs of plain bytes are
  // copied whole: a list can be a great many blocks.
  out->resize(before + std::min(in.size(), limit > before ? limit - before : 0));
  uint8_t* const to = out->data() + before;
  const size_t room = out->size() - before;
  size_t n = 0, i = 0;
  bool whole = true;
  while (i < in.size()) {
    const void* esc = std::memchr(in.data() + i, kModemEsc, in.size() - i);
    const size_t run = (esc ? size_t(static_cast<const uint8_t*>(esc) - in.data()) : in.size()) - i;
    // n never exceeds room, so the subtraction cannot wrap.
    if (run > room - n) {  // more than the limit
      whole = false;
      break;
    }
    if (run > 0) std::memcpy(to + n, in.data() + i, run);
    n += run;
    i += run;
    if (i == in.size()) break;
    if (i + 1 == in.size() || n == room) {  // a lone escape at the end, or more than the limit
      whole = false;
      break;
    }
    to[n++] = in[i + 1] & 0x7F;
    i += 2;
  }
  // On failure the partial output is dropped and *out has its old length again.
  out->resize(whole ? before + n : before);
  return whole;
}

std::vector<uint8_t> DataBlockFrame(ModemKind block_kind, uint32_t number, std::span<const uint8_t> data) {
  const ModemKindInfo& info = InfoOf(block_kind);
  std::vector<uint8_t> out(kModemBlockHead);
  out[0] = kModemStx;
  out[1] = kFromServer;
  std::memcpy(&out[2], info.type, 3);
  out[5] = kModemAck;
  PutU32(&out[6], number);
  EscapeModemData(data, &out);
  // The length counts escaped bytes, so it can be written only now: data 0x41 0x03 becomes 0x41,
  // escape, 0x83 and is stored as 3. The address is taken afresh because escaping may have moved
  // the buffer.
  PutU32(&out[10], uint32_t(out.size() - kModemBlockHead));
  out.push_back(kModemEtx);
  out.push_back(kModemLf);
  return out;
}

uint32_t BlockNumber(std::span<const uint8_t> frame) {
  // A frame numbered 0 gives the same result as one that is too short.
  return frame.size() >= kModemBlockHead ? GetU32(&frame[6]) : 0;
}

std::span<const uint8_t> BlockEscapedData(std::span<const uint8_t> frame) {
  if (frame.size() < kModemBlockHead + 2) return {};
  const uint32_t n = GetU32(&frame[10]);
  // The size check above keeps this subtraction from wrapping, and n, which comes from the frame,
  // is never added to anything. The span returned points into the frame, which must outlive it.
  if (n > frame.size() - kModemBlockHead - 2) return {};
  return frame.subspan(kModemBlockHead, n);
}

}  // namespace dvr::net
