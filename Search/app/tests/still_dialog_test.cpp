// The still-image dialog over a picture (its boxes stamp and mark the copy,
// its save writes the marked still, hiding frees the copy) and a still
// printed to PDF as poppler reads it back.
#include <QCheckBox>
#include <QPrinter>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "VelMarWaterMark0100/wm_api.h"
#include "still_image_dlg.h"
#include "still_print.h"
#include "testing/tool_output.h"
#include "testing/temp_folder.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;

struct TempDir {
  fs::path path;
  TempDir() {
    path = dvr::testing::NewTempFolder("still_dlg");
  }
  ~TempDir() { fs::remove_all(path); }
};

std::vector<uint8_t> Flat(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < p.size(); i += 4) p[i] = b, p[i + 1] = g, p[i + 2] = r, p[i + 3] = 0;
  return p;
}

const SYSTEMTIME kTime{2026, 3, 1, 9, 23, 59, 7, 0};

TEST(StillDialog, BoxesStampTheCopySaveMarksItAndHidingFreesIt) {
  TempDir dir;
  CStillImageDlg dlg(nullptr, dir.path, 0);
  const auto pic = Flat(704, 480, 30, 60, 90);
  dlg.ShowPicture(pic.data(), 704, 480, kTime, 4, "Door");
  ASSERT_EQ(dlg.working().width, 704);
  const std::vector<uint8_t> clean = dlg.working().bgr;
  dlg.dateBox()->setChecked(true);
  EXPECT_NE(dlg.working().bgr, clean);
  // Column 550 of bottom row 3 (the year's 2, lower left) is red.
  const uint8_t* px = dlg.working().BottomRow(3) + 550 * 3;
  EXPECT_EQ(px[2], 255);
  dlg.markBox()->setChecked(true);
  EXPECT_EQ(dlg.working().BottomRow(479 - 1)[(703 - 7) * 3], 23);  // mark row 1, column 7 mirrored
  EXPECT_EQ(dlg.PrintLinesOfFrame()[2], "Camera No.5");

  const fs::path file = dir.path / "still.BMP";
  ASSERT_TRUE(dlg.SaveTo(file));
  std::ifstream f(file, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
  ASSERT_EQ(bytes.size(), 704u * 480u * 3u + 54u);
  std::vector<uint8_t> out(bytes.size());
  EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), bytes.data(), bytes.size(), nullptr), 0);

  dlg.dateBox()->setChecked(false);
  dlg.markBox()->setChecked(false);
  EXPECT_EQ(dlg.working().bgr, clean);
  dlg.dateBox()->setChecked(true);
  dlg.hide();
  EXPECT_TRUE(dlg.working().bgr.empty());
  EXPECT_FALSE(dlg.dateBox()->isChecked());
}

// Prints a grey picture of `w` x `h` with the lines of camera 1 titled
// `title` into the A4 PDF `pdf`, without margins.
PrintOutcome PrintGreyToPdf(const fs::path& pdf, int w, int h, const std::string& title) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  const auto pic = Flat(w, h, 128, 128, 128);
  return PrintStill(printer, MakeStillCopy(pic.data(), w, h), PrintLines(0, kTime, 0, title));
}

// The first page of a PDF as a 72-dpi 8-bit grey raster, made by pdftoppm
// in `dir`; empty when none came.
struct Raster {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  int at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};
Raster PageRaster(const fs::path& pdf, const fs::path& dir) {
  Raster r;
  if (std::system(("pdftoppm -r 72 -gray -f 1 -l 1 '" + pdf.string() + "' '" + (dir / "page").string() + "'")
                      .c_str()) != 0)
    return r;
  fs::path pgm;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".pgm") pgm = e.path();
  std::ifstream f(pgm, std::ios::binary);
  std::string magic;
  int max = 0;
  f >> magic >> r.w >> r.h >> max;
  f.get();
  r.px.resize(size_t(r.w) * size_t(r.h));
  f.read(reinterpret_cast<char*>(r.px.data()), std::streamsize(r.px.size()));
  f.close();
  fs::remove(pgm);
  return r;
}

