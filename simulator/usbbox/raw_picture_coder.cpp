#include "raw_picture_coder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/dsp.h"
#include "codec/go7007_stream.h"
#include "codec/quant_scales.h"
#include "codec/raw_reader.h"

namespace dvr::sim {
namespace {

using usb::kFormatMpeg1;
using usb::kFormatMpeg2;
using usb::kFormatMpeg4;
using usb::kFormatJpeg;
using usb::kFormatH261;
using usb::kFormatH263;

// Orthonormal 8-point DCT basis: kBasis[u][x].
struct Basis {
  float v[8][8];
};
// Row 0 is scaled by sqrt(1/8) and the others by 1/2, which gives each row unit length. A flat
// block of value c therefore has the DC coefficient 8c: 128 gives 1024.
Basis MakeBasis() {
  Basis b{};
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x)
      b.v[u][x] = static_cast<float>((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
  return b;
}
const Basis& DctBasis() {
  // Built on the first call and shared by all coders after that; the language makes this
  // initialisation safe across threads.
  static const Basis basis = MakeBasis();
  return basis;
}

// 2-D forward DCT of 64 samples in rows; out[row * 8 + col] (vertical
// frequency row, horizontal col).
void ForwardDct(const float* in, float* out) {
  // The transform is separable: rows go into t first, then its columns into out. That takes 2 x
  // 512 multiplications instead of 4096.
  const Basis& b = DctBasis();
  float t[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int x = 0; x < 8; ++x) s += b.v[u][x] * in[y * 8 + x];
      t[y * 8 + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int y = 0; y < 8; ++y) s += b.v[v][y] * t[y * 8 + u];
      out[v * 8 + u] = s;
    }
}

// Sum of absolute differences over 16x16 samples; as and bs are the line strides. The largest
// result is 256 x 255 = 65280.
int Sad16(const std::uint8_t* a, int as, const std::uint8_t* b, int bs) {
  int sum = 0;
  for (int y = 0; y < 16; ++y) {
    const std::uint8_t* p = a + y * as;
    const std::uint8_t* q = b + y * bs;
    for (int x = 0; x < 16; ++x) sum += std::abs(p[x] - q[x]);
  }
  return sum;
}

// The format codes whose intra DC is kept at 1 or above and whose intra AC coefficients are
// divided by the MPEG matrix in QuantiseBlock.
bool FoldedDc(int code) { return code == kFormatMpeg1 || code == kFormatMpeg2 || code == kFormatJpeg; }

}  // namespace

// Each early return leaves an object for which Valid() is false, either by zeroed macroblock sizes
// or by a null writer_ or decoder_, so that Code refuses to run on it.
RawPictureCoder::RawPictureCoder(const RawCoderSettings& s)
    : settings_(s),
      widthMb_(s.width / 16),
      heightMb_(s.height / 16),
      quantiserI_(std::clamp(s.quantiserI, 1, 31)),
      quantiserP_(std::clamp(s.quantiserP, 1, 31)) {
  // H.261 and baseline H.263 vectors stay within 15 whole samples either way.
  const bool h26x = s.formatCode == kFormatH261 || s.formatCode == kFormatH263;
  // Replaces the caller's value in settings_, which Search reads. With 63 whole samples the
  // largest half-sample vector is 126, still within a signed byte.
  settings_.searchRange = std::clamp(s.searchRange, 0, h26x ? 15 : 63);
  // Partial macroblocks are not supported: a width of 360 is refused because 360 % 16 is 8.
  if (s.width % 16 || s.height % 16 || widthMb_ < 1 || heightMb_ < 1 || widthMb_ > usb::kMaxSizeMb ||
      heightMb_ > usb::kMaxSizeMb || s.formatCode < 0 || s.formatCode > 63) {
    widthMb_ = heightMb_ = 0;
    return;
  }
  format_ = usb::UnsetFormatBlock(static_cast<std::uint8_t>(s.formatCode | usb::kRawInputFlag), 0);
  format_.gopStructure = 2;
  format_.widthMb = widthMb_;
  format_.heightMb = heightMb_;
  format_.frameRate = s.frameRate;
  format_.codeA = static_cast<std::uint8_t>(s.formatCode);
  format_.codeB = 64;
  format_.codeC = 1;
  format_.codeD = 0;
  usb::CreateBitstreamWriter(&writer_, &format_, &picture_, &coefficients_, usb::kFormatRaw);
  usb::CGo7007Stream::CreateStream(&decoder_, s.formatCode | usb::kRawInputFlag, usb::kFormatRaw, 0, nullptr);
  if (!writer_ || !decoder_) return;
  std::uint8_t descriptor[160];
  const std::uint32_t length = WriteDescriptor(descriptor, sizeof descriptor);
  // The decoder starts from the descriptor that this writer produced, so both work from the same
  // format block. A length of 0 from WriteDescriptor is passed on as it is.
  if (decoder_->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, descriptor, length) != 0 ||
      decoder_->StartPictures(0, 3, 0, nullptr, nullptr, 0, nullptr, -1) != 0) {
    usb::CGo7007Stream::DestroyStream(decoder_);
    decoder_ = nullptr;
    return;
  }
  const std::size_t luma = static_cast<std::size_t>(s.width) * s.height;
  source_.y.assign(luma, 0);
  source_.cb.assign(luma / 4, 128);
  source_.cr.assign(luma / 4, 128);
  // Two entries per macroblock, x then y, in half samples.
  vectors_.assign(static_cast<std::size_t>(widthMb_) * heightMb_ * 2, 0);
}

