// The skin resource and the language codes that name it.
#include <gtest/gtest.h>

#include "bmp/bmp_file.h"
#include "util/screen_place.h"
#include "viewer/skin_resource.h"
#include "viewer/skin_table.h"

namespace dvr::client {
namespace {

TEST(LanguageCode, ByIdentifier) {
  struct Case {
    uint16_t id;
    const char* code;
  } cases[] = {{1028, "CHN"}, {2052, "CHN"}, {1029, "CZE"}, {1042, "KOR"}, {1041, "JPN"}, {1046, "POR"},
               {1038, "HUN"}, {0x0409, "ENG"}, {0x0407, "ENG"}, {0, "ENG"}, {0xFFFF, "ENG"}};
  for (const auto& c : cases) EXPECT_EQ(LanguageCodeForId(c.id), c.code) << c.id;
  EXPECT_EQ(SkinResourceFileName(13), "PClientRes_CZE.res");
  EXPECT_EQ(SkinResourceFileName(7), "PClientRes_TWN.res");
  EXPECT_EQ(SkinResourceFileName(99), "PClientRes_ENG.res");
}

// The main window covers a 1024 x 768 screen, the left of two side by side,
// and stays on a portrait screen instead of dividing by zero.
TEST(MainWindowPlace, Centring) {
  struct Case {
    int cx, cy;
    ScreenRect want;
  } cases[] = {{1024, 768, {0, 0, 1024, 768}}, {2048, 768, {0, 0, 1024, 768}}, {768, 1024, {-128, 128, 1024, 768}}};
  for (const auto& c : cases) EXPECT_EQ(CentredRect(c.cx, c.cy, 1024, 768), c.want) << c.cx << "x" << c.cy;
}

std::vector<uint8_t> SolidBmp(int w, int h, uint32_t argb) {
  bmp::BmpImage img{w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), argb)};
  return bmp::EncodeBmp24(img);
}

SkinResourceContent Sample() {
  SkinResourceContent c;
  c.rows[2] = {702, 946, 742, 72, 24};
  c.rows[63] = {763, 10, 20, 30, 40};
  c.screens[0] = SolidBmp(8, 6, 0xFF102030);
  c.bitmaps[702] = SolidBmp(288, 24, 0xFFFF00FF);
  return c;
}

TEST(SkinResource, OffersTheFiveCalls) {
  CSkinResource res;
  ASSERT_TRUE(CSkinResource::Parse(BuildSkinResource(Sample()), &res));
  SkinTableRow row;
  ASSERT_TRUE(res.GetSkinTable(2, &row));
  EXPECT_EQ(row.bitmapId, 702);
  EXPECT_EQ(row.x, 946);
  EXPECT_EQ(row.height, 24);
  ASSERT_TRUE(res.GetSkinTable(63, &row));
  EXPECT_EQ(row.y, 20);
  EXPECT_FALSE(res.GetSkinTable(64, &row));
  EXPECT_EQ(row.bitmapId, 0);

  const int h = res.CreateBaseScreen(0);
  ASSERT_NE(h, kNoBaseScreen);
  const bmp::BmpImage* screen = res.DrawBaseScreen(h);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width, 8);
  EXPECT_EQ(screen->at(3, 3), 0xFF102030u);
  EXPECT_EQ(res.CreateBaseScreen(1), kNoBaseScreen);
  EXPECT_EQ(res.CreateBaseScreen(6), kNoBaseScreen);
  EXPECT_EQ(res.DrawBaseScreen(kNoBaseScreen), nullptr);

  const CSkinResource* module = res.GetResDllInstanceHandle();
  EXPECT_EQ(module->LoadBitmap(702).width, 288);
  Status why;
  EXPECT_TRUE(module->LoadBitmap(703, &why).empty());
  EXPECT_FALSE(why.ok());
}

TEST(SkinResource, RefusesBrokenFiles) {
  const std::vector<uint8_t> good = BuildSkinResource(Sample());
  CSkinResource res;
  // Cut anywhere inside the tables or the pictures.
  for (size_t cut : {size_t{3}, size_t{19}, size_t{100}, size_t{20 + 64 * 20 + 10}, good.size() - 1}) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_FALSE(CSkinResource::Parse(bytes, &res)) << cut;
  }
  std::vector<uint8_t> bad = good;
  bad[0] = 'X';
  EXPECT_FALSE(CSkinResource::Parse(bad, &res));
  bad = good;
  bad[16] = 0xFF;  // bitmap count
  bad[17] = 0xFF;
  EXPECT_FALSE(CSkinResource::Parse(bad, &res));
  // A bitmap entry whose offset points past the end.
  bad = good;
  const size_t entry = 20 + 64 * 20 + 6 * 8;
  bad[entry + 4] = bad[entry + 5] = bad[entry + 6] = bad[entry + 7] = 0xFF;
  EXPECT_FALSE(CSkinResource::Parse(bad, &res));
  // A base screen that is not a bitmap: the screen is missing, the rest works.
  SkinResourceContent c = Sample();
  c.screens[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  ASSERT_TRUE(CSkinResource::Parse(BuildSkinResource(c), &res));
  EXPECT_EQ(res.CreateBaseScreen(0), kNoBaseScreen);
  EXPECT_EQ(res.LoadBitmap(702).height, 24);
}

}  // namespace
}  // namespace dvr::client
