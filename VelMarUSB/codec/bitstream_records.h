#pragma once
// The records through which the bitstream readers hand a sequence, a picture
// and each macroblock to the writers, and the small codes shared by both
// families. One FormatBlock per stream, one PictureRecord and
// CoefficientRecord per reader/writer pair.
#include <cstddef>
#include <cstdint>

namespace dvr::usb {

// Syntaxes, by the format code that names them (readers and writers alike).
enum FormatCode : int {
  kFormatMpeg1 = 0,
  kFormatMpeg2 = 1,
  kFormatH261 = 2,
  kFormatH263 = 3,
  kFormatMpeg4 = 4,
  kFormatMpeg4PassThrough = 5,  // private: the chip's coefficient bytes copied
  kFormatRaw = 6,               // any code other than those named: the chip's raw syntax
  kFormatJpeg = 8,
};
// Bit 6 of a format block's code byte marks raw input; the low six bits then
// name the output syntax the chip shaped its pictures for.
inline constexpr std::uint8_t kRawInputFlag = 64;

// Parse results.
inline constexpr std::uint32_t kParseDone = 0;
inline constexpr std::uint32_t kParseNeedData = 2;
inline constexpr std::uint32_t kParseNotHere = 5;

// Largest picture side, in macroblocks, a stream takes (4096 samples).
inline constexpr std::int32_t kMaxSizeMb = 256;

// Unset markers of a format block.
inline constexpr std::uint8_t kUnsetByte = 254;
inline constexpr std::int32_t kUnsetInt = -2;
inline constexpr double kUnsetRate = -2.0;

// Sequence-level description shared by a stream's readers and its writer.
struct FormatBlock {
  std::uint8_t layout;        // 0 progressive; else picture numbers count fields
  std::uint8_t code;          // reader selector (format code, + 64 for raw input)
  std::uint8_t gopStructure;  // 1 I only, 2 I and P, 3 I, P and B
  std::uint8_t pad0;
  std::int32_t widthMb;
  std::int32_t heightMb;
  std::int32_t pad1;
  double frameRate;
  std::uint8_t codeA, codeB, codeC;
  std::uint8_t mpeg4Flag;     // MPEG-4 writer's compact macroblock signalling
  std::uint8_t codeD;
  std::uint8_t customMatrices;
  std::uint8_t intraMatrix[64];     // raster order
  std::uint8_t nonIntraMatrix[64];  // raster order
};
static_assert(sizeof(FormatBlock) == 160);

// True when no field the stream waits for still holds its unset marker
// (mpeg4Flag is not tested).
bool FormatComplete(const FormatBlock& f);
// A block with every field unset, code `code`, both matrices 16 and no
// custom matrices.
FormatBlock UnsetFormatBlock(std::uint8_t code, std::uint8_t mpeg4Flag);

// Picture types.
enum PictureType : std::uint8_t { kPictureI = 0, kPictureP = 1, kPictureB = 2, kPictureNotCoded = 3 };

struct PictureRecord {
  double time;          // presentation time in seconds
  std::uint32_t rawA;   // 20-bit value of the raw picture header
  std::uint32_t rawB;   // 9-bit value
  std::uint32_t rawC;   // 2-bit value
  std::uint32_t pad;
  double number;        // picture number (integral)
  std::uint8_t type;    // PictureType
  std::uint8_t pad1[7];
  double quantiser;     // mean quantiser of the picture
};
static_assert(sizeof(PictureRecord) == 48);

// Macroblock type bits.
enum MacroblockFlag : std::uint8_t {
  kMbIntra = 1,
  kMbPattern = 2,
  kMbBackward = 4,
  kMbForward = 8,
  kMbQuantiser = 16,
  kMbFourVectors = 32,
  kMbDirect = 64,
};

struct MacroblockRecord {
  std::int32_t column, row;
  std::int32_t dc[6];   // intra DC level of blocks 0-5 (Y0 Y1 Y2 Y3 Cb Cr)
  std::int32_t mvx[6];  // half samples; 4 and 5 are the chroma vectors
  std::int32_t mvy[6];
  std::uint8_t flags;   // MacroblockFlag bits
  std::uint8_t quantiser;
  std::uint8_t cbp;     // bit 5 = block 0 ... bit 0 = block 5
  std::uint8_t pad;
};
static_assert(sizeof(MacroblockRecord) == 84);

// The coded coefficients of one macroblock, per block in zigzag order: the
// zero run before each coefficient and its level. For the pass-through
// format the coefficients stay coded: textureBytes/textureLength give the
// macroblock's coefficient bytes inside the input picture.
struct CoefficientRecord {
  std::uint8_t position[6][64];
  std::int32_t level[6][64];
  std::int32_t count[6];
  const std::uint8_t* textureBytes;
  std::uint32_t textureLength;
};

// Where a writer put one macroblock.
struct MacroblockIndexEntry {
  std::uint32_t startByte;
  std::uint32_t endByte;
  std::uint8_t startBits;  // bits pending in the writer at the start
  std::uint8_t endBits;
  std::uint8_t quantiser;
  std::uint8_t notIntra;
  std::uint16_t group;     // last group of blocks begun (H.263), else 0
  std::uint16_t address;   // row * widthMb + column
  std::int16_t mv[4];      // vector values chosen by the writer
};
static_assert(sizeof(MacroblockIndexEntry) == 24);

// The stream's text: at most 127 characters and a terminator.
struct StreamText {
  char text[128];
};

// The four neighbours of a macroblock that readers and writers may consult.
struct MacroblockContext {
  const MacroblockRecord* aboveLeft;
  const MacroblockRecord* above;
  const MacroblockRecord* aboveRight;
  const MacroblockRecord* left;
};

// Result codes of the two factories.
inline constexpr std::uint32_t kCreateDone = 0;
inline constexpr std::uint32_t kCreateFailed = 2;

}  // namespace dvr::usb
