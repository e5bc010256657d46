#pragma once
// Bitmap files for skins: BMP files read through the checked reader, the
// program's resource bitmaps (files named by identifier), and magenta as the
// transparent colour of button pictures.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <filesystem>

#include "base/status.h"
#include "bmp/bmp_file.h"

namespace dvr::ui {

inline constexpr QRgb kTransparentKey = 0xFFFF00FF;  // magenta

// The folder a program keeps its skins in: its own executable's folder.
std::filesystem::path SkinFolder();

// A BMP file as an image; a null image and the reason on failure. `info`
// gets what the headers say.
QImage LoadBmpImage(const std::filesystem::path& path, Status* status = nullptr, bmp::BmpInfo* info = nullptr);

// Resource bitmap `id` of a program: <folder>/res/<id>.bmp.
std::filesystem::path ResourceBitmapPath(const std::filesystem::path& folder, int id);
QImage LoadResourceBitmap(const std::filesystem::path& folder, int id);

// The image with every magenta pixel made transparent.
QPixmap KeyedPixmap(const QImage& image);

}  // namespace dvr::ui
