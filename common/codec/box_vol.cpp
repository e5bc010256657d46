#include "codec/box_vol.h"

#include <cmath>

#include "codec/bit_writer.h"
#include "codec/codec_kinds.h"

namespace dvr {
namespace {

// Raster index of the n-th coefficient in zigzag order.
constexpr std::uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

bool MatrixUsable(const std::uint8_t* m) {
  if (!m) return false;
  for (int i = 0; i < 64; ++i)
    if (m[i] == 0) return false;  // a 0 would end the matrix early for a decoder
  return true;
}

}  // namespace

int BoxVolPictureIncrement(double frameRate) {
  if (!(frameRate > 0) || !std::isfinite(frameRate)) return 0;
  const double increment = std::trunc((kUsbBoxTimeResolution + 0.1) / frameRate);
  return increment >= 1 && increment <= 32767 ? static_cast<int>(increment) : 0;
}

std::vector<std::uint8_t> BuildBoxVolHeader(int width, int height, double frameRate,
                                            const BoxVolMatrices* matrices, bool bPictures) {
  if (width <= 0 || height <= 0 || width > 8191 || height > 8191) return {};
  const int increment = BoxVolPictureIncrement(frameRate);
  if (increment == 0) return {};
  if (matrices && (!MatrixUsable(matrices->intra) || !MatrixUsable(matrices->nonIntra))) return {};
  BitWriter w;
  w.Put(0x00000100, 32);  // video_object_start_code, object 0
  w.Put(0x00000120, 32);  // video_object_layer_start_code, layer 0
  w.PutBit(0);            // random_accessible_vol
  w.Put(1, 8);            // video_object_type_indication: Simple Object
  w.PutBit(1);            // is_object_layer_identifier
  w.Put(2, 4);            // video_object_layer_verid
  w.Put(1, 3);            // video_object_layer_priority
  w.Put(1, 4);            // aspect_ratio_info: square samples
  w.PutBit(bPictures);    // vol_control_parameters
  if (bPictures) {
    w.Put(1, 2);   // chroma_format 4:2:0
    w.PutBit(0);   // low_delay 0: pictures come out of coding order
    w.PutBit(0);   // vbv_parameters
  }
  w.Put(0, 2);            // video_object_layer_shape: rectangular
  w.PutBit(1);            // marker
  w.Put(kUsbBoxTimeResolution, 16);
  w.PutBit(1);            // marker
  w.PutBit(1);            // fixed_vop_rate
  w.Put(static_cast<std::uint32_t>(increment), 15);
  w.PutBit(1);            // marker
  w.Put(static_cast<std::uint32_t>(width), 13);
  w.PutBit(1);            // marker
  w.Put(static_cast<std::uint32_t>(height), 13);
  w.PutBit(1);            // marker
  w.PutBit(0);            // interlaced
  w.PutBit(1);            // obmc_disable
  w.Put(0, 2);            // sprite_enable (two bits for verid 2)
  w.PutBit(0);            // not_8_bit
  w.PutBit(matrices ? 1 : kUsbBoxQuantType);
  if (matrices) {
    w.PutBit(1);  // load_intra_quant_mat, all 64 values
    for (int i = 0; i < 64; ++i) w.Put(matrices->intra[kZigzag[i]], 8);
    w.PutBit(1);  // load_nonintra_quant_mat
    for (int i = 0; i < 64; ++i) w.Put(matrices->nonIntra[kZigzag[i]], 8);
  }
  w.PutBit(0);            // quarter_sample
  w.PutBit(1);            // complexity_estimation_disable
  w.PutBit(1);            // resync_marker_disable
  w.PutBit(0);            // data_partitioned
  w.PutBit(0);            // newpred_enable
  w.PutBit(0);            // reduced_resolution_vop_enable
  w.PutBit(0);            // scalability
  w.StuffToByte();
  return w.Take();
}

}  // namespace dvr
