/*
 * Turns bitmap files into top-down 0xAARRGGBB pictures and writes pictures back as uncompressed
 * bitmaps. Reading goes from ReadWholeFile through DecodeBmp, which first has ParseBmp check the
 * headers and then relies on the offsets, counts and stride it returns to index the file without
 * further bounds checks. A check loosened in ParseBmp therefore has to be matched in DecodeBmp.
 * Writing builds the whole file in memory before WriteBmpFile hands it on. The parser and decoder
 * fill their outputs only on success.
 */
#include "bmp/bmp_file.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <string>

#include "base/atomic_file.h"

namespace dvr::bmp {

namespace {

// Reads low byte first without a bounds check, so the caller must know that at + 1 lies inside the
// span.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  // Each byte is made unsigned 32-bit before the shift; as a promoted int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;

bool KnownHeaderSize(uint32_t s) { return s == 12 || s == 40 || s == 52 || s == 56 || s == 108 || s == 124; }

// One colour channel of a bit-field pixel scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  // An absent channel gives 0. It must leave here, since a zero mask would make the shift below 32
  // and the divisor 0.
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  // After the shift, bits is the channel's largest value. Adding half of it rounds to nearest:
  // with mask 0x07E0 bits is 63, and a stored 32 becomes (32 * 255 + 31) / 63 = 130.
  uint32_t bits = mask >> shift;
  uint64_t v = (pixel & mask) >> shift;
  // 64-bit: a mask of all 32 bits would overflow v x 255.
  return static_cast<uint32_t>((v * 255 + bits / 2) / bits);
}

bool ContiguousMask(uint32_t mask) {
  if (mask == 0) return true;
  uint32_t m = mask >> std::countr_zero(mask);
  // A solid run of ones moved down to bit 0 shares no bit with its successor: 0x1F & 0x20 is 0,
  // while 0x0505 & 0x0506 leaves 0x0504. A mask of all 32 bits wraps to 0 and passes as well.
  return (m & (m + 1)) == 0;
}

struct Masks {
  uint32_t r = 0, g = 0, b = 0;
};

}  // namespace

