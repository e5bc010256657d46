#include "VelMarWaterMark0100/wm_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "VelMarWaterMark0100/wm_image.h"
#include "base/atomic_file.h"
#include "bmp/bmp_file.h"

using dvr::wm::CWaterMarkImage;

int VelMarWaterMarkInitialize() { return 1; }

void VelMarWaterMarkDestroy() {}

int WM_DrawWaterMarkBuffer(uint8_t* out, const uint8_t* in, size_t size) {
  if (!out || !in) return 0;
  CWaterMarkImage image;
  if (!image.Load({in, size})) return 0;  // also refuses size < 54 + L
  image.EmbedPixels();
  std::memcpy(out, image.headers(), dvr::wm::kHeadersSize);
  std::memcpy(out + dvr::wm::kHeadersSize, image.pixels().GetBuffer(), image.layout().pixelSize);
  return 1;
}

int WM_CheckingWaterMark(uint8_t* out, size_t outCapacity, const uint8_t* in, size_t size,
                         CWaterMarkRegion* region, const dvr::wm::WmProgress& progress) {
  if (!out || !in) return 0;
  CWaterMarkImage image;
  image.SetProgress(&progress);
  if (!image.Load({in, size})) return 0;
  const uint32_t length = image.layout().pixelSize;
  if (outCapacity < length) return 0;
  image.ScanPixels();
  if (image.marked().empty()) return 0;
  image.ClusterMarkedPixels();
  const auto& rects = image.regions();
  if (region) dvr::wm::RegionFromRects(region, rects.data(), static_cast<int>(rects.size()));
  std::memcpy(out, image.pixels().GetBuffer(), length);
  return 1;
}

int WM_DrawWaterMark(const char* path) {
  if (!path || !*path) return 0;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A file without any write bit is read-only even for the administrator,
  // as the read-only attribute is; otherwise the user's own access decides.
  if ((st.st_mode & 0222) == 0 || ::access(path, W_OK) != 0) return 0;
  std::vector<uint8_t> file;
  if (!dvr::bmp::ReadWholeFile(path, &file)) return 0;
  // Bytes the marked image does not fill (between 54 and the pixel offset,
  // after L) are written as 0.
  std::vector<uint8_t> marked(file.size(), 0);
  if (!WM_DrawWaterMarkBuffer(marked.data(), file.data(), file.size())) return 0;
  const dvr::Status written = dvr::WriteFileAtomic(path, marked.data(), marked.size(), dvr::AtomicMode::kReplace,
                                                   st.st_mode & 07777);
  return written ? 1 : 0;
}
