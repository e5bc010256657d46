#pragma once
// Frames of the dial-up link, both directions. The viewer sends short command
// frames (02 'C' type fields 03 0A, never escaped); the server answers with a
// 35-byte header frame and, for a payload, data blocks of 4096 payload bytes
// whose data is escaped so that no control byte of the framing appears in it.
// All numbers little-endian.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/systemtime.h"

namespace dvr::net {

inline constexpr uint8_t kModemStx = 0x02;
inline constexpr uint8_t kModemEtx = 0x03;
inline constexpr uint8_t kModemLf = 0x0A;
inline constexpr uint8_t kModemEsc = 0x1B;
inline constexpr uint8_t kModemAck = 6;
inline constexpr uint8_t kModemNak = 21;
inline constexpr uint8_t kFromViewer = 'C';
inline constexpr uint8_t kFromServer = 'S';
// Byte 24 of the end of playback when the record's box was recorded over
// since the index list was sent (0 at an ordinary end): as word 12 of the
// end on the network.
inline constexpr uint8_t kModemEndRecordedOver = 1;

inline constexpr uint32_t kModemBlockBytes = 4096;  // payload bytes per data block
inline constexpr size_t kModemHeaderBytes = 35;     // server header frame
inline constexpr size_t kModemBlockHead = 14;       // 02 'S' type(3) 06 u32 number u32 escaped length
inline constexpr size_t kModemMaxEscaped = 2 * kModemBlockBytes;
inline constexpr size_t kModemMaxBlockFrame = kModemBlockHead + kModemMaxEscaped + 2;
// Largest payload either side carries: the largest index list a store can
// hold (1,048,575 box records of 160 bytes).
inline constexpr uint32_t kModemMaxPayload = 1'048'575u * 160u;

enum class ModemKind : uint8_t {
  // viewer to server
  kLogin,
  kCameraMask,
  kLive,
  kPtz,
  kIndexRequest,
  kRecordSelect,
  kPlayControl,
  kStop,
  kBlockAck,
  // server to viewer, header frames
  kLoginReply,
  kVideoHeader,
  kIndexHeader,
  kPlaybackEnd,
  kCloseReply,
  // server to viewer, data blocks
  kLiveBlock,
  kIndexBlock,
  kPlaybackBlock,
};

struct ModemKindInfo {
  ModemKind kind;
  uint8_t from;  // kFromViewer or kFromServer
  uint8_t type[3];
  uint16_t length;  // whole frame; 0 for data blocks, whose length their head gives
};

const ModemKindInfo& InfoOf(ModemKind kind);
// The kind of a frame from `from` with these three type bytes; nullptr when none.
const ModemKindInfo* FindModemKind(uint8_t from, const uint8_t* type3);
inline bool IsDataBlock(ModemKind k) { return k >= ModemKind::kLiveBlock; }

#pragma pack(push, 1)
// The server's header frame.
struct ModemFrame {
  uint8_t stx = kModemStx;     // 0
  uint8_t from = kFromServer;  // 1
  uint8_t type[3] = {};        // 2-4
  uint8_t status = kModemAck;  // 5: 6, or 21 for a refused login
  uint8_t camera = 0;          // 6
  uint32_t length = 0;         // 7-10 payload length
  uint32_t blocks = 0;         // 11-14 data blocks that follow
  uint16_t year = 0;           // 15-16
  uint8_t month = 0;           // 17
  uint8_t day = 0;             // 18
  uint8_t hour = 0;            // 19
  uint8_t minute = 0;          // 20
  uint8_t second = 0;          // 21
  uint16_t millisecond = 0;    // 22-23
  uint8_t aux = 0;             // 24 0; kModemEndRecordedOver in an end of a record recorded over
  uint8_t key = 0;             // 25 key-frame flag
  uint8_t codec = 0;           // 26 codec kind
  uint8_t standard = 0;        // 27 1 NTSC, 0 PAL
  uint8_t size = 0;            // 28 size index
  uint32_t entry = 0;          // 29-32 index entry of a recorded frame
  uint8_t etx = kModemEtx;     // 33
  uint8_t lf = kModemLf;       // 34
};
#pragma pack(pop)
static_assert(sizeof(ModemFrame) == kModemHeaderBytes);

ModemFrame MakeModemFrame(ModemKind header_kind, uint32_t length = 0, uint8_t status = kModemAck);
void SetModemTime(ModemFrame* f, const SYSTEMTIME& t);
SYSTEMTIME ModemTime(const ModemFrame& f);  // day of week 0
// A header frame as the splitter cut it (35 bytes).
ModemFrame ReadModemFrame(std::span<const uint8_t> bytes);

// A viewer command frame. `fields` must be exactly InfoOf(kind).length - 7
// bytes, else the result is empty.
std::vector<uint8_t> ViewerFrame(ModemKind kind, std::span<const uint8_t> fields = {});
// ID and password each as their first 10 bytes, zero-padded.
std::vector<uint8_t> LoginFrame(std::string_view id, std::string_view password);
std::vector<uint8_t> CameraMaskFrame(bool with_position, uint32_t position, uint16_t mask);
std::vector<uint8_t> PtzFrame(uint8_t camera, uint8_t code, uint8_t press);
std::vector<uint8_t> RecordSelectFrame(uint32_t record);
// The position goes out for code 143 (seek) only; zero otherwise.
std::vector<uint8_t> PlayControlFrame(uint8_t code, uint32_t position);

// Blocks of a payload: length / 4096, plus one for a remainder.
uint32_t ModemBlockCount(uint32_t length);
// Payload bytes block `block` carries; 0 past the last.
uint32_t ModemBlockLength(uint32_t length, uint32_t block);

// Appends `in` escaped: 00 02 03 0A 1B 7B 7D go as 1B (byte | 0x80).
void EscapeModemData(std::span<const uint8_t> in, std::vector<uint8_t>* out);
// Appends the bytes `in` stands for (1B x gives x & 0x7F). False, with `out`
// as it was, when `in` ends in a lone 1B or `out` would pass `limit` bytes.
bool UnescapeModemData(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>* out);

// A data block frame: 02 'S' type 06 u32 number u32 escaped length, the
// escaped data, 03 0A.
std::vector<uint8_t> DataBlockFrame(ModemKind block_kind, uint32_t number, std::span<const uint8_t> data);
// Fields of a data block frame the splitter cut.
uint32_t BlockNumber(std::span<const uint8_t> frame);
std::span<const uint8_t> BlockEscapedData(std::span<const uint8_t> frame);

}  // namespace dvr::net
