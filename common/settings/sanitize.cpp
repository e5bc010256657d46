/*
 * Each function here forces the count and index fields of one record into range in place and
 * returns one line per change, so an empty result means nothing was altered. Fields go through
 * Clamped, which takes the nearest limit, except the ring positions, which restart at 0. Sanitize
 * runs all the checks and joins their lines in call order.
 */
#include "settings/sanitize.h"

#include <cstdio>

namespace dvr {

namespace {

// Returns the value brought into [low, high]; a change is reported. Works on
// copies because the packed record fields cannot be bound to references.
template <typename T>
T Clamped(std::vector<std::string>& out, T old, T low, T high, const char* what, int index = -1) {
  T field = old;
  if (old < low) field = low;
  else if (old > high) field = high;
  else return old;
  char line[160];
  // A negative index marks a field that occurs once. Otherwise the entry is printed from 1:
  // picture size 7 at index 2 reads "CameraInfo picture size of entry 3: 7 changed to 2".
  if (index >= 0)
    std::snprintf(line, sizeof line, "%s of entry %d: %lld changed to %lld", what, index + 1,
                  static_cast<long long>(old), static_cast<long long>(field));
  else
    std::snprintf(line, sizeof line, "%s: %lld changed to %lld", what, static_cast<long long>(old),
                  static_cast<long long>(field));
  out.emplace_back(line);
  return field;
}

void Append(std::vector<std::string>& out, std::vector<std::string> more) {
  for (auto& s : more) out.push_back(std::move(s));
}

}  // namespace

std::vector<std::string> SanitizeCommonInfo(CommonInfo& common) {
  std::vector<std::string> out;
  // The fields hold a row index, not a count, so the limit is 126 for 127 rows.
  const uint8_t last = kAccountRows - 1;
  common.lastAdminRow = Clamped<uint8_t>(out, common.lastAdminRow, 0, last, "CommonInfo last administrator row");
  common.lastUserRow = Clamped<uint8_t>(out, common.lastUserRow, 0, last, "CommonInfo last user row");
  return out;
}

std::vector<std::string> SanitizeCameraInfo(CameraInfo (&camera)[kCameraCount]) {
  std::vector<std::string> out;
  for (int k = 0; k < kCameraCount; ++k) {
    CameraInfo& c = camera[k];
    c.preEventFrames = Clamped<uint8_t>(out, c.preEventFrames, 0, 3, "CameraInfo pre-event frames", k);
    c.postEventFrames = Clamped<uint8_t>(out, c.postEventFrames, 0, 3, "CameraInfo post-event frames", k);
    c.pictureSize = Clamped<uint8_t>(out, c.pictureSize, 0, 2, "CameraInfo picture size", k);
    // This is a count, so 16 itself is allowed, unlike the row indexes above.
    c.rectCount = Clamped<uint8_t>(out, c.rectCount, 0, kMotionRects, "CameraInfo motion rectangle count", k);
    c.audioRate = Clamped<uint8_t>(out, c.audioRate, 0, 3, "CameraInfo audio rate", k);
    c.codec = Clamped<uint8_t>(out, c.codec, 0, 2, "CameraInfo codec", k);
  }
  return out;
}

std::vector<std::string> SanitizeImageboxInfo(ImageboxInfo& imagebox) {
  std::vector<std::string> out;
  // Ring positions index the box list; one at or past the count starts the ring over.
  const uint32_t high = imagebox.boxCount ? imagebox.boxCount - 1 : 0;
  // The box count is taken as given and both positions are judged against it. With 10 boxes, 0-9
  // stand and 10 becomes 0; with no boxes, only 0 stands.
  auto reset = [&](uint32_t pos, const char* what) -> uint32_t {
    if (pos <= high) return pos;
    char line[160];
    std::snprintf(line, sizeof line, "%s: %u is not below the box count %u, changed to 0", what,
                  pos, static_cast<unsigned>(imagebox.boxCount));
    out.emplace_back(line);
    return 0;
  };
  imagebox.oldestBox = reset(imagebox.oldestBox, "ImageboxInfo oldest box");
  imagebox.currentBox = reset(imagebox.currentBox, "ImageboxInfo current box");
  return out;
}

std::vector<std::string> SanitizeCommunicationInfo(CommunicationInfo (&communication)[kCommunicationEntries]) {
  std::vector<std::string> out;
  for (int i = 0; i < kCommunicationEntries; ++i) {
    CommunicationInfo& e = communication[i];
    // The limits are the last list indexes, counted from 0, so 19 stands for COM20.
    e.port = Clamped<uint8_t>(out, e.port, 0, 19, "CommunicationInfo serial port", i);
    e.speed = Clamped<uint8_t>(out, e.speed, 0, 14, "CommunicationInfo speed", i);
    e.dataBits = Clamped<uint8_t>(out, e.dataBits, 0, 4, "CommunicationInfo data bits", i);
    e.stopBits = Clamped<uint8_t>(out, e.stopBits, 0, 2, "CommunicationInfo stop bits", i);
    e.parity = Clamped<uint8_t>(out, e.parity, 0, 4, "CommunicationInfo parity", i);
    e.flow = Clamped<uint8_t>(out, e.flow, 0, 2, "CommunicationInfo flow control", i);
  }
  return out;
}

std::vector<std::string> SanitizeMDSetInfo(MDSetInfo& mdset) {
  std::vector<std::string> out;
  for (int k = 0; k < kCameraCount; ++k) {
    MotionZoneBlock& z = mdset.zones[k];
    z.polygonCount = Clamped<int32_t>(out, z.polygonCount, 0, kMotionPolygons, "MDSetInfo polygon count", k);
    // All 16 polygons are checked, even those past polygonCount, so one that comes into use later
    // already has a point count in range.
    for (int p = 0; p < kMotionPolygons; ++p) {
      char what[64];
      // The polygon number goes into the label because Clamped adds only the camera: "MDSetInfo
      // polygon 3 point count of entry 2" is polygon 3 of camera 2.
      std::snprintf(what, sizeof what, "MDSetInfo polygon %d point count", p + 1);
      z.polygons[p].pointCount = Clamped<int32_t>(out, z.polygons[p].pointCount, 0, kPolygonPoints, what, k);
    }
  }
  return out;
}

// The account rows are not examined here.
std::vector<std::string> Sanitize(SetupRecords& records) {
  std::vector<std::string> out = SanitizeCommonInfo(records.common);
  Append(out, SanitizeCameraInfo(records.camera));
  Append(out, SanitizeImageboxInfo(records.imagebox));
  Append(out, SanitizeCommunicationInfo(records.communication));
  Append(out, SanitizeMDSetInfo(records.mdset));
  return out;
}

}  // namespace dvr