Status ParseBmp(std::span<const uint8_t> file, BmpInfo* out) {
  BmpInfo info;
  info.fileSize = static_cast<uint32_t>(file.size());
  // The extra 4 bytes make the info header's size field at offset 14 readable before anything else
  // is known.
  if (file.size() < kFileHeaderSize + 4) return Status::Error("Not a bitmap file: too short");
  if (file.size() > 0xFFFFFFFFu) return Status::Error("Bitmap file too large");
  if (file[0] != 'B' || file[1] != 'M') return Status::Error("Not a bitmap file: no \"BM\" signature");
  info.bitsOffset = U32(file, 10);
  info.headerSize = U32(file, 14);
  if (!KnownHeaderSize(info.headerSize)) return Status::Error("Bitmap info header of unknown size");
  // From here on the fixed fields can be read directly: the short header ends at byte 26, and the
  // others reach at least byte 54, past the last field read at 46.
  if (uint64_t{kFileHeaderSize} + info.headerSize > file.size())
    return Status::Error("Bitmap info header runs past the end of the file");

  uint16_t planes = 0;
  uint32_t colorsUsed = 0;
  int64_t height = 0;
  // The 12-byte header has 16-bit unsigned sizes and no compression or colour count, so those keep
  // their zero defaults and the picture is never top-down.
  if (info.headerSize == kCoreHeaderSize) {
    info.width = U16(file, 18);
    height = U16(file, 20);
    planes = U16(file, 22);
    info.bitCount = U16(file, 24);
  } else {
    info.width = static_cast<int32_t>(U32(file, 18));
    // The stored value is read as signed 32-bit but kept in 64 bits, so that negating the lowest
    // value, -2147483648, does not overflow. The size limit below then refuses it.
    height = static_cast<int32_t>(U32(file, 22));
    planes = U16(file, 26);
    info.bitCount = U16(file, 28);
    info.compression = U32(file, 30);
    colorsUsed = U32(file, 46);
  }
  if (planes != 1) return Status::Error("Bitmap with other than one plane");
  if (height < 0) {
    info.topDown = true;
    height = -height;
  }
  // This limit also keeps the later size sums small: 16384 pixels of 32 bits make a row of 65536
  // bytes, and 16384 such rows make 2^30 bytes.
  if (info.width <= 0 || height <= 0 || info.width > kMaxDimension || height > kMaxDimension)
    return Status::Error("Bitmap size out of range");
  info.height = static_cast<int32_t>(height);

  switch (info.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return Status::Error("Bitmap bit depth not supported");
  }
  if (info.compression == kBiBitFields) {
    if (info.bitCount != 16 && info.bitCount != 32) return Status::Error("Bit fields need 16 or 32 bits");
  } else if (info.compression != kBiRgb) {
    return Status::Error("Compressed bitmaps are not supported");
  }

  // Colour table (after the three masks that follow a 40-byte header).
  uint64_t tableStart = kFileHeaderSize + info.headerSize;
  // Longer headers hold the masks inside themselves, so only the 40-byte one pushes the table
  // back. Counting these 12 bytes also makes the table-end check below cover the masks that
  // DecodeBmp reads.
  if (info.headerSize == kInfoHeaderSize && info.compression == kBiBitFields) tableStart += 12;
  info.tableOffset = static_cast<uint32_t>(tableStart);
  uint32_t entrySize = info.headerSize == kCoreHeaderSize ? 3 : 4;
  if (info.bitCount <= 8) {
    uint32_t maxColors = 1u << info.bitCount;
    // A stored count of 0 means a full table, such as 256 entries at 8 bits; the 12-byte header
    // has no count, so its table is always full.
    if (info.headerSize == kCoreHeaderSize || colorsUsed == 0) colorsUsed = maxColors;
    if (colorsUsed > maxColors) return Status::Error("Bitmap colour table larger than its bit depth allows");
    info.colorCount = colorsUsed;
  } else {
    if (colorsUsed > 256) return Status::Error("Bitmap colour table too large");
    info.colorCount = 0;  // an optional table beside true colours is skipped
  }
  uint64_t tableEnd = tableStart + uint64_t{info.colorCount} * entrySize;
  if (tableEnd > file.size()) return Status::Error("Bitmap colour table runs past the end of the file");
  // Pixels may start later than the table's end, but not before it. The upper limit also keeps the
  // subtraction in the pixel check below from wrapping.
  if (info.bitsOffset < tableEnd || info.bitsOffset > file.size())
    return Status::Error("Bitmap pixel offset outside the file or inside its headers");

  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
  // 32 * 4 gives 16.
  uint64_t stride = ((uint64_t{static_cast<uint32_t>(info.width)} * info.bitCount + 31) / 32) * 4;
  info.stride = static_cast<uint32_t>(stride);
  if (stride * static_cast<uint64_t>(info.height) > file.size() - info.bitsOffset)
    return Status::Error("Bitmap pixels run past the end of the file");
  *out = info;
  return Status::Ok();
}

Status DecodeBmp(std::span<const uint8_t> file, BmpImage* image, BmpInfo* info_out) {
  BmpInfo info;
  if (Status s = ParseBmp(file, &info); !s) return s;

  std::vector<uint32_t> palette;
  const uint32_t entrySize = info.headerSize == kCoreHeaderSize ? 3 : 4;
  Masks masks;
  if (info.compression == kBiBitFields) {
    // Right after the first 40 header bytes, inside the header or after it.
    const size_t at = kFileHeaderSize + kInfoHeaderSize;
    masks = {U32(file, at), U32(file, at + 4), U32(file, at + 8)};
    if (!ContiguousMask(masks.r) || !ContiguousMask(masks.g) || !ContiguousMask(masks.b))
      return Status::Error("Bitmap colour masks are not contiguous");
  } else if (info.bitCount == 16) {
    // Uncompressed 16-bit pixels hold 5 bits per channel, with the top bit unused.
    masks = {0x7C00, 0x03E0, 0x001F};
  } else if (info.bitCount == 32) {
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  }
  for (uint32_t i = 0; i < info.colorCount; ++i) {
    size_t at = info.tableOffset + size_t{i} * entrySize;
    // Table entries are stored blue, green, red. A fourth byte, where there is one, is ignored and
    // alpha is set to opaque.
    palette.push_back(0xFF000000u | uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 1]} << 8 | file[at]);
  }

  BmpImage img;
  img.width = info.width;
  img.height = info.height;
  img.pixels.resize(static_cast<size_t>(info.width) * info.height);
  for (int row = 0; row < info.height; ++row) {
    const uint8_t* src = file.data() + info.bitsOffset + static_cast<size_t>(row) * info.stride;
    // Stored rows normally run bottom to top, so stored row 0 goes to the last picture row unless
    // the file is top-down.
    int y = info.topDown ? row : info.height - 1 - row;
    uint32_t* dst = img.pixels.data() + static_cast<size_t>(y) * info.width;
    for (int x = 0; x < info.width; ++x) {
      uint32_t c = 0xFF000000u;
      switch (info.bitCount) {
        case 1: case 4: case 8: {
          int per = 8 / info.bitCount;
          uint8_t byte = src[x / per];
          // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 has shift 4 and pixel
          // 1 shift 0; at 8 bits the shift is always 0.
          int shift = 8 - info.bitCount * (x % per + 1);
          uint32_t index = (byte >> shift) & ((1u << info.bitCount) - 1);
          // An index past the table is drawn black rather than read past it.
          if (index < palette.size()) c = palette[index];
          break;
        }
        case 16: {
          uint32_t p = uint32_t{src[2 * x]} | uint32_t{src[2 * x + 1]} << 8;
          c |= Channel(p, masks.r) << 16 | Channel(p, masks.g) << 8 | Channel(p, masks.b);
          break;
        }
        case 24:
          c |= uint32_t{src[3 * x + 2]} << 16 | uint32_t{src[3 * x + 1]} << 8 | src[3 * x];
          break;
        case 32: {
          // Pixel bits outside the three masks, such as a stored alpha, are dropped; the result
          // stays opaque.
          uint32_t p = U32(std::span<const uint8_t>(src + 4 * x, 4), 0);
          c |= Channel(p, masks.r) << 16 | Channel(p, masks.g) << 8 | Channel(p, masks.b);
          break;
        }
      }
      dst[x] = c;
    }
  }
  *image = std::move(img);
  if (info_out) *info_out = info;
  return Status::Ok();
}

