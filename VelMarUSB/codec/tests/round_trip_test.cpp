// Every writer of a standard syntax with B pictures against its own reader,
// record for record: I, P and B pictures with every macroblock kind the
// syntax carries (intra, forward, backward, interpolated, direct, four
// vectors, skipped), MPEG-4 in standard and compact signalling, picture
// numbers through group headers and second boundaries, and the not-coded
// placeholders. What a syntax cannot carry comes back as its reader gives
// it (a direct macroblock without coefficients is MPEG-4's skipped one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "test_streams.h"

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

MacroblockContext Context(const std::vector<MacroblockRecord>& mbs, int i) {
  const int column = i % kWidthMb, row = i / kWidthMb;
  auto at = [&](int c, int r) -> const MacroblockRecord* {
    if (c < 0 || c >= kWidthMb || r < 0) return nullptr;
    return &mbs[static_cast<std::size_t>(r * kWidthMb + c)];
  };
  return MacroblockContext{at(column - 1, row - 1), at(column, row - 1), at(column + 1, row - 1), at(column - 1, row)};
}

FormatBlock WriterFormat(const Syntax& s) {
  FormatBlock f = UnsetFormatBlock(static_cast<std::uint8_t>(s.code), s.mpeg4Flag);
  f.widthMb = kWidthMb;
  f.heightMb = kHeightMb;
  f.frameRate = 30000.0 / 1001;
  f.customMatrices = 0;
  f.layout = 0;
  f.codeD = 0;
  f.codeC = 1;
  if (s.code == kFormatMpeg4) {
    f.gopStructure = 2, f.codeA = 4, f.codeB = 4;
  } else {
    f.gopStructure = 3, f.codeA = 0, f.codeB = 0;
  }
  return f;
}

// Writes the syntax's pictures into one stream (the sequence header first,
// a group header before each I picture, the end code last).
Bytes Write(const Syntax& s) {
  FormatBlock format = WriterFormat(s);
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* w = nullptr;
  CreateBitstreamWriter(&w, &format, &picture, &coefficients, static_cast<std::int8_t>(s.code));
  if (!w) return {};
  Bytes out(1 << 16);
  w->SetOutput(out.data(), static_cast<std::uint32_t>(out.size()));
  std::int32_t bits = w->WriteSequenceHeader();
  for (const Picture& p : s.pictures) {
    picture = PictureRecord{};
    picture.type = static_cast<std::uint8_t>(p.type);
    picture.number = p.number;
    picture.quantiser = kQuantiser;
    if (p.type == kPictureI) w->WriteSecondHeader(nullptr);
    if (p.type == kPictureNotCoded) {
      w->WritePictureHeader();
      bits = w->FinishPicture();
      continue;
    }
    std::vector<MacroblockRecord> mbs(static_cast<std::size_t>(kWidthMb * kHeightMb));
    for (int i = 0; i < kWidthMb * kHeightMb; ++i) {
      mbs[static_cast<std::size_t>(i)] = Source(s, p.kinds[static_cast<std::size_t>(i)], i, &coefficients);
      if (i == 0) w->WritePictureHeader();
      w->WriteMacroblock(Context(mbs, i), mbs[static_cast<std::size_t>(i)], nullptr);
    }
    bits = w->FinishPicture();
  }
  bits = w->WriteSequenceEnd();
  const bool overflowed = w->Overflowed();
  w->Release();
  EXPECT_FALSE(overflowed);
  out.resize(static_cast<std::size_t>(bits) / 8 + 32, 0);  // room for the readers' look-ahead
  return out;
}

TEST(RoundTrip, EachWriterReadsBackThroughItsReaderRecordForRecord) {
  for (const Syntax& s : Syntaxes()) {
    SCOPED_TRACE(s.name);
    const Bytes stream = Write(s);
    ASSERT_FALSE(stream.empty());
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
        const char kind = p.kinds[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string("macroblock ") + std::to_string(i) + " " + kind);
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
    }
  }
}

}  // namespace round_trip
}  // namespace dvr::usb::test