RawPictureCoder::~RawPictureCoder() {
  if (writer_) writer_->Release();
  usb::CGo7007Stream::DestroyStream(decoder_);
}

bool RawPictureCoder::Valid() const { return widthMb_ > 0 && writer_ && decoder_; }

// Code reads the quantiser once at its start, so a change takes effect with the next picture.
void RawPictureCoder::SetQuantisers(int quantiserI, int quantiserP) {
  quantiserI_ = std::clamp(quantiserI, 1, 31);
  quantiserP_ = std::clamp(quantiserP, 1, 31);
}

// Points the shared writer at `out`. Code sets the output again before each picture, so a call
// between two pictures does not disturb the coding.
std::uint32_t RawPictureCoder::WriteDescriptor(std::uint8_t* out, std::uint32_t capacity) {
  if (!writer_) return 0;
  writer_->SetOutput(out, capacity);
  const std::uint32_t bytes = static_cast<std::uint32_t>(writer_->WriteSecondHeader(nullptr)) / 8;
  return writer_->Overflowed() ? 0 : bytes;
}

void RawPictureCoder::LoadSource(const std::uint8_t* uyvy, int stride) {
  const int w = settings_.width, h = settings_.height;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* line = uyvy + static_cast<std::size_t>(y) * stride;
    std::uint8_t* luma = &source_.y[static_cast<std::size_t>(y) * w];
    // UYVY stores U, Y, V, Y for two pixels, which puts luma at the odd bytes.
    for (int x = 0; x < w; ++x) luma[x] = line[2 * x + 1];
  }
  for (int y = 0; y < h / 2; ++y) {
    const std::uint8_t* a = uyvy + static_cast<std::size_t>(2 * y) * stride;
    const std::uint8_t* b = a + stride;
    std::uint8_t* cb = &source_.cb[static_cast<std::size_t>(y) * (w / 2)];
    std::uint8_t* cr = &source_.cr[static_cast<std::size_t>(y) * (w / 2)];
    for (int x = 0; x < w / 2; ++x) {
      // Chroma is already halved across; here two lines are averaged, rounding up: 100 and 101
      // give 101.
      cb[x] = static_cast<std::uint8_t>((a[4 * x] + b[4 * x] + 1) >> 1);
      cr[x] = static_cast<std::uint8_t>((a[4 * x + 2] + b[4 * x + 2] + 1) >> 1);
    }
  }
}

