#pragma once
// Pictures the viewer reads from files of its folder: the logo and the video
// loss picture. Read through the checked BMP reader, whatever their depth; a
// bad file is refused with its reason and drawing goes on without it.
#include <filesystem>

#include "base/status.h"
#include "bmp/bmp_file.h"

namespace dvr::client {

class CBmpImage {
 public:
  // Replaces the picture; on failure the object holds none.
  Status Load(const std::filesystem::path& path);
  bool loaded() const { return !image_.empty(); }
  const bmp::BmpImage& image() const { return image_; }
  void Clear() { image_ = {}; }

 private:
  bmp::BmpImage image_;
};

}  // namespace dvr::client
