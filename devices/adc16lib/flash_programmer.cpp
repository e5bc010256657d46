// Programming the card's flash memory from an Intel HEX file through the
// flash control register 0xB00 and its read-back register 0xB04.
#include <cstdio>
#include <cstring>
#include <vector>

#include "adc16lib/adda_exports.h"
#include "base/clock.h"

namespace dvr::adda {
namespace {

constexpr uint32_t kControl = 0xB00;
constexpr uint32_t kReadBack = 0xB04;
constexpr uint32_t kEnable = 0x80000000u;
constexpr uint32_t kStrobes = 0x100 | 0x0C000000;
constexpr size_t kMaxData = 4u << 20;
constexpr size_t kPage = 128;
// The longest record line: ':', count, address, type, 255 data bytes and the
// checksum as hex digits, then CR LF and the terminating NUL.
constexpr size_t kMaxLine = 1 + 2 * (1 + 2 + 1 + 255 + 1) + 3;

uint32_t Select(int address) { return address == 5 ? 0x30000000u : address == 10 ? 0x20000000u : 0; }

// One byte to the chip: set data and address, hold the strobes, release.
void StrobeByte(capBase& b, int address, uint8_t byte) {
  uint32_t word = kEnable | Select(address) | byte;
  b.Write(kControl, word);
  for (int i = 0; i < 9; ++i) b.Write(kControl, word | kStrobes);
  b.Write(kControl, word);
}

void Sequence(capBase& b, std::initializer_list<std::pair<int, uint8_t>> steps) {
  for (auto [address, byte] : steps) StrobeByte(b, address, byte);
}

uint8_t ReadByte(capBase& b) {
  for (int i = 0; i < 10; ++i) b.Write(kControl, kEnable | 0x100);
  uint32_t v = 0;
  b.Read(kReadBack, &v);
  return uint8_t(v);
}

int Hex(const char* p) {
  unsigned v = 0;
  return std::sscanf(p, "%02x", &v) == 1 ? int(v) : -1;
}

// Data bytes of the type-0 records, in file order; false when they exceed the buffer.
bool ReadHex(std::FILE* f, std::vector<uint8_t>* data) {
  char line[kMaxLine];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] != ':') continue;
    unsigned count = 0, address = 0, type = 0;
    if (std::sscanf(line + 1, "%02x%04x%02x", &count, &address, &type) != 3) continue;
    if (type != 0 || count == 0) continue;
    size_t len = std::strlen(line);
    if (9 + 2 * size_t(count) > len) continue;  // a record longer than its line is damaged
    if (data->size() + count > kMaxData) return false;
    for (unsigned i = 0; i < count; ++i) {
      int v = Hex(line + 9 + 2 * i);
      if (v < 0) break;
      data->push_back(uint8_t(v));
    }
  }
  return true;
}

}  // namespace

uint32_t ProgramFlash(CCard& card, const char* file_name, Clock& clock) {
  CProgressReporter* reporter;
  {
    std::lock_guard<std::mutex> g(card.mu);
    reporter = card.reporter;
  }
  auto report = [&](int stage, int value) {
    if (reporter) reporter->Report(stage, value);
  };
  std::FILE* f = file_name ? std::fopen(file_name, "rt") : nullptr;
  if (!f) {
    report(7, 0);
    return 7;
  }
  report(8, 0);
  std::vector<uint8_t> data;
  bool fits = ReadHex(f, &data);
  std::fclose(f);
  if (!fits) {  // more than the flash holds: refused before the chip is touched
    report(7, 0);
    return 7;
  }
  if (data.empty()) return 0;

  capBase& b = card.Base();
  std::lock_guard<std::mutex> g(b.FlashLock());
  b.Write(kControl, kEnable);
  report(0, 0);
  Sequence(b, {{5, 0xAA}, {10, 0x55}, {5, 0x80}, {5, 0xAA}, {10, 0x55}, {5, 0x10}});
  clock.SleepMs(100);
  report(1, 0);

  report(2, 0);
  Sequence(b, {{5, 0xAA}, {10, 0x55}, {5, 0x80}, {5, 0xAA}, {10, 0x55}, {5, 0x20}});
  for (size_t i = 0; i < kPage; ++i) StrobeByte(b, 0, 0xFF);
  clock.SleepMs(10);
  for (size_t page = 0; page < data.size(); page += kPage) {
    for (size_t i = 0; i < kPage; ++i)
      StrobeByte(b, 0, page + i < data.size() ? data[page + i] : 0xFF);
    clock.SleepMs(10);
    report(3, int(page));
  }
  Sequence(b, {{5, 0xAA}, {10, 0x55}, {5, 0xA0}});
  clock.SleepMs(10);
  report(4, 0);

  report(5, 0);
  uint32_t differ = 0;
  for (uint8_t byte : data)
    if (ReadByte(b) != byte) ++differ;
  report(6, int(differ));
  b.Write(kControl, 0);
  return differ;
}

}  // namespace dvr::adda