bool RawPictureCoder::QuantiseBlock(const float* block, int b, bool intra, int q, std::int32_t* dc, bool* clipped) {
  float f[64];
  ForwardDct(block, f);
  const int code = settings_.formatCode;
  // The shape of the output syntax: MPEG-1/MPEG-2 and JPEG pictures take an
  // 8-bit intra DC and the MPEG intra matrix (JPEG its scaled table,
  // base x q / 8); H.261 and H.263 limit DC bytes to 1-254 and levels to
  // +-127; the others quantise H.263-style with levels up to 255.
  const bool mpegIntra = intra && FoldedDc(code);
  const bool h26x = code == kFormatH261 || code == kFormatH263;
  const int maxLevel = h26x ? 127 : 255;
  if (intra) {
    // The transform gives 8 times the mean for the DC, so a scaler of 8 brings it back to the
    // sample range: a flat 128 gives 1024 / 8 = 128.
    const int scaler = code == kFormatMpeg4 ? (b < 4 ? usb::kLumaDcScaler[q] : usb::kChromaDcScaler[q]) : 8;
    // A flat block of 0 gives level 0, which becomes 1 where the lower limit is 1. A flat 255
    // gives 2040 / 8 = 255, which H.261 and H.263 hold at 254.
    const int level = static_cast<int>(std::lround(f[0] / scaler));
    *dc = std::clamp(level, FoldedDc(code) || h26x ? 1 : 0, h26x ? 254 : 255);
  }
  int count = 0, run = 0;
  // The intra DC travels in *dc, so the coefficient count and the return value concern the AC
  // coefficients alone.
  for (int n = intra ? 1 : 0; n < 64; ++n) {
    const int k = usb::kZigzagToRaster[n];
    const float c = f[k];
    const float magnitude = std::fabs(c);
    int level;
    if (mpegIntra) {
      const int weight = usb::kMpeg12DefaultIntraMatrix[k];
      // JPEG steps are whole numbers while MPEG steps keep their fraction: weight 19 at q 5 gives
      // 11 for JPEG and 11.875 for MPEG.
      const float step = code == kFormatJpeg ? static_cast<float>(std::clamp(weight * q / 8, 1, 255))
                                             : static_cast<float>(weight * q) / 8;
      level = static_cast<int>(magnitude / step + 0.5f);
    } else {
      // Intra levels truncate, inter levels have a wider dead zone. At q 4 an intra magnitude of 8
      // gives level 1, an inter one needs 10: (10 - 2) / 8 = 1.
      level = intra ? static_cast<int>(magnitude / (2 * q)) : static_cast<int>((magnitude - q / 2.0f) / (2 * q));
    }
    if (level > maxLevel) {
      level = maxLevel;
      // CodeIntra passes null here and accepts the limited level; CodeInter asks for the flag and
      // gives the macroblock up.
      if (clipped) *clipped = true;
    }
    if (level == 0) {
      ++run;
      continue;
    }
    // The position field holds the number of zeros skipped since the previous coefficient, not an
    // index: levels 0, 0, 5 are stored as run 2, level 5. Zeros after the last coefficient leave
    // no entry.
    coefficients_.position[b][count] = static_cast<std::uint8_t>(run);
    coefficients_.level[b][count] = c < 0 ? -level : level;
    ++count;
    run = 0;
  }
  coefficients_.count[b] = count;
  return count > 0;
}

