/*
 * Supplies the codec tests with input and with ready-made paths through the stream. Realistic
 * input is drawn as a camera picture and coded by the simulated raw coder; exact input is put
 * together macroblock by macroblock by RawBuilder, which drives the raw bitstream writer directly.
 * BoxPath turns such raw pictures into a chosen format, and ReadBack decodes pictures of a given
 * format to UYVY so that results can be compared, for instance with Psnr. Both paths leave their
 * stream null if it cannot be started, so callers check that first.
 */
#include "test_streams.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>

#include "codec/bitstream_writer.h"
#include "picture.h"
#include "raw_picture_coder.h"

namespace dvr::usb::test {

Bytes CameraPicture(int width, int height, int frame) {
  sim::PictureRow row;
  row.camera = 3;
  row.frame = frame;
  // Milliseconds at 30000 / 1001 pictures a second, rounded down: frame 1 is at 33 ms, frame 30 at
  // 1001 ms.
  row.ms = frame * 1001 / 30;
  row.motion = sim::Rect{400, 300, 160, 120};
  row.full_height = height > 480 ? 576 : 480;
  // Two bytes a pixel, as UYVY needs.
  Bytes picture(static_cast<std::size_t>(width) * height * 2);
  sim::DrawCameraPicture(row, width, height, picture.data());
  return picture;
}

// Pictures, sources and types share one index, so a decoded picture can be compared with its
// source. Settings the coder rejects give an empty result, so callers should check the number of
// pictures.
CodedPictures CodeCameraPictures(int width, int height, int count, int formatCode, int gopLength, int quantiser) {
  sim::RawCoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.formatCode = formatCode;
  settings.gopLength = gopLength;
  settings.quantiserI = settings.quantiserP = quantiser;
  sim::RawPictureCoder coder(settings);
  CodedPictures coded;
  if (!coder.Valid()) return coded;
  coded.descriptor.resize(256);
  // The descriptor is written into 256 bytes and then cut to the length the coder returns.
  coded.descriptor.resize(coder.WriteDescriptor(coded.descriptor.data(), 256));
  Bytes out(static_cast<std::size_t>(width) * height * 4);
  for (int t = 0; t < count; ++t) {
    Bytes source = CameraPicture(width, height, t);
    const std::uint32_t n = coder.Code(source.data(), width * 2, out.data(), static_cast<std::uint32_t>(out.size()));
    coded.pictures.emplace_back(out.begin(), out.begin() + n);
    // Moved only after Code has read it.
    coded.sources.push_back(std::move(source));
    coded.types.push_back(coder.LastType());
  }
  return coded;
}

BoxPath::BoxPath(const Bytes& descriptor, int writerCode, std::uint32_t flags, int pixelFormat) {
  const int code = writerCode;
  CGo7007Stream::CreateStream(&stream, code | kRawInputFlag, code, 0, nullptr);
  if (!stream) return;
  stream->SetFlags(flags);
  Bytes header(256);
  std::uint32_t headerBytes = 0;
  // The sequence has to start before the pictures, and if either step fails the stream is
  // destroyed. The 2 and 3 passed to StartPictures are the decode and write levels.
  if (stream->StartSequence(nullptr, &headerBytes, header.data(), 256, nullptr, descriptor.data(),
                            static_cast<std::uint32_t>(descriptor.size())) != 0 ||
      stream->StartPictures(pixelFormat, 2, 3, nullptr, nullptr, 0, nullptr, -1) != 0) {
    CGo7007Stream::DestroyStream(stream);
    stream = nullptr;
  }
}

// `out` is required and receives the picture's own bytes; placeholders behind it appear in
// lastSizes but are not copied. `image` may be null or empty if no decoded picture is wanted,
// otherwise it must already hold the full size.
std::int32_t BoxPath::Transcode(const Bytes& picture, Bytes* out, Bytes* image, std::uint32_t capacity) {
  // One output buffer for the path, so that no picture pays for zeroing it;
  // always exactly the capacity, so that a byte past it is caught.
  if (output_.size() != capacity) output_ = Bytes(capacity);
  PictureIo io;
  io.input = picture.data();
  io.inputLength = static_cast<std::uint32_t>(picture.size());
  io.output = output_.data();
  io.outputCapacity = capacity;
  if (image && !image->empty()) {
    io.image = image->data();
    // 16 pixels of two bytes for each macroblock: a picture 2 macroblocks wide has rows of 64
    // bytes.
    io.pitch = static_cast<long>(stream->Format().widthMb) * 32;
  }
  io.sizes = lastSizes;
  io.sizeEntries = 8;
  const std::int32_t r = stream->TranscodePicture(io);
  out->assign(output_.begin(), output_.begin() + (lastSizes[0] ? lastSizes[1] : 0));
  return r;
}

ReadBack::ReadBack(int code, const Bytes& start, int decodeLevel) {
  CGo7007Stream::CreateStream(&stream, code, kFormatRaw, 0, nullptr);
  if (!stream) return;
  // `start` must contain the sequence header. The write level is 0, as only the decoded image is
  // of interest.
  if (stream->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, start.data(),
                            static_cast<std::uint32_t>(start.size())) != 0 ||
      stream->StartPictures(kPixelUyvy, decodeLevel, 0, nullptr, nullptr, 0, nullptr, -1) != 0) {
    CGo7007Stream::DestroyStream(stream);
    stream = nullptr;
  }
}

