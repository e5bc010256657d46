// The configuration program's pictures: every picture its layout table names
// has the button's size, every skin its window's size, and the loss picture
// is what the program loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bmp/bmp_file.h"
#include "ui/skin_button.h"

namespace {

namespace fs = std::filesystem;

// Without the environment variable the path is relative to the current directory, so the test then
// has to be started from the build folder.
fs::path SetupFolder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Setup";
}

dvr::bmp::BmpInfo Info(const fs::path& p) {
  std::vector<uint8_t> bytes;
  dvr::bmp::BmpInfo info;
  EXPECT_TRUE(dvr::bmp::ReadWholeFile(p, &bytes)) << p;
  EXPECT_TRUE(dvr::bmp::ParseBmp(bytes, &info)) << p;
  return info;
}

TEST(SetupArtwork, ButtonsAndSkinsHaveTheirSizes) {
  struct Button {
    int record, w, h;
  };
  // The expected sizes are written out here instead of being taken from the layout records, so a
  // picture is held to a fixed size whatever region its record gives. The loops below add the runs
  // of records that are all 28 by 28.
  std::vector<Button> buttons = {{0, 50, 50}, {10, 28, 28}, {11, 28, 28}, {196, 28, 28}, {220, 24, 24},
                                 {221, 192, 28}, {222, 192, 28}, {227, 192, 28}, {228, 192, 28}, {247, 28, 28},
                                 {229, 28, 28},  {246, 28, 28}};
  for (int r = 1; r <= 9; ++r) buttons.push_back({r, 28, 28});
  for (int r = 173; r <= 191; ++r) buttons.push_back({r, 28, 28});
  for (int r = 15; r <= 38; ++r) buttons.push_back({r, 28, 28});
  for (int r = 235; r <= 244; ++r) buttons.push_back({r, 28, 28});
  for (const Button& b : buttons) {
    dvr::ui::SkinLayoutRecord rec{};
    // The table is named explicitly, since record numbers are looked up within the Setup table. A
    // missing record ends the test, and the message gives its number.
    ASSERT_TRUE(dvr::ui::CSkinLayout::GetButtonLayout(dvr::ui::SkinTable::Setup, b.record, &rec)) << b.record;
    for (int id : {rec.normal, rec.pressed, rec.focused, rec.disabled}) {
      // A state without a picture has id 0 and no file to read.
      if (id == 0) continue;
      const auto info = Info(SetupFolder() / "res" / (std::to_string(id) + ".bmp"));
      EXPECT_EQ(info.width, b.w) << "record " << b.record << " picture " << id;
      EXPECT_EQ(info.height, b.h) << "record " << b.record << " picture " << id;
    }
  }
  // The names mix upper and lower case, and on a case-sensitive file system they have to match the
  // built files exactly.
  struct Skin {
    const char* name;
    int w, h;
  } skins[] = {{"ENG_SETUP_WIN.BMP", 1024, 768},    {"usb_default_win.BMP", 1024, 768},
               {"ENG_CPASS_WIN.BMP", 280, 208},     {"ENG_APPLY_WIN.BMP", 900, 600},
               {"ENG_SCHEDULE_WIN.BMP", 900, 600},  {"usb_setup_win.BMP", 1000, 722},
               {"ENG_SENSOR_WIN.BMP", 900, 600},
               {"ENG_MOTION_WIN.BMP", 900, 600},    {"ENG_AUDIO_WIN.BMP", 900, 600},
               {"ENG_COLOR_WIN.BMP", 900, 600},     {"ENG_BACKUP_WIN.BMP", 900, 600},
               {"ENG_MFILE_WIN.BMP", 900, 600},     {"ENG_PTZCONTROL_WIN.BMP", 900, 600},
               {"VKeyEnable.bmp", 50, 18},          {"VKeyDisable.bmp", 50, 18},
               {"ENG_APPLY_WIN_usb.bmp", 900, 600}, {"usb_file_win.BMP", 1000, 722}};
  for (const auto& s : skins) {
    const auto info = Info(SetupFolder() / s.name);
    EXPECT_EQ(info.headerSize, 40u) << s.name;
    // 40 bytes is the size of the standard BITMAPINFOHEADER.
    EXPECT_EQ(info.width, s.w) << s.name;
    EXPECT_EQ(info.height, s.h) << s.name;
  }
  const auto loss = Info(SetupFolder() / "LossCam.bmp");
  EXPECT_EQ(loss.bitCount, 24);
  // Compression 0 is BI_RGB, meaning plain uncompressed pixels. Together with the 24 bits this
  // fixes the loss picture's format; its width and height are not checked.
  EXPECT_EQ(loss.compression, 0u);
  EXPECT_EQ(loss.headerSize, 40u);
}

}  // namespace
