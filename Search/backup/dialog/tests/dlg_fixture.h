#pragma once
// A search program's machine root for the backup dialog's tests: settings,
// a store of three saved boxes on D: (with their data files, mirrors and
// audio) and the box being recorded, and an empty drive E:.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "search_fixture.h"
#include "testing/tool_output.h"

namespace dvr::backup::testing {

namespace fs = std::filesystem;
using search::testing::StoredBox;
using search::testing::Entry;

inline fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}

template <typename Pred>
bool PumpUntil(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// "sha256  ./path" of every file under `dir`, sorted.
inline std::string Sums(const fs::path& dir) {
  return dvr::testing::ToolOutput("cd '" + dir.string() +
                                  "' && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum");
}

inline void WriteRandom(const fs::path& p, size_t bytes, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string data(bytes, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  std::ofstream(p, std::ios::binary) << data;
}

class StoreRoot : public search::testing::SearchRoot {
 public:
  // Boxes 12 (with audio), 10001 and 100010 on D:, box 5 being recorded.
  void Make(int auto_excute) {
    WriteSettings(auto_excute, 4, 3);
    WriteStore({{'D', 12, {Entry(2024, 5, 14, 9, 0, 0, 0, 0), Entry(2024, 5, 14, 9, 30, 0, 0, 0)}},
                {'D', 10001, {Entry(2024, 5, 14, 10, 0, 0, 0, 1), Entry(2024, 5, 14, 11, 0, 0, 5, 1)}},
                {'D', 100010, {Entry(2024, 5, 14, 11, 0, 0, 0, 2), Entry(2024, 5, 14, 11, 0, 0, 4, 2)}},
                {'D', 5, {}, 0, true}});
    fs::create_directories(Drive('E'));
    uint32_t seed = 1;
    for (uint32_t n : {12u, 10001u, 100010u}) {
      char name[32];
      for (const char* ext : {"BOX", "DIM"}) {
        std::snprintf(name, sizeof name, "IMG%05u.%s", n, ext);
        WriteRandom(Drive('D') / "Imagebox" / name, 40'000 + n % 7, ++seed);
      }
    }
    fs::create_directories(Drive('D') / "Imagebox" / "00012");
    WriteRandom(Drive('D') / "Imagebox" / "00012" / "A0001200000.INX", 700, ++seed);
    WriteRandom(Drive('D') / "Imagebox" / "00012" / "A0001200000.BOX", 9000, ++seed);
  }
  // The folder a backup of `boxes` must equal, laid out by hand.
  std::string Expected(const std::vector<uint32_t>& boxes) const {
    const fs::path expect = root() / "expect";
    fs::remove_all(expect);
    fs::create_directories(expect);
    for (uint32_t n : boxes) {
      char name[32];
      for (const char* ext : {"BOX", "IDX", "DIM"}) {
        std::snprintf(name, sizeof name, "IMG%05u.%s", n, ext);
        fs::copy_file(Drive('D') / "Imagebox" / name, expect / name);
      }
      std::snprintf(name, sizeof name, "%05u", n);
      if (fs::exists(Drive('D') / "Imagebox" / name))
        fs::copy(Drive('D') / "Imagebox" / name, expect / name, fs::copy_options::recursive);
    }
    std::string sums = Sums(expect);
    fs::remove_all(expect);
    return sums;
  }
  std::vector<fs::path> BackFolders(char drive) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Drive(drive) / "Back", ec)) out.push_back(e.path());
    return out;
  }
};

}  // namespace dvr::backup::testing