// Where the printed picture lies in a page raster: rows and columns mostly
// of its grey; the text lines' few grey pixels do not count.
struct Box {
  int top = -1, bottom = -1, left = -1, right = -1, width = 0, height = 0;
};
Box PictureBox(const Raster& page, int lo, int hi) {
  const int w = page.w, h = page.h;
  std::vector<int> rows(static_cast<size_t>(h)), columns(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (const int v = page.at(x, y); v >= lo && v <= hi) ++rows[size_t(y)], ++columns[size_t(x)];
  Box b{-1, -1, -1, -1, w, h};
  for (int y = 0; y < h; ++y)
    if (rows[size_t(y)] > 100) {
      if (b.top < 0) b.top = y;
      b.bottom = y;
    }
  for (int x = 0; x < w; ++x)
    if (columns[size_t(x)] > 100) {
      if (b.left < 0) b.left = x;
      b.right = x;
    }
  return b;
}

TEST(StillPrintPdf, PictureIsFourByThreeInchesWithItsTopAThirdDown) {
  if (!HaveTool("pdfimages") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
  TempDir dir;
  for (auto [w, h] : {std::pair{704, 480}, std::pair{352, 240}}) {
    const fs::path pdf = dir.path / "still.pdf";
    ASSERT_EQ(PrintGreyToPdf(pdf, w, h, "Lobby"), kPrinted);

    // pdfimages: one picture, its ppi giving 4 x 3 inches.
    const std::string list = ToolOutput("pdfimages -list '" + pdf.string() + "' | tail -n +3");
    int page = 0, num = 0, iw = 0, ih = 0, xppi = 0, yppi = 0;
    char type[16], color[16], enc[16], interp[16];
    int comp = 0, bpc = 0, object = 0, gen = 0;
    ASSERT_EQ(std::sscanf(list.c_str(), "%d %d %15s %d %d %15s %d %d %15s %15s %d %d %d %d", &page, &num, type, &iw,
                          &ih, color, &comp, &bpc, enc, interp, &object, &gen, &xppi, &yppi),
              14)
        << list;
    EXPECT_EQ(iw, w);
    EXPECT_EQ(ih, h);
    EXPECT_EQ(xppi, w / 4);
    EXPECT_EQ(yppi, h / 3);

    // A 72-dpi raster of the page (A4: 595 x 842): the picture is the dark box.
    const Raster raster = PageRaster(pdf, dir.path);
    ASSERT_FALSE(raster.px.empty());
    const Box box = PictureBox(raster, 100, 160);
    EXPECT_NEAR(box.top, box.height / 3, 2);
    EXPECT_NEAR(box.bottom - box.top + 1, 3 * 72, 2);
    EXPECT_NEAR(box.right - box.left + 1, 4 * 72, 2);
    EXPECT_NEAR(box.left, (box.width - 4 * 72) / 2, 2);
    // The text lines are under the picture.
    EXPECT_NE(ToolOutput("pdftotext '" + pdf.string() + "' - 2>/dev/null").find("Install Position : Lobby"),
              std::string::npos);
  }
}

// A camera title as long as a frame's head holds: the whole line is on the
// page, wrapped under the picture, none of it past the page's edges.
TEST(StillPrintPdf, ALongTitleIsPrintedWholeOnThePage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
  TempDir dir;
  std::string title;
  while (title.size() < 119) title += "North gate loading ramp ";
  title.resize(101);
  title += "XXXXXXXXXXXXXXXXXX";  // a word longer than it fits anywhere else
  ASSERT_EQ(title.size(), 119u);
  const fs::path pdf = dir.path / "title.pdf";
  ASSERT_EQ(PrintGreyToPdf(pdf, 352, 240, title), kPrinted);

  // Every character of the line, in order, whatever the wraps.
  std::string text;
  for (char ch : ToolOutput("pdftotext '" + pdf.string() + "' - 2>/dev/null"))
    if (!std::isspace(static_cast<unsigned char>(ch))) text += ch;
  std::string whole;
  for (char ch : "Install Position : " + title)
    if (!std::isspace(static_cast<unsigned char>(ch))) whole += ch;
  EXPECT_NE(text.find(whole), std::string::npos) << text;

  // On a 72-dpi raster of the page no ink under the picture comes nearer
  // either edge than half an inch, and the line takes more than one row of
  // text.
  const Raster raster = PageRaster(pdf, dir.path);
  ASSERT_FALSE(raster.px.empty());
  const Box box = PictureBox(raster, 100, 160);
  const int w = raster.w, h = raster.h;
  int inkTop = -1, inkBottom = -1, inkLeft = w, inkRight = -1;
  for (int y = box.bottom + 2; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (raster.at(x, y) > 100) continue;
      if (inkTop < 0) inkTop = y;
      inkBottom = y;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
    }
  }
  ASSERT_GE(inkTop, 0);
  EXPECT_GE(inkLeft, 36);
  EXPECT_LT(inkRight, w - 36);
  const int fontHeight = 72 * 20 / 70;
  EXPECT_GT(inkBottom - inkTop, 4 * fontHeight);  // four lines and the wraps
  EXPECT_LT(inkBottom, h);
}

}  // namespace
}  // namespace dvr::search
