#pragma once
// The one table of codec kinds for the whole suite. A kind is the number a
// camera's settings carry (codec byte), every stored frame record carries in
// its first word, the network frame header carries in its format word, and
// CreateEncoder/CreateDecoder take.
//
// Kinds, as stored and sent:
//   0  "MJPG"            PCI cameras. Motion JPEG, one baseline JPEG (4:2:2)
//                        per picture; every picture is a key frame.
//   1  "Advanced MPEG4"  PCI cameras. MPEG-4 Visual Simple profile, I and P
//                        pictures; each key frame carries its own sequence
//                        (VO/VOL) header, so a viewer can join at any key frame.
//   2  USB capture box   The box's own MPEG-4 stream, stored as it came: bare
//                        pictures (VOP) without a sequence header. The decoder
//                        supplies the box's VOL header (box_vol.h) in front of
//                        a picture that has none. Our encoder for this kind
//                        (used only when pictures are stamped and re-encoded)
//                        writes kind 1's stream.
//   3  (alias of 2)      Never stored by the recorder; accepted because the
//                        AVI export lists it. Same stream and codecs as kind 2.
//
// What the table settles:
//   - Stored box files say kind 2 and hold bare MPEG-4 pictures, so the AVI
//     export writes kinds 2 and 3 alike as "MP4S" with the box's VOL header
//     in the format block (or "CMP4" when re-encoded with a time stamp). No
//     kind carries H.263, so an H.263 label such as "C263" is never written:
//     every player would fail on such a file.
//   - The decoder element for media players accepts "CMP4" and "IMP4" and
//     decodes with CreateDecoder(1). Every "CMP4" file therefore holds a
//     standard MPEG-4 stream with VOL headers: kind 1 as recorded, or any
//     kind 1-3 re-encoded (our kind 1-3 encoders all write that stream).
//   - Row order of decoded 32-bit pictures: bottom-up for kinds 0 and 1 (a
//     positive-height bitmap), top-down for kinds 2 and 3, as the player's
//     display and still-image code expect. The 4:2:2 output is always
//     top-down.
//   - Row order of 32-bit encoder input: bottom-up for kind 0 and top-down
//     for kinds 1-3. The export stamps kind 0 in the decoded 32-bit picture,
//     which its encoder takes as it comes; MPEG-4 kinds are stamped in the
//     decoder's planar 4:2:0 picture, always top-down. Every re-encoded file
//     stays upright.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dvr {

enum class CodecFamily : std::uint8_t { kMjpeg, kMpeg4 };

struct CodecKindInfo {
  int kind;
  std::string_view shownName;      // name in the settings pages ("" when not offered)
  CodecFamily family;              // the bitstream the kind's frames hold
  bool bareMpeg4Pictures;          // frames may lack the VOL header (decoder supplies one)
  bool decodedBgrxBottomUp;        // row order of 32-bit decoder output
  bool encoderBgrxBottomUp;        // row order expected of 32-bit encoder input
  std::string_view aviFourcc;      // AVI export, frames copied as recorded
  std::string_view aviFourccStamped;  // AVI export, frames re-encoded with a time stamp
  std::string_view aviNameFormat;     // AVI export file name, copied as recorded
  std::string_view aviNameFormatStamped;
  bool aviVolFormatBlock;          // copied frames need the VOL in the AVI format block
};

inline constexpr std::array<CodecKindInfo, 4> kCodecKinds{{
    {0, "MJPG", CodecFamily::kMjpeg, false, true, true, "MJPG", "MJPG",
     "%s_MJPG_%02dCH_%03d.AVI", "%s_MJPG_%02dCH_%03d.AVI", false},
    {1, "Advanced MPEG4", CodecFamily::kMpeg4, false, true, false, "CMP4", "CMP4",
     "%s_MPEG4_%02dCH_%03d.AVI", "%s_MPEG4_%02dCH_%03d.AVI", false},
    {2, "", CodecFamily::kMpeg4, true, false, false, "MP4S", "CMP4",
     "%s_MPEG4S_%02dCH_%03d.AVI", "%s_MPEG4_%02dCH_%03d.AVI", true},
    {3, "", CodecFamily::kMpeg4, true, false, false, "MP4S", "CMP4",
     "%s_MPEG4S_%02dCH_%03d.AVI", "%s_MPEG4_%02dCH_%03d.AVI", true},
}};

// The row of a kind, or nothing for a kind the suite does not know.
constexpr const CodecKindInfo* FindCodecKind(int kind) {
  for (const auto& k : kCodecKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// The USB capture box's fixed stream parameters (its VOL header).
inline constexpr int kUsbBoxTimeResolution = 30000;  // vop_time_increment_resolution
inline constexpr int kUsbBoxQuantType = 0;           // H.263 quantisation, no matrices
inline constexpr double kUsbBoxFrameRate = 30000.0 / 1001;  // NTSC pictures a second

}  // namespace dvr
