/*
 * Builds two byte images from fixed formulas and tables and writes them to a folder, so each run
 * gives identical files. The init file is a 16-byte head followed by sections, each a 16-bit type,
 * a 32-bit length in words and that many words. Multi-byte numbers are stored low byte first.
 */
#include "box_files.h"

#include <system_error>

#include "base/atomic_file.h"

namespace dvr::sim {
namespace {

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// The low half goes first, so 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

void Section(std::vector<std::uint8_t>& v, std::uint16_t type, std::uint32_t words) {
  Put16(v, type);
  Put32(v, words);
  // The filler depends on type and position, so sections differ: 0xFFF1 starts with 0xFE2F,
  // 0xFE36. Unsigned wrap-around is intended.
  for (std::uint32_t i = 0; i < words; ++i) Put16(v, (type * 31u + i * 7u) & 0xFFFF);
}

// A section that the host sends as whole packets: memory writes of 28 words
// each into a chip area of their own.
void PacketSection(std::vector<std::uint8_t>& v, std::uint16_t type, std::uint32_t packets, std::uint16_t area) {
  Put16(v, type);
  // A packet is 32 words: count word, address word, 28 data words and two zeros. 33 packets give a
  // length of 1056.
  Put32(v, packets * 32);
  for (std::uint32_t k = 0; k < packets; ++k) {
    Put16(v, 0x1000 + 28);
    // Addresses advance by the 28 words written, so packets of one section do not overlap.
    Put16(v, 0x8000 + area + k * 28);
    for (int i = 0; i < 28; ++i) Put16(v, (type * 31u + k * 29u + i * 7u) & 0xFFFF);
    Put16(v, 0);
    Put16(v, 0);
  }
}

}  // namespace

std::vector<std::uint8_t> SyntheticInitFile() {
  std::vector<std::uint8_t> v{'W', 'I', 'S', 'G', 'O', '7', '0', '0', '7', 'I', 'N', 'I', 0, 0, 0, 0};
  Section(v, 0xFFF1, 256);   // tail of the quantiser image
  Section(v, 0xFFF2, 828);   // three runs of program words
  PacketSection(v, 0xFFF3, 33, 0x6000);  // the clock patches fall on its packets 23-32
  PacketSection(v, 0xFFF4, 2, 0x7000);
  Section(v, 0xFFF5, 132);   // quantiser words; 124 more are added behind
  return v;
}

std::vector<std::uint8_t> SyntheticDecoderTable() {
  static const std::uint8_t kEntries[][2] = {
      {0x02, 0x44}, {0x03, 0x82}, {0x05, 0x01}, {0x06, 0x00}, {0x07, 0x02}, {0x08, 0x12},
      {0x09, 0xF0}, {0x0A, 0x10}, {0x0B, 0xD0}, {0x10, 0x00}, {0x11, 0x64}, {0x12, 0x11},
      {0x13, 0x80}, {0x14, 0x80}, {0x15, 0x00}, {0x1C, 0x0F},
  };
  // Stored in a single byte of the head, so the table must stay at 255 entries or fewer.
  constexpr std::uint8_t kCount = sizeof kEntries / sizeof kEntries[0];
  std::vector<std::uint8_t> v{3, 0x88, kCount, 0, 0, 0};
  for (const auto& e : kEntries) {
    Put32(v, e[0]);
    Put32(v, 1);
    Put32(v, e[1]);
    Put32(v, 1);
  }
  return v;
}

Status WriteUsbBoxFiles(const std::filesystem::path& windowsDir) {
  std::error_code ec;
  std::filesystem::create_directories(windowsDir, ec);
  // `ec` is tested and not the return value, which is false also when the folder already exists.
  if (ec) return Status::Error("cannot create " + windowsDir.string() + ": " + ec.message());
  const auto init = SyntheticInitFile(), table = SyntheticDecoderTable();
  // If this write fails, the decoder table is not written.
  if (Status s = WriteFileAtomic(windowsDir / "PortixIn.bin", init.data(), init.size(), AtomicMode::kReplace, 0644); !s.ok())
    return s;
  return WriteFileAtomic(windowsDir / "tw9903.snr", table.data(), table.size(), AtomicMode::kReplace, 0644);
}

}  // namespace dvr::sim