// May run after a CodeInter that returned false half way, so it rewrites the flags, the pattern,
// the vectors and all six blocks of coefficients_.
void RawPictureCoder::CodeIntra(int column, int row, int q, usb::MacroblockRecord* mb) {
  mb->flags = usb::kMbIntra;
  mb->cbp = 0;
  float block[64];
  const int w = settings_.width;
  for (int b = 0; b < 6; ++b) {
    const std::uint8_t* src;
    int stride;
    if (b < 4) {
      stride = w;
      // Luma blocks go left to right, then down: block 3 starts 8 samples right and 8 lines down.
      src = &source_.y[static_cast<std::size_t>(row * 16 + (b >> 1) * 8) * w + column * 16 + (b & 1) * 8];
    } else {
      stride = w / 2;
      const std::vector<std::uint8_t>& plane = b == 4 ? source_.cb : source_.cr;
      src = &plane[static_cast<std::size_t>(row * 8) * stride + column * 8];
    }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) block[y * 8 + x] = src[y * stride + x];
    // Block 0 has bit 32 and block 5 has bit 1. A flat block leaves its bit clear although its DC
    // is set.
    if (QuantiseBlock(block, b, true, q, &mb->dc[b], nullptr)) mb->cbp |= static_cast<std::uint8_t>(32 >> b);
  }
  for (int b = 0; b < 6; ++b) mb->mvx[b] = mb->mvy[b] = 0;
}