Status ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes, size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("Cannot open " + path.string());
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return Status::Error("Cannot read " + path.string());
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<uint64_t>(size) > max_bytes) return Status::Error("File too large: " + path.string());
  in.seekg(0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  // An empty file skips the read and succeeds with an empty vector; a short read is an error, and
  // *bytes is then left as it was.
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
    return Status::Error("Cannot read " + path.string());
  *bytes = std::move(data);
  return Status::Ok();
}

Status ReadBmpFile(const std::filesystem::path& path, BmpImage* image, BmpInfo* info) {
  std::vector<uint8_t> bytes;
  if (Status s = ReadWholeFile(path, &bytes); !s) return s;
  // Decoding errors do not know the file, so its name is put in front; errors from reading already
  // carry the path.
  if (Status s = DecodeBmp(bytes, image, info); !s) return Status::Error(path.filename().string() + ": " + s.message());
  return Status::Ok();
}

std::vector<uint8_t> EncodeBmp24(const BmpImage& image) {
  // Rounds the row up to a multiple of 4: 5 pixels are 15 bytes, and 18 & ~3 gives 16.
  const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
  const uint32_t bitsSize = stride * static_cast<uint32_t>(image.height);
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  std::vector<uint8_t> out;
  out.reserve(offset + bitsSize);
  out.push_back('B');
  out.push_back('M');
  // The order of these writes is the file layout: 14 bytes of file header, ending with the pixel
  // offset, then the 40-byte info header.
  Put32(out, offset + bitsSize);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(image.width));
  // A positive height marks the rows as bottom-up, which is why the loop below starts at the last
  // row.
  Put32(out, static_cast<uint32_t>(image.height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, kBiRgb);
  Put32(out, bitsSize);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t c = image.at(x, y);
      // Low byte first gives the stored order blue, green, red; alpha is dropped.
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
    for (uint32_t pad = static_cast<uint32_t>(image.width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> EncodeBmp32(const uint8_t* bgrx, int width, int height) {
  // Four-byte pixels already end each row on a multiple of 4, so no padding is written. The caller
  // must supply width * height * 4 bytes without gaps between rows.
  const uint32_t stride = static_cast<uint32_t>(width) * 4;
  const uint32_t bitsSize = stride * static_cast<uint32_t>(height);
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  std::vector<uint8_t> out;
  out.reserve(offset + bitsSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + bitsSize);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, kBiRgb);
  Put32(out, bitsSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = bgrx + size_t(y) * stride;
    out.insert(out.end(), row, row + stride);
  }
  return out;
}

Status WriteBmpFile(const std::filesystem::path& path, const BmpImage& image) {
  // The pixel count must match the size exactly, because EncodeBmp24 reads through at(), which
  // does not check its index.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * image.height)
    return Status::Error("No picture to write");
  std::vector<uint8_t> bytes = EncodeBmp24(image);
  const Status s = WriteFileAtomic(path, bytes.data(), bytes.size(), AtomicMode::kReplace, 0644);
  if (!s) return Status::Error("Cannot write " + path.string() + ": " + s.message());
  return Status::Ok();
}

}  // namespace dvr::bmp
