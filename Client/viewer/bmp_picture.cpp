/*
 * Reads into a local image first, so a failed load leaves the object empty.
 */
#include "viewer/bmp_picture.h"

namespace dvr::client {

Status CBmpImage::Load(const std::filesystem::path& path) {
  image_ = {};
  bmp::BmpImage image;
  Status s = bmp::ReadBmpFile(path, &image);
  if (s) image_ = std::move(image);
  return s;
}

}  // namespace dvr::client