// Needs a decoded reference picture; Code ensures it, as a picture without haveReference_ is a key
// picture. Returns the difference of the best match and its vector in half samples.
int RawPictureCoder::Search(int column, int row, int* vx, int* vy) {
  const usb::Picture420& ref = *decoder_->NewestAnchor();
  const int w = settings_.width;
  const std::uint8_t* src = &source_.y[static_cast<std::size_t>(row * 16) * w + column * 16];
  const int x0 = column * 16, y0 = row * 16;
  const int range = settings_.searchRange;
  // Whole-sample limits: inside the picture and inside a signed vector byte.
  const int minX = std::max({-range, -x0, -64}), maxX = std::min({range, ref.width - 16 - x0, 63});
  // The limits keep the predicted block inside the reference: row 0 cannot point up, and the last
  // row cannot point down.
  const int minY = std::max({-range, -y0, -64}), maxY = std::min({range, ref.height - 16 - y0, 63});
  auto cost = [&](int dx, int dy) {
    return Sad16(ref.y.data + static_cast<std::size_t>(y0 + dy) * ref.y.stride + x0 + dx, ref.y.stride, src, w);
  };
  // The zero vector is tried first and later ones must be strictly better, so ties keep it.
  int bestX = 0, bestY = 0, best = cost(0, 0);
  // At 256 or less, one step per sample on average, the whole-sample search is skipped.
  if (best > 256) {
    const std::size_t at = static_cast<std::size_t>(row * widthMb_ + column) * 2;
    // Starting points are the left and upper neighbours, already set in this picture, and this
    // macroblock's own vector from the picture before. Halving truncates towards zero: -3 half
    // samples become -1.
    const int candidates[3][2] = {
        {column > 0 ? vectors_[at - 2] / 2 : 0, column > 0 ? vectors_[at - 1] / 2 : 0},
        {row > 0 ? vectors_[at - 2 * widthMb_] / 2 : 0, row > 0 ? vectors_[at - 2 * widthMb_ + 1] / 2 : 0},
        {vectors_[at] / 2, vectors_[at + 1] / 2}};
    for (const auto& c : candidates) {
      const int dx = std::clamp(c[0], minX, maxX), dy = std::clamp(c[1], minY, maxY);
      const int s = cost(dx, dy);
      if (s < best) best = s, bestX = dx, bestY = dy;
    }
    for (int step = 0; step < 64; ++step) {  // small diamond
      static constexpr int kMoves[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      bool moved = false;
      // A better position is taken at once, so the remaining moves of this round start from it. A
      // round without a gain ends the search.
      for (const auto& m : kMoves) {
        const int dx = bestX + m[0], dy = bestY + m[1];
        if (dx < minX || dx > maxX || dy < minY || dy > maxY) continue;
        const int s = cost(dx, dy);
        if (s < best) best = s, bestX = dx, bestY = dy, moved = true;
      }
      if (!moved) break;
    }
  }
  int hx = 2 * bestX, hy = 2 * bestY;
  if (best > 0 && settings_.formatCode != kFormatH261) {  // half-sample refinement (H.261 has whole samples only)
    std::uint8_t predicted[256];
    const int centreX = hx, centreY = hy;
    for (int ddy = -1; ddy <= 1; ++ddy) {
      for (int ddx = -1; ddx <= 1; ++ddx) {
        const int cx = centreX + ddx, cy = centreY + ddy;
        // An odd position interpolates with the next column or line. As it lies strictly below
        // twice the limit, that sample is still in the picture.
        if ((ddx == 0 && ddy == 0) || cx < 2 * minX || cx > 2 * maxX || cy < 2 * minY || cy > 2 * maxY) continue;
        // The shift rounds down and the low bit adds the half: cx = -3 gives -2 whole samples plus
        // a half, which is -1.5.
        const std::uint8_t* r = ref.y.data + static_cast<std::size_t>(y0 + (cy >> 1)) * ref.y.stride + x0 + (cx >> 1);
        usb::PredictBlock(r, ref.y.stride, cx & 1, cy & 1, 16, predicted, 16);
        const int s = Sad16(predicted, 16, src, w);
        if (s < best) best = s, hx = cx, hy = cy;
      }
    }
  }
  *vx = hx;
  *vy = hy;
  return best;
}

// Returns false when the macroblock should be intra; mb and coefficients_ may then be half filled
// and the caller has to run CodeIntra.
bool RawPictureCoder::CodeInter(int column, int row, int q, usb::MacroblockRecord* mb) {
  int vx = 0, vy = 0;
  const int sad = Search(column, row, &vx, &vy);
  const int w = settings_.width;
  const std::uint8_t* src = &source_.y[static_cast<std::size_t>(row * 16) * w + column * 16];
  int mean = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) mean += src[y * w + x];
  mean = (mean + 128) / 256;
  int spread = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) spread += std::abs(src[y * w + x] - mean);
  // The deviation from the mean stands for the intra cost, with 512 in favour of prediction: for a
  // flat macroblock a match of 500 stays inter and 600 goes intra.
  if (spread + 512 < sad) return false;  // cheaper as intra

  const std::size_t at = static_cast<std::size_t>(row * widthMb_ + column) * 2;
  // Stored before the levels are known; if a clipped level makes this return false later, Code
  // sets the entry back to zero.
  vectors_[at] = static_cast<std::int16_t>(vx);
  vectors_[at + 1] = static_cast<std::int16_t>(vy);
  const usb::Picture420& ref = *decoder_->NewestAnchor();
  mb->flags = usb::kMbForward;
  mb->cbp = 0;
  for (int b = 0; b < 4; ++b) mb->mvx[b] = vx, mb->mvy[b] = vy;
  const int cvx = usb::RawChromaVector(vx, settings_.formatCode), cvy = usb::RawChromaVector(vy, settings_.formatCode);
  mb->mvx[4] = mb->mvx[5] = cvx;
  mb->mvy[4] = mb->mvy[5] = cvy;
  std::uint8_t luma[256], cb[64], cr[64];
  usb::PredictBlock(ref.y.data + static_cast<std::size_t>(row * 16 + (vy >> 1)) * ref.y.stride + column * 16 + (vx >> 1),
                    ref.y.stride, vx & 1, vy & 1, 16, luma, 16);
  const std::size_t chromaAt = static_cast<std::size_t>(row * 8 + (cvy >> 1)) * ref.cb.stride + column * 8 + (cvx >> 1);
  usb::PredictBlock(ref.cb.data + chromaAt, ref.cb.stride, cvx & 1, cvy & 1, 8, cb, 8);
  usb::PredictBlock(ref.cr.data + chromaAt, ref.cr.stride, cvx & 1, cvy & 1, 8, cr, 8);
  float block[64];
  for (int b = 0; b < 6; ++b) {
    const std::uint8_t* s;
    const std::uint8_t* p;
    int ss, ps;
    if (b < 4) {
      s = src + (b >> 1) * 8 * w + (b & 1) * 8, ss = w;
      p = luma + (b >> 1) * 8 * 16 + (b & 1) * 8, ps = 16;
    } else {
      ss = w / 2;
      s = &(b == 4 ? source_.cb : source_.cr)[static_cast<std::size_t>(row * 8) * ss + column * 8];
      p = b == 4 ? cb : cr, ps = 8;
    }
    int energy = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int d = s[y * ss + x] - p[y * ps + x];
        block[y * 8 + x] = static_cast<float>(d);
        energy += std::abs(d);
      }
    // A block whose residual cannot reach a level of 1 is not transformed.
    if (energy * 2 < 20 * q) {
      // The record is reused from macroblock to macroblock, so the old count has to be cleared.
      coefficients_.count[b] = 0;
      continue;
    }
    bool clipped = false;
    if (QuantiseBlock(block, b, false, q, nullptr, &clipped)) mb->cbp |= static_cast<std::uint8_t>(32 >> b);
    // A residual the syntax's levels cannot carry at this quantiser would
    // leave the block wrong: the macroblock goes intra instead.
    if (clipped) return false;
  }
  return true;
}

