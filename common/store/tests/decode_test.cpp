// What the store writes is read by an outside tool: the pictures cut out of a
// box by their index entries decode with ffmpeg.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "codec/velmar_codec.h"
#include "store_fixture.h"
#include "testing/tool_output.h"

namespace dvr::testing {
namespace {

// Two bytes a pixel: the colour byte stays at 128, so the picture is grey, while the luma pattern
// slides four pixels left with each t. On row 0, pixel 4 at t = 0 and pixel 0 at t = 1 both hold
// 4.
std::vector<uint8_t> MovingUyvy(int w, int h, int t) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 2];
      px[0] = 128;                                        // U or V
      px[1] = static_cast<uint8_t>(((x + 4 * t) ^ y) & 0xFF);  // Y
    }
  return p;
}

TEST_F(StoreTest, PicturesCutOutByTheirEntriesDecodeWithFfmpeg) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  Prepare({1, 0}, BoxGeometry{4 << 20, 128 + 32 * 64});
  ASSERT_TRUE(Init().ok());
  const int w = 352, h = 240, frames = 12;
  EncoderHandle enc(CreateEncoder(1));
  ASSERT_TRUE(enc->SetOption(15));
  ASSERT_TRUE(enc->Open(w, h, 20, kPictureUyvy, 1));
  std::vector<uint8_t> out(1 << 20);
  for (int t = 0; t < frames; ++t) {
    std::vector<uint8_t> src = MovingUyvy(w, h, t);
    uint32_t size = 0;
    uint8_t key = 0;
    // The stored picture is a view into out, which the next round encodes into again, so the frame
    // is stored before this round ends.
    int token = enc->Encode(src.data(), out.data(), out.size(), &size, &key, 0);
    ASSERT_NE(token, 0);
    FrameToStore f;
    f.camera = 3;
    f.width = w;
    f.height = h;
    f.codecKind = 1;
    f.picture = std::span(out.data(), size);
    clock.Advance(66);
    store.SetFrameTime(clock.LocalTime());
    ASSERT_TRUE(store.StoreFrame(f, key));
    enc->EndEncode(token);
  }
  store.StopStore();

  const BoxListEntry box = MakeBoxListEntry('C', 0);
  std::vector<uint8_t> data = ReadFileBytes(Map(NamesOfBox(box).data));
  std::vector<IdxEntry> entries = Entries(box);
  std::filesystem::path stream = root.path() / "cut.m4v";
  std::ofstream os(stream, std::ios::binary);
  for (int i = 0; i < frames; ++i) {
    const IdxEntry& e = entries[i];
    ASSERT_EQ(e.camera, 3);
    // The entry's offset points at the record's frame header and recordLength counts that header,
    // so both are moved past it. What is left, written end to end, is a bare MPEG-4 stream.
    os.write(reinterpret_cast<const char*>(data.data() + e.offset + kFrameHeaderSize),
             e.recordLength - kFrameHeaderSize);
  }
  os.close();
  // -count_frames makes ffprobe decode the stream, so nb_read_frames below counts decoded
  // pictures, not just packets.
  std::string report = ToolOutput("ffprobe -v error -f m4v -count_frames -show_streams '" + stream.string() + "' 2>&1");
  EXPECT_NE(report.find("codec_name=mpeg4"), std::string::npos) << report;
  EXPECT_NE(report.find("width=352"), std::string::npos) << report;
  EXPECT_NE(report.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << report;
  // The null output decodes and discards; at this log level any text means a decoding error.
  std::string errors = ToolOutput("ffmpeg -v error -f m4v -i '" + stream.string() + "' -f null - 2>&1");
  EXPECT_TRUE(errors.empty()) << errors;
}

}  // namespace
}  // namespace dvr::testing
