#pragma once
// Round picture buttons placed from a layout table, and the five two-state
// indicators of the search window.
#include <QAbstractButton>
#include <QPixmap>
#include <array>
#include <filesystem>

namespace dvr::ui {

// One placed button: corner, four bitmap identifiers (0 = none) and the
// elliptic region in the button's own coordinates.
struct SkinLayoutRecord {
  int32_t x, y;
  int32_t normal, pressed, focused, disabled;
  int32_t regionLeft, regionTop, regionRight, regionBottom;
};
static_assert(sizeof(SkinLayoutRecord) == 40);

// The programs' layout tables: the search program's (51 records) and the
// configuration program's (records up to 247, not every number in use).
enum class SkinTable { Search, Setup };
class CSkinLayout {
 public:
  static constexpr int kCount = 51;
  // Search program's table. False (and `out` untouched) for an index outside it.
  static bool GetButtonLayout(int index, SkinLayoutRecord* out);
  // False (and `out` untouched) for a record the table does not hold.
  static bool GetButtonLayout(SkinTable table, int index, SkinLayoutRecord* out);
};

// Which of the four pictures a button shows.
enum class SkinFace { Normal, Pressed, Focused, Disabled };
SkinFace ChooseSkinFace(bool pressed, bool focused, bool enabled, bool hasFocused, bool hasDisabled);

class CSkinButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CSkinButton(QWidget* parent = nullptr);

  // Loads the four pictures by identifier from `folder`'s resources; a
  // missing picture is left empty. True when the normal one loaded.
  bool LoadBitmaps(const std::filesystem::path& folder, int normal, int pressed, int focused, int disabled);
  void SetPictures(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused, const QPixmap& disabled);
  // Size from the normal picture.
  void MoveTo(int x, int y);
  void SetEllipticRegion(const QRect& rect);
  // The whole placing of a layout record; a record without a region
  // (right or bottom 0) leaves the whole button clickable.
  bool Place(const std::filesystem::path& folder, const SkinLayoutRecord& record);
  // Swaps the normal and pressed pictures: a toggle shows its pressed state.
  void SwapNormalAndPressed();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::array<QPixmap, 4> faces_;
};

// The five 20 x 20 event indicators of the search window, two states each.
class CSkinBitmapSet {
 public:
  struct Place {
    int x, y, off, on;
  };
  static constexpr std::array<Place, 5> kPlaces = {{
      {883, 250, 247, 255}, {909, 250, 246, 254}, {935, 250, 253, 252}, {961, 250, 249, 248}, {987, 250, 251, 250}}};

  void Load(const std::filesystem::path& folder);
  // Draws indicator i (0-4) in state s (0/1); nothing for other values.
  void DrawIndicator(QPainter& painter, int i, int s) const;

 private:
  std::array<std::array<QPixmap, 2>, 5> bitmaps_;
};

}  // namespace dvr::ui