// Run for the decoder's reference picture, not for an output: both a produced picture and
// "nothing" count as success.
bool RawPictureCoder::Reconstruct(const std::uint8_t* picture, std::uint32_t length) {
  usb::PictureIo io;
  io.input = picture;
  io.inputLength = length;
  const std::int32_t r = decoder_->TranscodePicture(io);
  return r == usb::kStreamProduced || r == usb::kStreamNothing;
}

std::uint32_t RawPictureCoder::Code(const std::uint8_t* uyvy, int stride, std::uint8_t* out, std::uint32_t capacity) {
  if (!Valid() || !uyvy || !out) return 0;
  LoadSource(uyvy, stride);
  const bool key = forceKey_ || !haveReference_ || sinceKey_ >= settings_.gopLength;
  const int type = key ? usb::kPictureI : usb::kPictureP;
  const int q = key ? quantiserI_ : quantiserP_;
  // Has to be filled before WritePictureHeader, because the writer was given this record's address
  // and not a copy from here.
  picture_ = usb::PictureRecord{};
  picture_.type = static_cast<std::uint8_t>(type);
  picture_.number = number_;
  writer_->SetOutput(out, capacity);
  writer_->WritePictureHeader();
  const usb::MacroblockContext none{};
  for (int row = 0; row < heightMb_; ++row) {
    for (int column = 0; column < widthMb_; ++column) {
      usb::MacroblockRecord mb{};
      mb.column = column;
      mb.row = row;
      mb.quantiser = static_cast<std::uint8_t>(q);
      if (key || !CodeInter(column, row, q, &mb)) {
        CodeIntra(column, row, q, &mb);
        if (!key) {
          const std::size_t at = static_cast<std::size_t>(row * widthMb_ + column) * 2;
          // An intra macroblock in a P picture leaves a zero vector, so its neighbours and the
          // next picture do not start from a stale one.
          vectors_[at] = vectors_[at + 1] = 0;
        }
      }
      // Written before the next macroblock is coded, since that one overwrites coefficients_.
      writer_->WriteMacroblock(none, mb, nullptr);
    }
  }
  const std::uint32_t bytes = static_cast<std::uint32_t>(writer_->FinishPicture()) / 8;
  if (writer_->Overflowed() || !Reconstruct(out, bytes)) {
    // number_, sinceKey_ and lastType_ stay as they were. The next picture must not predict, as
    // the receiver did not get this one.
    forceKey_ = true;
    haveReference_ = false;
    return 0;
  }
  if (key) {
    // Key pictures do not touch vectors_ while coding, so the vectors from before are dropped
    // here.
    std::fill(vectors_.begin(), vectors_.end(), 0);
    sinceKey_ = 0;
  }
  ++sinceKey_;
  forceKey_ = false;
  haveReference_ = true;
  lastType_ = type;
  ++number_;
  return bytes;
}

}  // namespace dvr::sim
