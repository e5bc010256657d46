#pragma once
// What the viewer knows about the picture it shows: the file as read, its
// pixels as stored and as the check painted them, the changed region, and
// the flash state. No Qt: the window only draws this.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "VelMarWaterMark0100/wm_api.h"
#include "VelMarWaterMark0100/wm_image.h"

namespace dvr::markscope {

inline constexpr char kNoArea[] = "There is no area falsified.";
inline constexpr char kFileOpenErrors[] = "File Open Errors";
inline constexpr char kCantOpen[] = "Can't open the file.";
inline constexpr size_t kMaxFileSize = 64u << 20;

// A message box: its text and, below it, the reason (may be empty).
struct Message {
  std::string text;
  std::string detail;
  bool operator==(const Message&) const = default;
};

class CMarkscopeDoc {
 public:
  enum class CheckOutcome { NotLoaded, NoArea, Regions };

  // Reads the file and takes it when it is a 24-bit bitmap the mark fits;
  // then flashing stops and no regions are known. Otherwise nothing stays
  // loaded and `messages` gets what to show, in order.
  bool Open(const std::filesystem::path& path, std::vector<Message>* messages);
  // Checks the loaded picture (nothing without one); `progress` gets the
  // library's notices.
  CheckOutcome Check(const wm::WmProgress& progress);
  // The flash button: starts or stops flashing; false (nothing changes)
  // until a check has found regions.
  bool ToggleFlash();
  // A flash timer tick: shows the other picture.
  void Tick() { showingMarked_ = !showingMarked_; }
  void StopFlashing() { flashing_ = showingMarked_ = false; }

  bool imageLoaded() const { return imageLoaded_; }
  bool regionsFound() const { return regionsFound_; }
  bool flashing() const { return flashing_; }
  bool showingMarked() const { return showingMarked_; }
  int width() const { return layout_.width; }
  int height() const { return layout_.height; }
  const std::filesystem::path& path() const { return path_; }
  std::span<const uint8_t> storedPixels() const { return {stored_.GetBuffer(), stored_.GetSize()}; }
  std::span<const uint8_t> markedPixels() const { return {marked_.GetBuffer(), marked_.GetSize()}; }
  // The pixels the picture shows now.
  std::span<const uint8_t> shownPixels() const { return showingMarked_ ? markedPixels() : storedPixels(); }
  const CWaterMarkRegion& region() const { return region_; }

 private:
  void Unload();

  std::filesystem::path path_;
  std::vector<uint8_t> file_;
  wm::WmLayout layout_;
  CWaterMark_Buffer stored_;
  CWaterMark_Buffer marked_;
  CWaterMarkRegion region_;
  bool imageLoaded_ = false;
  bool regionsFound_ = false;
  bool flashing_ = false;
  bool showingMarked_ = false;
};

}  // namespace dvr::markscope