Bytes ReadBack::Decode(const Bytes& picture, std::int32_t* result) {
  const FormatBlock& f = stream->Format();
  // A macroblock is 16 x 16 pixels of two bytes, 512 bytes in all.
  Bytes image(static_cast<std::size_t>(f.widthMb) * f.heightMb * 512);
  PictureIo io;
  io.input = picture.data();
  io.inputLength = static_cast<std::uint32_t>(picture.size());
  io.image = image.data();
  io.pitch = static_cast<long>(f.widthMb) * 32;
  const std::int32_t r = stream->TranscodePicture(io);
  if (result) *result = r;
  // kStreamNothing counts as success because a picture with display number 0 is decoded but
  // reports nothing. Other results give an empty image.
  return r == kStreamProduced || r == kStreamNothing ? image : Bytes{};
}

Bytes Joined(const Bytes& header, const std::vector<Bytes>& pictures) {
  Bytes all = header;
  for (const Bytes& p : pictures) all.insert(all.end(), p.begin(), p.end());
  return all;
}

RawBuilder::RawBuilder(int widthMb, int heightMb, int formatCode)
    : format_(UnsetFormatBlock(static_cast<std::uint8_t>(formatCode | kRawInputFlag), 0)), out_(1 << 20) {
  format_.gopStructure = 2;
  format_.widthMb = widthMb;
  format_.heightMb = heightMb;
  format_.frameRate = 30000.0 / 1001;
  format_.codeA = static_cast<std::uint8_t>(formatCode);
  format_.codeB = 64;
  format_.codeC = 1;
  format_.codeD = 0;
  // The writer works on the builder's own members: Begin changes picture_ in place and the writer
  // picks it up from there. The builder must therefore not be moved or copied while the writer
  // lives.
  CreateBitstreamWriter(&writer_, &format_, &picture_, &coefficients_, kFormatRaw);
}

RawBuilder::~RawBuilder() {
  if (writer_) writer_->Release();
}

// Points the writer at a buffer of its own, so it must not be called between Begin and Finish. The
// writer counts in bits, hence the division by 8.
Bytes RawBuilder::Descriptor() {
  Bytes d(256);
  writer_->SetOutput(d.data(), 256);
  d.resize(static_cast<std::size_t>(writer_->WriteSecondHeader(nullptr)) / 8);
  return d;
}

// Clears the record of the previous picture and sends the writer back to the start of out_. Then
// one Intra or Predicted call follows for each macroblock, and Finish ends the picture.
void RawBuilder::Begin(int type, double number) {
  picture_ = PictureRecord{};
  picture_.type = static_cast<std::uint8_t>(type);
  picture_.number = number;
  writer_->SetOutput(out_.data(), static_cast<std::uint32_t>(out_.size()));
  writer_->WritePictureHeader();
}

// Codes a macroblock from its six DC levels alone, which gives flat blocks.
void RawBuilder::Intra(int quantiser, const int dc[6]) {
  MacroblockRecord mb{};
  mb.flags = kMbIntra;
  mb.quantiser = static_cast<std::uint8_t>(quantiser);
  for (int b = 0; b < 6; ++b) mb.dc[b] = dc[b];
  Add(mb);
}

void RawBuilder::Predicted(int quantiser, int vx, int vy) {
  MacroblockRecord mb{};
  mb.flags = kMbForward;
  mb.quantiser = static_cast<std::uint8_t>(quantiser);
  // The four luma blocks share one vector, so the macroblock moves as a whole.
  for (int b = 0; b < 4; ++b) mb.mvx[b] = vx, mb.mvy[b] = vy;
  Add(mb);
}

void RawBuilder::Add(const MacroblockRecord& mb) {
  const MacroblockContext none{};
  writer_->WriteMacroblock(none, mb, nullptr);
}

Bytes RawBuilder::Finish() {
  const std::int32_t bits = writer_->FinishPicture();
  // Returns a copy, because the next Begin writes over out_.
  return Bytes(out_.begin(), out_.begin() + bits / 8);
}

Bytes UyvyLuma(const Bytes& uyvy) {
  Bytes y(uyvy.size() / 2);
  // UYVY stores U, Y, V, Y, so the luma samples sit at the odd bytes 1, 3, 5 and so on.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = uyvy[2 * i + 1];
  return y;
}

// Peak signal to noise ratio in dB for 8-bit samples. If each sample is off by 1, sum equals n and
// the result is 10 * log10(65025), about 48.1. Equal inputs would divide by zero and give 99
// instead; no samples give 0.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (n == 0) return 0;
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * n / sum);
}

ScratchDir::ScratchDir() {
  std::string name = (std::filesystem::temp_directory_path() / "usbcodec-XXXXXX").string();
  // mkdtemp replaces the X's in `name` itself, so the path is taken afterwards; on failure it
  // stays empty.
  if (::mkdtemp(name.data())) path = name;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  // Opened at the end so that tellg gives the size; the position must go back to 0 before reading.
  // A file that cannot be opened gives the same empty result as an empty one.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  Bytes bytes(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace dvr::usb::test
