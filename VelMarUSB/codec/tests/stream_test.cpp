// The transcoding stream's own rules: stream modes and regions, decode and
// write levels, size lists with placeholders, the output bound, the text,
// pictures fed piecewise, and pictures that break the sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "test_streams.h"

namespace dvr::usb::test {
namespace {

// Drives the transcoding stream through its public calls and checks return codes, size lists,
// output bytes and decoded images. Small flat pictures come from a RawBuilder and go through a
// BoxPath, which has already started both the sequence and the pictures. The tests of
// synchronising and feeding create the stream themselves and go through SetFlags, StartSequence,
// StartPictures and TranscodePicture on their own. A stream carries its levels, reference pictures
// and last picture number from call to call, so the order of cases and pictures within a test
// matters.
const int kFlat[6] = {100, 110, 120, 130, 90, 150};

// A tiny picture (2 x 1 macroblocks) of `type`, every macroblock intra in I
// pictures and forward-predicted otherwise.
Bytes TinyPicture(RawBuilder& b, int type, double number) {
  b.Begin(type, number);
  // Two macroblocks fill the 2 x 1 picture; a builder of another size would need widthMb *
  // heightMb of them.
  for (int i = 0; i < 2; ++i) {
    if (type == kPictureI) b.Intra(4, kFlat);
    else b.Predicted(4, 0, 0);
  }
  return b.Finish();
}

// Regions go in as pixels and come out as inclusive macroblock indexes: x 32 with width 64 gives
// 32 / 16 = 2 up to (32 + 64) / 16 - 1 = 5. A region that is tiny or lies outside still covers two
// macroblocks each way, so x 400 with width 1 becomes 20 to 21 in a picture 22 macroblocks wide.
TEST(StreamMode, ModesSelectFilterLevelsAndRegionsClampToThePicture) {
  RawBuilder b(22, 15);
  BoxPath path(b.Descriptor(), kFormatMpeg4);
  ASSERT_NE(path.stream, nullptr);
  struct Case {
    StreamModeRecord record;
    PostFilterRegion expected;
  } cases[] = {
      {{0, 0, 0, 4096, 4096}, {0, 0, 0, 21, 0, 14}},
      {{1, 0, 0, 8, 8}, {1, 0, 0, 1, 0, 1}},
      {{5, 400, 300, 1, 1}, {2, 2, 20, 21, 13, 14}},
      {{9, -50, -50, 10, 10}, {3, 3, 0, 1, 0, 1}},
      {{7, 32, 16, 64, 48}, {3, 1, 2, 5, 1, 3}},
      {{42, 0, 0, 352, 240}, {3, 1, 0, 21, 0, 14}},  // an unknown mode keeps the levels
  };
  // One stream takes the cases in order. The last one depends on this: mode 42 is expected to show
  // levels 3 and 1 because mode 7 set them just before.
  for (const Case& c : cases) {
    path.stream->SetStreamMode(255, 255, &c.record);
    const PostFilterRegion r = path.stream->Region();
    EXPECT_EQ(r.levelA, c.expected.levelA) << c.record.mode;
    EXPECT_EQ(r.levelB, c.expected.levelB) << c.record.mode;
    EXPECT_EQ(r.x0, c.expected.x0) << c.record.mode;
    EXPECT_EQ(r.x1, c.expected.x1) << c.record.mode;
    EXPECT_EQ(r.y0, c.expected.y0) << c.record.mode;
    EXPECT_EQ(r.y1, c.expected.y1) << c.record.mode;
  }
  path.stream->SetStreamMode(255, 255, nullptr);  // no record: mode 0 over the whole picture
  EXPECT_EQ(path.stream->Region().levelA, 0);
  EXPECT_EQ(path.stream->Region().x1, 21);
}

TEST(StreamMode, BacklogLowersTheDecodeLevel) {
  const int thresholds[4] = {10, 20, 30, 40};
  struct Case {
    int level, last, queued, type, expected;
  } cases[] = {{3, 3, 5, kPictureI, 3}, {3, 3, 11, kPictureP, 2}, {3, 1, 11, kPictureP, 1},
               {3, 1, 11, kPictureI, 2}, {2, 2, 41, kPictureI, 0}, {3, 3, 35, kPictureB, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(BacklogLevel(c.level, c.last, c.queued, thresholds, c.type), c.expected) << c.queued;
}

// The two levels work independently, and the result code follows decoding, not writing: a B
// picture at decode level 2 returns kStreamNothing although its output is written. Display number
// 0 also returns kStreamNothing, even though that picture is both decoded and written.
TEST(StreamLevels, DecodeAndWriteLevelsPickPictureTypes) {
  struct Case {
    int decodeLevel, writeLevel, type;
    double number;
    std::int32_t result;
    bool decoded, written;
  } cases[] = {
      {2, 3, kPictureI, 1, kStreamProduced, true, true},
      {2, 3, kPictureP, 2, kStreamProduced, true, true},
      {2, 3, kPictureB, 3, kStreamNothing, false, true},
      {0, 3, kPictureI, 4, kStreamNothing, false, true},
      {3, 1, kPictureP, 5, kStreamProduced, true, false},
      {3, 3, kPictureI, 0, kStreamNothing, true, true},  // display number 0 reports nothing
  };
  for (const Case& c : cases) {
    RawBuilder b(2, 1);
    BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
    path.stream->SetStreamMode(c.decodeLevel, c.writeLevel, nullptr);
    // Two macroblocks are 32 pixels, so a row is 64 bytes at two bytes a pixel, and there are 16
    // rows. The 0xEE fill shows afterwards whether the decoder touched the image.
    Bytes image(64 * 16, 0xEE), out;
    if (c.type != kPictureI) path.Transcode(TinyPicture(b, kPictureI, 0), &out, nullptr);
    EXPECT_EQ(path.Transcode(TinyPicture(b, c.type, c.number), &out, &image), c.result) << c.number;
    EXPECT_EQ(image[1] != 0xEE, c.decoded) << c.number;
    EXPECT_EQ(!out.empty(), c.written) << c.number;
  }
}

// sizes[0] counts the entries behind it, sizes[1] is the picture's own byte count, and the
// placeholders follow. Going from number 1 to 4 skips 2 and 3, which gives two placeholders: size
// 0 at write level 3, 7 bytes each at level 4. Going from 1 to 9 skips seven numbers; with the
// count and the picture that needs 9 entries, and as 4 are offered, no placeholder is written at
// all, not even the two that would fit.
TEST(StreamSizes, SkippedNumbersGetPlaceholders) {
  struct Case {
    int writeLevel;
    std::uint32_t sizeEntries;
    double second;
    std::vector<std::uint32_t> placeholders;
  } cases[] = {{3, 8, 4, {0, 0}}, {4, 8, 4, {7, 7}}, {4, 8, 2, {}}, {4, 4, 9, {}}};
  for (const Case& c : cases) {
    RawBuilder b(2, 1);
    BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
    path.stream->SetStreamMode(255, c.writeLevel, nullptr);
    Bytes out(4096);
    PictureIo io;
    std::uint32_t sizes[8] = {};
    io.output = out.data();
    io.outputCapacity = 4096;
    io.sizes = sizes;
    io.sizeEntries = c.sizeEntries;
    const Bytes first = TinyPicture(b, kPictureI, 1);
    io.input = first.data();
    io.inputLength = static_cast<std::uint32_t>(first.size());
    path.stream->TranscodePicture(io);
    EXPECT_EQ(sizes[0], 1u);
    const Bytes second = TinyPicture(b, kPictureP, c.second);
    io.input = second.data();
    io.inputLength = static_cast<std::uint32_t>(second.size());
    path.stream->TranscodePicture(io);
    ASSERT_EQ(sizes[0], 1 + c.placeholders.size()) << c.second;
    EXPECT_GT(sizes[1], 0u);
    for (std::size_t i = 0; i < c.placeholders.size(); ++i) EXPECT_EQ(sizes[2 + i], c.placeholders[i]);
    if (c.writeLevel == 4 && !c.placeholders.empty()) {
      // Two not-coded pictures behind the picture, numbers 2 and 3.
      const std::uint8_t* p = out.data() + sizes[1];
      EXPECT_EQ(std::memcmp(p, "\0\0\1\xB6", 4), 0);
      // In MPEG-4 the two bits behind the picture start code are the coding type; 3 is neither I
      // (0), P (1) nor B (2).
      EXPECT_EQ(p[4] >> 6, 3);
      EXPECT_EQ(std::memcmp(p + 7, "\0\0\1\xB6", 4), 0);
    }
  }
}

TEST(StreamOutput, APictureThatDoesNotFitIsDroppedWholeAndCounted) {
  RawBuilder b(2, 1);
  BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
  Bytes out;
  // The picture still decodes; only its output is dropped.
  EXPECT_EQ(path.Transcode(TinyPicture(b, kPictureI, 1), &out, nullptr, 10), kStreamProduced);
  // The dropped picture keeps its entry in the list with size 0, so the caller can still match
  // entries to pictures.
  EXPECT_EQ(path.lastSizes[0], 1u);
  EXPECT_EQ(path.lastSizes[1], 0u);
  EXPECT_EQ(path.stream->TooLargePictures(), 1u);
  EXPECT_EQ(path.stream->LastDrop(), PictureDrop::kTooLarge);
  path.Transcode(TinyPicture(b, kPictureP, 2), &out, nullptr, 4096);
  EXPECT_GT(out.size(), 0u);
  EXPECT_EQ(path.stream->LastDrop(), PictureDrop::kNone);
}

TEST(StreamText, KeepsAtMost127Characters) {
  RawBuilder b(2, 1);
  BoxPath path(b.Descriptor(), kFormatMpeg4, 1);  // second headers before I pictures
  const std::string long200(200, 'a');
  path.stream->SetText(long200.c_str());
  // 127 characters and the closing zero.
  char back[128];
  path.stream->GetText(back);
  EXPECT_EQ(std::string(back), std::string(127, 'a'));
  Bytes out;
  path.Transcode(TinyPicture(b, kPictureI, 1), &out, nullptr);
  // Guards the reads at 11 and 140 below. The two marks enclose 128 bytes, one more than the 127
  // characters kept.
  ASSERT_GT(out.size(), 11u + 129);
  EXPECT_EQ(out[11], 0xF1);
  EXPECT_EQ(out[11 + 129], 0xF0);
  path.stream->SetText(nullptr);
  path.stream->GetText(back);
  EXPECT_EQ(back[0], 0);
}

TEST(StreamSequence, StartWritesTheLayerHeaderUnlessSuppressed) {
  RawBuilder b(22, 15);
  const Bytes descriptor = b.Descriptor();
  for (const std::uint32_t flags : {0u, 1u}) {
    CGo7007Stream* s = nullptr;
    CGo7007Stream::CreateStream(&s, 68, 4, 0, nullptr);
    ASSERT_NE(s, nullptr);
    s->SetFlags(flags);
    Bytes header(256);
    std::uint32_t bytes = 99, offset = 0;
    FormatBlock format{};
    // Junk in front of the descriptor: synchronisation finds it.
    Bytes input = {1, 2, 3};
    input.insert(input.end(), descriptor.begin(), descriptor.end());
    EXPECT_EQ(s->StartSequence(&format, &bytes, header.data(), 256, &offset, input.data(),
                               static_cast<std::uint32_t>(input.size())),
              0u);
    EXPECT_EQ(bytes, flags ? 0u : 21u);
    // The offset counts from the start of the input, junk included: 24 is 21 bytes past the
    // descriptor's first byte at 3.
    EXPECT_EQ(offset, 24u);
    EXPECT_EQ(format.widthMb, 22);
    EXPECT_EQ(format.code, 68);
    CGo7007Stream::DestroyStream(s);
  }
  // Without a header anywhere: 5, and pictures are refused until one comes.
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, 68, 4, 0, nullptr);
  const Bytes junk(100, 0x11);
  EXPECT_EQ(s->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, junk.data(), 100), 5u);
  EXPECT_EQ(s->StartPictures(2, 2, 3, nullptr, nullptr, 0, nullptr, -1), 4u);
  PictureIo io;
  io.input = junk.data();
  io.inputLength = 100;
  EXPECT_EQ(s->TranscodePicture(io), kStreamNotSynchronised);
  CGo7007Stream::DestroyStream(s);
}

TEST(StreamSequence, APictureMayNotChangeItsSequence) {
  RawBuilder b(2, 1), wider(3, 1), otherCode(2, 1, kFormatMpeg1);
  BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
  Bytes image(64 * 16, 0xEE), out;
  const Bytes intra = TinyPicture(b, kPictureI, 1);
  ASSERT_EQ(path.Transcode(intra, &out, &image), kStreamProduced);
  const Bytes good = image;
  // Each round puts a foreign descriptor before a valid picture of this sequence, first with
  // another width, then with another format code. The whole picture must be refused and the
  // stream's own format left as it was.
  for (RawBuilder* other : {&wider, &otherCode}) {
    Bytes picture = other->Descriptor();
    const Bytes body = TinyPicture(b, kPictureI, 2);
    picture.insert(picture.end(), body.begin(), body.end());
    EXPECT_EQ(path.Transcode(picture, &out, &image), kStreamDamaged);
    EXPECT_EQ(path.stream->Format().widthMb, 2);
    EXPECT_EQ(path.stream->Format().code, 68);
  }
  EXPECT_EQ(path.stream->DamagedPictures(), 2u);
  // The references stay: a P picture repeats the good I picture, its DC
  // levels read as the sequence's own format code.
  EXPECT_EQ(path.Transcode(TinyPicture(b, kPictureP, 3), &out, &image), kStreamProduced);
  EXPECT_EQ(image, good);
  EXPECT_EQ(path.Transcode(intra, &out, &image), kStreamProduced);
  EXPECT_EQ(image, good);
  // A second header of the same sequence is fine.
  Bytes same = b.Descriptor();
  same.insert(same.end(), intra.begin(), intra.end());
  EXPECT_EQ(path.Transcode(same, &out, &image), kStreamProduced);
}

// Both ways must give identical bytes, so the flags and the write level match those of the
// BoxPath. The decode level is 0 here and 2 there, which must not show in the output.
TEST(StreamFeed, PicturesFedInPiecesTranscodeAsWhenGivenWhole) {
  const CodedPictures coded = CodeCameraPictures(176, 144, 12);
  ASSERT_EQ(coded.pictures.size(), 12u);
  // Reference: each picture given directly.
  BoxPath direct(coded.descriptor, kFormatMpeg4, 3);
  std::vector<Bytes> expected;
  for (const Bytes& p : coded.pictures) {
    Bytes out;
    direct.Transcode(p, &out, nullptr);
    expected.push_back(out);
  }
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, 68, 4, 0, nullptr);
  s->SetFlags(3);
  Bytes all = coded.descriptor;
  for (const Bytes& p : coded.pictures) all.insert(all.end(), p.begin(), p.end());
  // The fixed seed makes the pieces, 1 to 3000 bytes long, the same on each run. They cut through
  // headers and start codes at arbitrary places.
  std::mt19937 rng(5);
  std::size_t fed = 0, taken = 0;
  bool started = false;
  Bytes out(307200);
  std::uint32_t sizes[4];
  while (taken < coded.pictures.size() - 1) {  // the last picture waits for one behind it
    if (fed < all.size()) {
      const std::size_t n = std::min<std::size_t>(all.size() - fed, 1 + rng() % 3000);
      ASSERT_EQ(s->Feed(all.data() + fed, static_cast<std::uint32_t>(n)), 0);
      fed += n;
    } else if (!started) {
      FAIL() << "never synchronised";
    }
    // The sequence can start once enough has been fed to find the descriptor. StartSequence then
    // gets no input of its own and uses what is queued.
    if (!started && s->Synchronised()) {
      ASSERT_EQ(s->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0), 0u);
      ASSERT_EQ(s->StartPictures(0, 0, 3, nullptr, nullptr, 0, nullptr, -1), 0u);
      started = true;
    }
    if (!started) continue;
    // No input is set, so the stream takes the picture from its queue.
    PictureIo io;
    io.output = out.data();
    io.outputCapacity = 307200;
    io.sizes = sizes;
    io.sizeEntries = 4;
    std::int32_t r;
    // One piece may complete several pictures or none, so the queue is drained until
    // kStreamRefused says that no complete picture is left.
    while ((r = s->TranscodePicture(io)) != kStreamRefused) {
      ASSERT_EQ(sizes[0], 1u) << taken << " result " << r;
      EXPECT_EQ(Bytes(out.begin(), out.begin() + sizes[1]), expected[taken]) << taken;
      ++taken;
    }
    // Without this the loop would spin forever if a picture were missing, since nothing more can
    // arrive.
    if (fed == all.size()) break;
  }
  EXPECT_EQ(taken, coded.pictures.size() - 1);
  std::uint32_t queued = 9;
  EXPECT_GT(s->GetFillLevel(&queued), 0.0);
  // The last picture is still queued, because its end shows only when another one follows.
  EXPECT_EQ(queued, 1u);
  // One byte more than 128 KiB (131072) in a single call is refused.
  EXPECT_EQ(s->Feed(all.data(), 131073), kStreamRefused);
  EXPECT_EQ(s->Feed(nullptr, 0), 0);  // starts over
  EXPECT_FALSE(s->Synchronised());
  CGo7007Stream::DestroyStream(s);
}

}  // namespace
}  // namespace dvr::usb::test
