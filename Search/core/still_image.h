#pragma once
// Still pictures of the shown frame: the 24-bit still copy with its date
// stamp and corner mark, the two bitmap files (the main window's 32-bit save
// and the still dialog's 24-bit save, optionally watermarked), and where a
// printed picture and its four text lines go on the page.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/systemtime.h"
#include "pane_layout.h"

namespace dvr::search {

// What the save dialogs show when a file cannot be made.
inline constexpr const char* kFileOpenError = "File Open Error";
inline constexpr const char* kWatermarkError = "The water mark could not be inserted: nothing was saved.";

// A 24-bit picture: blue, green, red; rows bottom-up, each padded to 4 bytes.
struct StillPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;

  size_t stride() const { return (size_t(width) * 3 + 3) & ~size_t(3); }
  // Row `y` counted from the bottom, as the file stores it.
  uint8_t* BottomRow(int y) { return bgr.data() + size_t(y) * stride(); }
  const uint8_t* BottomRow(int y) const { return bgr.data() + size_t(y) * stride(); }
};

// The still copy of an upright 32-bit picture (B G R X, rows top-down).
StillPicture MakeStillCopy(const uint8_t* bgrx, int width, int height);

// Glyphs 0-9, 10 (date separator), 11 (time separator): 16 rows of 8 bits,
// bit c set where column c is red; row 0 at the top.
using GlyphRows = std::array<uint8_t, 16>;
const std::array<GlyphRows, 12>& StampGlyphs();
// The 16 x 16 mark's blue values, row 0 at the top.
const std::array<std::array<uint8_t, 16>, 16>& CornerMark();

// Column where the stamp's first digit goes: 200, plus 350 in 704-wide pictures.
int StampColumn(int width);
// `working` becomes `clean` with the frame time stamped at the bottom and/or
// the mark mirrored into the top right corner (only lit pixels are written).
void ComposeStill(const StillPicture& clean, const SYSTEMTIME& time, bool date, bool mark, StillPicture* working);

// Bitmap file images.
std::vector<uint8_t> StillFileImage(const StillPicture& picture);

// The save dialogs take a name only when its extension is "BMP", in any
// case: "still1.bmp" names the same file type as "still1.BMP".
bool SaveNameAccepted(const std::filesystem::path& path);
// What they say of a name they do not take.
inline constexpr const char* kSaveNameRefused =
    "Still images are saved as bitmap files: the file name must end in \".BMP\". Nothing was saved.";
// The main window's save: the 32-bit picture (rows top-down) as a bitmap
// file. Any failure answers kFileOpenError and leaves no file.
Status SaveMainPicture(const std::filesystem::path& path, const uint8_t* bgrx, int width, int height);
// The still dialog's save, watermarked when `watermark`: a picture the
// watermark library refuses answers kWatermarkError; a file that cannot be
// written kFileOpenError. Neither leaves a file.
Status SaveStillPicture(const std::filesystem::path& path, const StillPicture& picture, bool watermark);

// Where a printed picture goes: 4 inches wide, its height by the picture's
// format, centred across, its top at a third of the page; then four lines.
struct PrintPlacement {
  PixRect picture;
  int fontHeight = 0;
  std::array<int, 4> lineTop{};  // each line's top; lines are centred across
};
PrintPlacement PlacePrint(int width, int height, int page_width, int page_height, int dpi_x, int dpi_y);
// Date (by language index), time, camera number and its title.
std::array<std::string, 4> PrintLines(int language, const SYSTEMTIME& time, int camera, const std::string& title);

// The still dialog's corner on a W x H screen.
struct StillPlace {
  int x = 0, y = 0;
};
StillPlace StillDialogPlace(int screen_width, int screen_height);
// Where the copy is drawn in the 704 x 480 picture window.
StillPlace StillPicturePosition(int width, int height, int window_width, int window_height);

}  // namespace dvr::search
