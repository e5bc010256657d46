#pragma once
// On-disk records of the recording store. Every program that reads or writes
// image boxes, their index files, the box summary or the box list uses these
// definitions; the byte layouts are fixed by the stored files.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/systemtime.h"

namespace dvr {

static_assert(std::endian::native == std::endian::little);

inline constexpr uint32_t kBoxMagic = 0x42474D49;    // "IMGB": box data file
inline constexpr uint32_t kIndexMagic = 0x42584449;  // "IDXB": index file and mirror
inline constexpr uint32_t kBoxVersionPrepared = 1;   // as made by the preparation
inline constexpr uint32_t kBoxVersionReused = 2;     // once the recorder reused the box
inline constexpr uint32_t kBoxDataFileSize = 0x6000000;  // 100,663,296
inline constexpr uint32_t kBoxIndexFileSize = 0x100000;  // 1,048,576
inline constexpr uint32_t kBoxHeaderSize = 128;
inline constexpr uint32_t kBoxHeadWriteSize = 56;  // the part of a head the recorder rewrites
inline constexpr uint32_t kIdxEntrySize = 32;
inline constexpr uint32_t kNoIndex = 0xFFFFFFFF;   // last index of an empty box
inline constexpr uint32_t kFrameHeaderSize = 129;
inline constexpr uint32_t kCatalogRecordSize = 160;
inline constexpr uint32_t kBoxListCapacity = 1'048'575;
inline constexpr uint32_t kBoxListFileSize = kBoxListCapacity * 4;  // 4,194,300
inline constexpr uint32_t kBoxNumberMask = 0xFFFFF;
inline constexpr int kStoreCameras = 16;

#pragma pack(push, 1)

// One frame record's index entry, identical in the index file and its mirror.
struct IdxEntry {
  SYSTEMTIME time;         // 0: capture time (local)
  uint8_t camera;          // 16: 0-15
  uint8_t events;          // 17: 0x01 schedule, 0x02 sensor, 0x04 motion, 0x08 audio, 0x10 manual
  uint16_t zero;           // 18
  uint16_t width;          // 20
  uint16_t height;         // 22
  uint32_t recordLength;   // 24: 129 + encoded picture length
  uint32_t offset;         // 28: of the record in the data file
};

// Head of a box data file, index file and mirror.
struct BoxFileHeader {
  uint32_t magic;            // 0: kBoxMagic or kIndexMagic
  uint32_t version;          // 4
  uint32_t fileSize;         // 8
  uint32_t freeSpace;        // 12: free bytes (data) or free entries (index)
  uint8_t audioFile[16];     // 16: per camera, the audio file number to continue with
  uint32_t reserved32[2];    // 32: cleared at every close
  uint8_t reserved40[16];    // 40
  uint32_t recordCount;      // 56: index only, written at close
  uint32_t lastIndex;        // 60: index only, kNoIndex while empty
  uint8_t reserved64[32];    // 64
  IdxEntry lastEntry;        // 96: index only, copy of the last entry
};

// Head of one frame record in the data file; the encoded picture follows.
struct FrameHeader {
  uint32_t codecKind;   // 0
  uint32_t keyFrame;    // 4: non-zero for a picture that decodes by itself
  uint8_t frameRate;    // 8: capture frame rate of the camera
  char title[120];      // 9: camera title, zero-terminated
};

// One record of total.inx: the first 160 bytes of a box's index file.
struct BoxCatalogRecord {
  BoxFileHeader head;
  IdxEntry firstEntry;
};

#pragma pack(pop)

static_assert(sizeof(IdxEntry) == 32);
static_assert(offsetof(IdxEntry, camera) == 16);
static_assert(offsetof(IdxEntry, width) == 20);
static_assert(offsetof(IdxEntry, recordLength) == 24);
static_assert(offsetof(IdxEntry, offset) == 28);
static_assert(sizeof(BoxFileHeader) == 128);
static_assert(offsetof(BoxFileHeader, audioFile) == 16);
static_assert(offsetof(BoxFileHeader, recordCount) == 56);
static_assert(offsetof(BoxFileHeader, lastIndex) == 60);
static_assert(offsetof(BoxFileHeader, lastEntry) == 96);
static_assert(sizeof(FrameHeader) == 129);
static_assert(offsetof(FrameHeader, title) == 9);
static_assert(sizeof(BoxCatalogRecord) == 160);

// BoxListEntry: drive number (letter - 'B') in bits 31-24, box number in bits 19-0.
using BoxListEntry = uint32_t;
constexpr BoxListEntry MakeBoxListEntry(char letter, uint32_t number) {
  return (static_cast<uint32_t>(letter - 'B') << 24) | (number & kBoxNumberMask);
}
constexpr char BoxDriveLetter(BoxListEntry e) { return static_cast<char>('B' + (e >> 24)); }
constexpr uint32_t BoxNumber(BoxListEntry e) { return e & kBoxNumberMask; }
// True when the entry names a drive C: to Z:.
constexpr bool BoxDriveValid(BoxListEntry e) { return (e >> 24) >= 1 && (e >> 24) <= 24; }

// Sizes of one box's files. The stored format uses the defaults; tests make
// smaller boxes.
struct BoxGeometry {
  uint32_t dataSize = kBoxDataFileSize;
  uint32_t indexSize = kBoxIndexFileSize;
  // Index entries a box can hold (32,764 with the defaults).
  uint32_t maxEntries() const { return (indexSize - kBoxHeaderSize) / kIdxEntrySize; }
  bool valid() const {
    return dataSize > kBoxHeaderSize + kFrameHeaderSize && indexSize >= kBoxHeaderSize + 2 * kIdxEntrySize &&
           (indexSize - kBoxHeaderSize) % kIdxEntrySize == 0;
  }
};

// The head of a fresh box file as the preparation makes it (version 1) or as
// the recorder re-initialises it (version 2).
BoxFileHeader MakeDataHeader(const BoxGeometry& g, uint32_t version);
BoxFileHeader MakeIndexHeader(const BoxGeometry& g, uint32_t version);

// yyyymmdd of a time, 0 for a zero date.
uint32_t DateNumber(const SYSTEMTIME& t);

}  // namespace dvr
