// Every writer of a standard syntax with B pictures against its own reader,
// record for record: I, P and B pictures with every macroblock kind the
// syntax carries (intra, forward, backward, interpolated, direct, four
// vectors, skipped), MPEG-4 in standard and compact signalling, picture
// numbers through group headers and second boundaries, and the not-coded
// placeholders. What a syntax cannot carry comes back as its reader gives
// it (a direct macroblock without coefficients is MPEG-4's skipped one).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "test_streams.h"
#include "testing/tool_output.h"

namespace dvr::usb::test {
namespace round_trip {

constexpr int kWidthMb = 5, kHeightMb = 3, kQuantiser = 6;

// One picture: its type, number and one character per macroblock:
// I intra; F forward, B backward, X interpolated, D direct, 4 four vectors
// (each with coefficients); f, b, d the same without coefficients and
// vector (skipped where the syntax skips them). Type 3 has no macroblocks.
struct Picture {
  int type;
  double number;
  std::string kinds;
};

// A stream: the syntax, its signalling and its pictures in stream order;
// `read` gives the flags each kind reads back with.
struct Syntax {
  const char* name;
  int code;
  std::uint8_t mpeg4Flag;
  std::vector<Picture> pictures;
  int (*read)(char kind, int pictureType);
};

int Mpeg12Flags(char kind, int /*type*/) {
  switch (kind) {
    case 'I': return kMbIntra;
    case 'F': return kMbForward | kMbPattern;
    case 'f': return kMbForward;
    case 'B': return kMbBackward | kMbPattern;
    case 'b': return kMbBackward;
    default: return kMbForward | kMbBackward | kMbPattern;  // X
  }
}

int Mpeg4Flags(char kind, int /*type*/) {
  switch (kind) {
    case 'I': return kMbIntra;
    case 'F': case 'f': case 'd': return kMbForward;  // a direct one without coefficients is skipped
    case 'B': case 'b': return kMbBackward;
    case 'X': return kMbForward | kMbBackward;
    case 'D': return kMbDirect;
    default: return kMbForward | kMbFourVectors;  // 4
  }
}

// Compact signalling names one direction per B macroblock: an interpolated
// one reads back as forward.
int CompactFlags(char kind, int type) { return kind == 'X' ? kMbForward : Mpeg4Flags(kind, type); }

const char* const kIntra = "IIIIIIIIIIIIIII";

std::vector<Syntax> Syntaxes() {
  // Stream order I1 P4 B2 B3 P7 ... with numbers across the first second at
  // 29.97 pictures a second (MPEG-4 times picture n at n x 1001 / 30000 s).
  const std::vector<Picture> mpeg12 = {
      {kPictureI, 28, kIntra},
      {kPictureP, 31, "IFfFFfFIFFFfFFF"},
      {kPictureB, 29, "BbbbXFFXbBbbbFB"},
      {kPictureB, 30, "FXBbbbXFfBXFFbb"},
      {kPictureP, 34, "FFFfIFFFFFfffFI"},
      {kPictureB, 32, "XBFFbbbXXFBbbbF"},
  };
  const std::vector<Picture> mpeg4 = {
      {kPictureI, 28, kIntra},
      {kPictureP, 31, "IF4fF4fIFFf4FFF"},
      {kPictureB, 29, "BbFXDdBXfDFdBbX"},
      {kPictureB, 30, "FXBbDdXFfBXDFbd"},
      {kPictureNotCoded, 33, ""},
      {kPictureP, 34, "4FFfIF4FFFfffFI"},
      {kPictureB, 32, "XBFFbdbXDFBbdbF"},
      {kPictureI, 1000, kIntra},
      {kPictureNotCoded, 1001, ""},
  };
  const std::vector<Picture> compact = {
      {kPictureI, 28, kIntra},
      {kPictureP, 31, "IF4fF4fIFFf4FFF"},
      {kPictureB, 29, "BbFXIfBXfIFbBbX"},
      {kPictureB, 30, "FXBbIfXFfBXIFbb"},
      {kPictureNotCoded, 33, ""},
      {kPictureP, 34, "4FFfIF4FFFfffFI"},
      {kPictureB, 32, "XBFFbfbXIFBbfbF"},
  };
  return {{"MPEG-1", kFormatMpeg1, 0, mpeg12, Mpeg12Flags},
          {"MPEG-2", kFormatMpeg2, 0, mpeg12, Mpeg12Flags},
          {"MPEG-4", kFormatMpeg4, 0, mpeg4, Mpeg4Flags},
          {"MPEG-4 compact", kFormatMpeg4, 1, compact, CompactFlags}};
}

bool Coded(char kind) { return kind == 'I' || kind == 'F' || kind == 'B' || kind == 'X' || kind == 'D' || kind == '4'; }

// The record and coefficients the writer gets for macroblock `i` of kind
// `kind`: vectors and levels vary with the position; some levels need the
// syntaxes' escapes.
MacroblockRecord Source(const Syntax& s, char kind, int i, CoefficientRecord* c) {
  MacroblockRecord r{};
  r.column = i % kWidthMb;
  r.row = i / kWidthMb;
  r.quantiser = kQuantiser;
  const bool mpeg4 = s.code == kFormatMpeg4;
  switch (kind) {
    case 'I': r.flags = kMbIntra; break;
    case 'F': case 'f': r.flags = kMbForward; break;
    case 'B': case 'b': r.flags = kMbBackward; break;
    case 'X': r.flags = kMbForward | kMbBackward; break;
    case 'D': case 'd': r.flags = kMbDirect; break;
    default: r.flags = kMbForward | kMbFourVectors; break;
  }
  *c = CoefficientRecord{};
  if (kind == 'I') {
    for (int b = 0; b < 6; ++b) r.dc[b] = mpeg4 ? 20 + (i * 7 + b * 13) % 90 : 60 + (i * 11 + b * 17) % 140;
  }
  if (Coded(kind) && kind != 'I' && kind != 'D') {
    for (int b = 0; b < 4; ++b) {
      const int k = kind == '4' ? b : 0;
      r.mvx[b] = ((i * 13 + k * 7) % 41) - 20;
      r.mvy[b] = ((i * 5 + k * 11) % 23) - 11;
    }
  }
  if (!Coded(kind)) return r;
  // Coefficients in blocks 0, 3 and 5 (and 1, 4 for intra): short codes, a
  // long run, and levels past every table.
  const int blocks[] = {0, 3, 5, 1, 4};
  for (int k = 0; k < (kind == 'I' ? 5 : 3); ++k) {
    const int b = blocks[k];
    const std::int32_t levels[] = {1 + i % 3, -2, 14 + i, -(40 + 3 * i), 3};
    const std::uint8_t runs[] = {0, static_cast<std::uint8_t>(i % 4), 1, static_cast<std::uint8_t>(20 + k), 2};
    const int n = 2 + (i + k) % 4;
    for (int j = 0; j < n; ++j) {
      c->position[b][j] = runs[j];
      c->level[b][j] = levels[j];
    }
    c->count[b] = n;
    r.cbp = static_cast<std::uint8_t>(r.cbp | 32 >> b);
  }
  if (!mpeg4 && !(r.flags & kMbIntra)) r.flags |= kMbPattern;
  return r;
}

MacroblockContext Context(const std::vector<MacroblockRecord>& mbs, int i, int widthMb = kWidthMb) {
  const int column = i % widthMb, row = i / widthMb;
  auto at = [&](int c, int r) -> const MacroblockRecord* {
    if (c < 0 || c >= widthMb || r < 0) return nullptr;
    return &mbs[static_cast<std::size_t>(r * widthMb + c)];
  };
  return MacroblockContext{at(column - 1, row - 1), at(column, row - 1), at(column + 1, row - 1), at(column - 1, row)};
}

// A picture as records: what a writer is given.
struct Records {
  int type;
  double number;
  std::vector<MacroblockRecord> mbs;  // raster order; none for type 3
  std::vector<CoefficientRecord> coefficients;
};

// A written stream: the sequence header, each picture (behind the group
// header that goes before an I picture) and the end code.
struct Written {
  Bytes header;
  std::vector<Bytes> pictures;
  Bytes end;
  Bytes All() const {
    Bytes all = Joined(header, pictures);
    all.insert(all.end(), end.begin(), end.end());
    all.resize(all.size() + 32, 0);  // room for the readers' look-ahead
    return all;
  }
};

Written WritePictures(int code, std::uint8_t mpeg4Flag, int widthMb, int heightMb, const std::vector<Records>& pictures,
                      bool bPictures = false) {
  FormatBlock format = UnsetFormatBlock(static_cast<std::uint8_t>(code), mpeg4Flag);
  format.widthMb = widthMb;
  format.heightMb = heightMb;
  format.frameRate = 30000.0 / 1001;
  format.customMatrices = 0;
  format.layout = 0;
  format.codeD = 0;
  format.codeC = 1;
  // The readers' defaults, so the parameter block names nothing more.
  if (code == kFormatMpeg4) {
    format.gopStructure = bPictures ? 3 : 2, format.codeA = 4, format.codeB = 4;
  } else {
    format.gopStructure = 3, format.codeA = 0, format.codeB = 0;
  }
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* w = nullptr;
  CreateBitstreamWriter(&w, &format, &picture, &coefficients, static_cast<std::int8_t>(code));
  Written out;
  if (!w) return out;
  Bytes buffer(1 << 18);
  w->SetOutput(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  std::size_t at = static_cast<std::size_t>(w->WriteSequenceHeader()) / 8;
  out.header.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  auto take = [&](std::int32_t bits) {
    const std::size_t end = static_cast<std::size_t>(bits) / 8;
    Bytes b(buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    return b;
  };
  for (const Records& p : pictures) {
    picture = PictureRecord{};
    picture.type = static_cast<std::uint8_t>(p.type);
    picture.number = p.number;
    picture.quantiser = p.mbs.empty() ? kQuantiser : p.mbs[0].quantiser;
    if (p.type == kPictureI) w->WriteSecondHeader(nullptr);
    if (p.mbs.empty()) w->WritePictureHeader();
    for (std::size_t i = 0; i < p.mbs.size(); ++i) {
      coefficients = p.coefficients[i];
      if (i == 0) w->WritePictureHeader();
      w->WriteMacroblock(Context(p.mbs, static_cast<int>(i), widthMb), p.mbs[i], nullptr);
    }
    out.pictures.push_back(take(w->FinishPicture()));
  }
  out.end = take(w->WriteSequenceEnd());
  EXPECT_FALSE(w->Overflowed());
  w->Release();
  return out;
}

// The syntax's pictures as records, from their kinds.
std::vector<Records> Planned(const Syntax& s) {
  std::vector<Records> out;
  for (const Picture& p : s.pictures) {
    Records r{p.type, p.number, {}, {}};
    for (int i = 0; i < static_cast<int>(p.kinds.size()); ++i) {
      CoefficientRecord c{};
      r.mbs.push_back(Source(s, p.kinds[static_cast<std::size_t>(i)], i, &c));
      r.coefficients.push_back(c);
    }
    out.push_back(std::move(r));
  }
  return out;
}

TEST(RoundTrip, EachWriterReadsBackThroughItsReaderRecordForRecord) {
  for (const Syntax& s : Syntaxes()) {
    SCOPED_TRACE(s.name);
    const Bytes stream = WritePictures(s.code, s.mpeg4Flag, kWidthMb, kHeightMb, Planned(s)).All();
    ASSERT_GT(stream.size(), 32u);
    FormatBlock format = UnsetFormatBlock(static_cast<std::uint8_t>(s.code), kUnsetByte);
    PictureRecord picture{};
    CoefficientRecord coefficients{};
    CBitstreamReader* r = nullptr;
    ASSERT_EQ(CreateBitstreamReader(&r, &format, &picture, &coefficients), kCreateDone);
    struct Releaser {
      CBitstreamReader* r;
      ~Releaser() { r->Release(); }
    } releaser{r};
    r->SetInput(stream.data(), static_cast<std::uint32_t>(stream.size()));
    std::uint32_t bits = 0;
    ASSERT_EQ(r->ParseSequenceHeader(&bits), kParseDone);
    EXPECT_EQ(format.widthMb, kWidthMb);
    EXPECT_EQ(format.heightMb, kHeightMb);
    CoefficientRecord written{};
    std::string anchor;  // the kinds of the last I or P picture
    for (const Picture& p : s.pictures) {
      SCOPED_TRACE("picture " + std::to_string(p.number));
      StreamText text{};
      r->ParseSecondHeader(&bits, &text);
      ASSERT_EQ(r->ParsePictureHeader(&bits), kParseDone);
      EXPECT_EQ(picture.type, p.type);
      EXPECT_EQ(picture.number, p.number);
      if (s.code == kFormatMpeg4) {
        EXPECT_EQ(format.mpeg4Flag, s.mpeg4Flag);
      }
      std::vector<MacroblockRecord> mbs(static_cast<std::size_t>(kWidthMb * kHeightMb));
      for (int i = 0; i < static_cast<int>(p.kinds.size()); ++i) {
        // Standard MPEG-4 sends no B macroblock where the anchor skipped:
        // it reads back as the skipped one.
        const bool dropped = s.code == kFormatMpeg4 && !s.mpeg4Flag && p.type == kPictureB &&
                             anchor[static_cast<std::size_t>(i)] == 'f';
        const char kind = dropped ? 'f' : p.kinds[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string("macroblock ") + std::to_string(i) + " " + p.kinds[static_cast<std::size_t>(i)]);
        const MacroblockRecord in = Source(s, kind, i, &written);
        MacroblockRecord& out = mbs[static_cast<std::size_t>(i)];
        out.column = in.column;
        out.row = in.row;
        r->ParseMacroblock(Context(mbs, i), &out);
        ASSERT_FALSE(r->Damaged());
        EXPECT_EQ(out.flags, s.read(kind, p.type));
        EXPECT_EQ(out.cbp, in.cbp);
        EXPECT_EQ(out.quantiser, kQuantiser);
        for (int b = 0; b < 4; ++b) {
          EXPECT_EQ(out.mvx[b], in.mvx[b]) << "block " << b;
          EXPECT_EQ(out.mvy[b], in.mvy[b]) << "block " << b;
        }
        for (int b = 0; b < 6; ++b) {
          if (in.flags & kMbIntra) {
            EXPECT_EQ(out.dc[b], in.dc[b]) << "block " << b;
          }
          ASSERT_EQ(coefficients.count[b], (in.cbp & (32 >> b)) ? written.count[b] : 0) << "block " << b;
          for (int j = 0; j < coefficients.count[b]; ++j) {
            EXPECT_EQ(coefficients.position[b][j], written.position[b][j]) << "block " << b << " " << j;
            EXPECT_EQ(coefficients.level[b][j], written.level[b][j]) << "block " << b << " " << j;
          }
        }
      }
      r->AlignAndTell(&bits);
      if (p.type == kPictureI || p.type == kPictureP) anchor = p.kinds;
    }
  }
}

// Pictures whose every luma sample is known without any decoder: an I
// picture of flat 8 x 8 blocks of different levels, then P and B pictures
// that copy blocks of their references by whole samples (one or four
// vectors, forward or backward, some skipped, some intra), no coefficients.
// ffmpeg (for the standard syntaxes) and our reader each rebuild the
// written stream; both must give the source back.
constexpr int kSceneWidthMb = 6, kSceneHeightMb = 4, kSceneWidth = kSceneWidthMb * 16, kSceneHeight = kSceneHeightMb * 16;
constexpr int kSceneQuantiser = 4;  // DC scaler 8: a DC level is the block's sample value

using Luma = std::vector<std::uint8_t>;

struct ScenePicture {
  Records records;
  Luma source;
};

int BlockLevel(int bx, int by, int salt) { return 30 + (bx * 53 + by * 97 + bx * by * 31 + salt * 71) % 190; }

// A vector (half samples, whole-sample steps) that keeps macroblock `at` of
// `count` inside the picture.
int Inside(int v, int at, int count) { return std::clamp(v, -32 * at, 32 * (count - 1 - at)); }

MacroblockRecord SceneRecord(int i, int flags) {
  MacroblockRecord r{};
  r.column = i % kSceneWidthMb;
  r.row = i / kSceneWidthMb;
  r.flags = static_cast<std::uint8_t>(flags);
  r.quantiser = kSceneQuantiser;
  return r;
}

// Copies block `b` of macroblock `r` (the whole macroblock for b = -1) from
// `ref` displaced by the record's vector of that block.
void CopyBlock(const Luma& ref, const MacroblockRecord& r, int b, Luma* out) {
  const int size = b < 0 ? 16 : 8, k = b < 0 ? 0 : b;
  const int x0 = r.column * 16 + (b < 0 ? 0 : (b & 1) * 8), y0 = r.row * 16 + (b < 0 ? 0 : (b >> 1) * 8);
  const int dx = r.mvx[k] / 2, dy = r.mvy[k] / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      (*out)[static_cast<std::size_t>((y0 + y) * kSceneWidth + x0 + x)] =
          ref[static_cast<std::size_t>((y0 + y + dy) * kSceneWidth + x0 + x + dx)];
}

ScenePicture IntraScene(double number, int salt) {
  ScenePicture p{{kPictureI, number, {}, {}}, Luma(kSceneWidth * kSceneHeight)};
  for (int i = 0; i < kSceneWidthMb * kSceneHeightMb; ++i) {
    MacroblockRecord r = SceneRecord(i, kMbIntra);
    for (int b = 0; b < 6; ++b) {
      r.dc[b] = b < 4 ? BlockLevel(2 * r.column + (b & 1), 2 * r.row + (b >> 1), salt) : 128;
      if (b < 4) {
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            p.source[static_cast<std::size_t>((r.row * 16 + (b >> 1) * 8 + y) * kSceneWidth + r.column * 16 +
                                              (b & 1) * 8 + x)] = static_cast<std::uint8_t>(r.dc[b]);
      }
    }
    p.records.mbs.push_back(r);
    p.records.coefficients.push_back(CoefficientRecord{});
  }
  return p;
}

// A P picture from `ref`: per macroblock a vector (four on every other one
// where `fourVectors`), every fifth one skipped, every fifth from the fourth
// intra (new levels) where `intra`.
ScenePicture PredictedScene(double number, const ScenePicture& ref, bool fourVectors, bool intra, int seed) {
  const ScenePicture fresh = IntraScene(number, seed);
  ScenePicture p{{kPictureP, number, {}, {}}, Luma(kSceneWidth * kSceneHeight)};
  for (int i = 0; i < kSceneWidthMb * kSceneHeightMb; ++i) {
    MacroblockRecord r = SceneRecord(i, kMbForward);
    const bool skipped = intra && i % 5 == 0, isIntra = intra && i % 5 == 3;
    const bool four = fourVectors && i % 2 == 0 && !skipped;
    if (four) r.flags |= kMbFourVectors;
    if (isIntra) {
      r = fresh.records.mbs[static_cast<std::size_t>(i)];
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const std::size_t at = static_cast<std::size_t>((r.row * 16 + y) * kSceneWidth + r.column * 16 + x);
          p.source[at] = fresh.source[at];
        }
    } else {
      for (int k = 0; k < 4; ++k) {
        const int kk = four ? k : 0;
        r.mvx[k] = skipped ? 0 : Inside(((r.column * 3 + r.row * 5 + kk * 7 + seed) % 9 - 4) * 4, r.column, kSceneWidthMb);
        r.mvy[k] = skipped ? 0 : Inside(((r.column * 5 + r.row * 2 + kk * 3 + seed) % 7 - 3) * 4, r.row, kSceneHeightMb);
      }
      if (four) {
        for (int k = 0; k < 4; ++k) CopyBlock(ref.source, r, k, &p.source);
      } else {
        CopyBlock(ref.source, r, -1, &p.source);
      }
    }
    p.records.mbs.push_back(r);
    p.records.coefficients.push_back(CoefficientRecord{});
  }
  return p;
}

// A B picture between `older` and `newer`: forward and backward copies by
// a vector, and forward copies without one where the newer anchor's
// macroblock was skipped (an area that stands still).
ScenePicture BidirectionalScene(double number, const ScenePicture& older, const ScenePicture& newer, int seed) {
  ScenePicture p{{kPictureB, number, {}, {}}, Luma(kSceneWidth * kSceneHeight)};
  for (int i = 0; i < kSceneWidthMb * kSceneHeightMb; ++i) {
    const MacroblockRecord& anchor = newer.records.mbs[static_cast<std::size_t>(i)];
    const bool still = newer.records.type == kPictureP && !(anchor.flags & kMbIntra) &&
                       !(anchor.flags & kMbFourVectors) && anchor.mvx[0] == 0 && anchor.mvy[0] == 0;
    const bool backward = !still && (i + seed) % 3 == 1;
    MacroblockRecord r = SceneRecord(i, backward ? kMbBackward : kMbForward);
    for (int k = 0; k < 4; ++k) {
      r.mvx[k] = still ? 0 : Inside(((r.column * 7 + r.row * 3 + seed) % 7 - 3) * 4, r.column, kSceneWidthMb);
      r.mvy[k] = still ? 0 : Inside(((r.column + r.row * 5 + seed) % 5 - 2) * 4, r.row, kSceneHeightMb);
    }
    CopyBlock(backward ? newer.source : older.source, r, -1, &p.source);
    p.records.mbs.push_back(r);
    p.records.coefficients.push_back(CoefficientRecord{});
  }
  return p;
}

// Stream order I1 P4 B2 B3 P7 B5 B6.
std::vector<ScenePicture> Scene(bool fourVectors) {
  const ScenePicture i1 = IntraScene(1, 0);
  const ScenePicture p4 = PredictedScene(4, i1, fourVectors, false, 1);
  const ScenePicture p7 = PredictedScene(7, p4, fourVectors, true, 2);
  return {i1,
          p4,
          BidirectionalScene(2, i1, p4, 0),
          BidirectionalScene(3, i1, p4, 1),
          p7,
          BidirectionalScene(5, p4, p7, 2),
          BidirectionalScene(6, p4, p7, 0)};
}

TEST(RoundTrip, FfmpegAndOurReaderRebuildTheSourceOfEverySyntax) {
  struct Case {
    const char* name;
    int code;
    std::uint8_t mpeg4Flag;
    const char* demuxer;  // null: only our reader reads the syntax
  } cases[] = {{"MPEG-1", kFormatMpeg1, 0, "mpegvideo"},
               {"MPEG-2", kFormatMpeg2, 0, "mpegvideo"},
               {"MPEG-4", kFormatMpeg4, 0, "m4v"},
               {"MPEG-4 compact", kFormatMpeg4, 1, nullptr}};
  const bool ffmpeg = dvr::testing::HaveTool("ffmpeg");
  constexpr double kFloor = 50.0;  // the same aim for ffmpeg and our reader
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScenePicture> scene = Scene(c.code == kFormatMpeg4);
    std::vector<Records> records;
    for (const ScenePicture& p : scene) records.push_back(p.records);
    const Written w = WritePictures(c.code, c.mpeg4Flag, kSceneWidthMb, kSceneHeightMb, records, true);
    ASSERT_EQ(w.pictures.size(), scene.size());

    ReadBack back(c.code, w.All(), 3);
    ASSERT_NE(back.stream, nullptr);
    for (std::size_t k = 0; k < scene.size(); ++k) {
      std::int32_t result = 0;
      const Bytes image = back.Decode(w.pictures[k], &result);
      ASSERT_FALSE(image.empty()) << "picture " << scene[k].records.number << " refused: " << result;
      EXPECT_GT(Psnr(UyvyLuma(image), scene[k].source), kFloor) << "ours, picture " << scene[k].records.number;
    }

    if (!c.demuxer || !ffmpeg) continue;
    ScratchDir dir;
    // MPEG-4's end code closes a visual object sequence whose start the
    // writer never sends (pictures go behind the bare layer header, as the
    // box's do): ffmpeg takes it for a damaged picture, so it stays out.
    Bytes file = Joined(w.header, w.pictures);
    if (c.code != kFormatMpeg4) file.insert(file.end(), w.end.begin(), w.end.end());
    WriteFile(dir.File("in.es"), file);
    int status = -1;
    const std::string log = dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f " + std::string(c.demuxer) + " -i " +
                                                         dir.File("in.es") + " -vsync passthrough -f rawvideo -pix_fmt yuv420p " +
                                                         dir.File("out.yuv") + " 2>&1",
                                                     &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    const Bytes theirs = ReadFile(dir.File("out.yuv"));
    const std::size_t luma = static_cast<std::size_t>(kSceneWidth) * kSceneHeight, frame = luma * 3 / 2;
    ASSERT_EQ(theirs.size(), frame * scene.size()) << log;
    // ffmpeg gives the pictures in display order: by number.
    std::vector<const ScenePicture*> shown;
    for (const ScenePicture& p : scene) shown.push_back(&p);
    std::sort(shown.begin(), shown.end(),
              [](const ScenePicture* a, const ScenePicture* b) { return a->records.number < b->records.number; });
    for (std::size_t k = 0; k < shown.size(); ++k) {
      EXPECT_GT(Psnr(theirs.data() + frame * k, shown[k]->source.data(), luma), kFloor)
          << "ffmpeg, picture " << shown[k]->records.number;
    }
  }
}

}  // namespace round_trip
}  // namespace dvr::usb::test
