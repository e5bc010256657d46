#include "codec/box_vol.h"

#include "codec/bit_writer.h"
#include "codec/codec_kinds.h"

namespace dvr {

std::vector<std::uint8_t> BuildBoxVolHeader(int width, int height) {
  if (width <= 0 || height <= 0 || width > 8191 || height > 8191) return {};
  BitWriter w;
  w.Put(0x00000100, 32);  // video_object_start_code, object 0
  w.Put(0x00000120, 32);  // video_object_layer_start_code, layer 0
  w.PutBit(0);            // random_accessible_vol
  w.Put(1, 8);            // video_object_type_indication: Simple Object
  w.PutBit(1);            // is_object_layer_identifier
  w.Put(2, 4);            // video_object_layer_verid
  w.Put(1, 3);            // video_object_layer_priority
  w.Put(1, 4);            // aspect_ratio_info: square samples
  w.PutBit(0);            // vol_control_parameters
  w.Put(0, 2);            // video_object_layer_shape: rectangular
  w.PutBit(1);            // marker
  w.Put(kUsbBoxTimeResolution, 16);
  w.PutBit(1);            // marker
  w.PutBit(0);            // fixed_vop_rate: pictures carry their own increments
  w.PutBit(1);            // marker
  w.Put(static_cast<std::uint32_t>(width), 13);
  w.PutBit(1);            // marker
  w.Put(static_cast<std::uint32_t>(height), 13);
  w.PutBit(1);            // marker
  w.PutBit(0);            // interlaced
  w.PutBit(1);            // obmc_disable
  w.Put(0, 2);            // sprite_enable (two bits for verid 2)
  w.PutBit(0);            // not_8_bit
  w.PutBit(kUsbBoxQuantType);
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
