/*
 * Places picture buttons from constant layout records and paints the picture that fits each
 * button's state. A record from CSkinLayout goes to CSkinButton::Place, which loads the pictures,
 * takes the size from the normal one and sets the mask; paintEvent later picks a face from the
 * live state and the pictures present. SetPictures, faces_ and SkinFace share the order normal,
 * pressed, focused, disabled, so a change to one must be made in all. CSkinBitmapSet draws the
 * indicators apart from this, and shows nothing until Load has run.
 */
#include "ui/skin_button.h"

#include <QPainter>
#include <QRegion>

#include "ui/setup_layout.h"
#include "ui/skin_bitmap.h"

namespace dvr::ui {

namespace {

// x, y, normal, pressed, focused, disabled, region.
constexpr SkinLayoutRecord kSearchLayout[CSkinLayout::kCount] = {
    {898, 336, 154, 155, 0, 319, 0, 0, 28, 28}, {932, 336, 236, 237, 0, 315, 0, 0, 28, 28},
    {966, 336, 158, 159, 0, 316, 0, 0, 28, 28}, {898, 370, 238, 239, 0, 318, 0, 0, 28, 28},
    {898, 404, 162, 163, 0, 317, 0, 0, 28, 28}, {966, 370, 301, 308, 0, 322, 0, 0, 28, 28},
    {932, 370, 304, 302, 0, 320, 0, 0, 28, 28}, {932, 404, 307, 305, 0, 321, 0, 0, 28, 28},
    {966, 404, 218, 219, 0, 0, 0, 0, 28, 28},   {898, 456, 220, 221, 0, 0, 0, 0, 28, 28},
    {932, 456, 188, 189, 0, 0, 0, 0, 28, 28},   {966, 456, 192, 193, 0, 0, 0, 0, 28, 28},
    {898, 490, 234, 235, 0, 0, 0, 0, 28, 28},   {932, 490, 194, 195, 0, 0, 0, 0, 28, 28},
    {966, 490, 184, 185, 0, 0, 0, 0, 28, 28},   {898, 524, 180, 181, 0, 0, 0, 0, 28, 28},
    {932, 524, 200, 201, 0, 0, 0, 0, 28, 28},   {966, 524, 186, 187, 0, 0, 0, 0, 28, 28},
    {838, 422, 196, 197, 0, 0, 0, 0, 28, 28},   {744, 690, 227, 233, 0, 0, 0, 0, 28, 28},
    {774, 690, 229, 228, 0, 0, 0, 0, 28, 28},   {804, 690, 231, 230, 0, 0, 0, 0, 28, 28},
    {834, 690, 226, 232, 0, 0, 0, 0, 28, 28},   {920, 702, 143, 144, 0, 0, 0, 0, 50, 50},
    {20, 20, 256, 258, 0, 0, 0, 0, 28, 28},     {712, 20, 257, 259, 0, 0, 0, 0, 28, 28},
    {838, 300, 222, 223, 0, 223, 0, 0, 28, 28}, {838, 336, 214, 215, 0, 215, 0, 0, 28, 28},
    {838, 370, 216, 217, 0, 217, 0, 0, 28, 28}, {838, 456, 209, 208, 0, 0, 0, 0, 28, 28},
    {122, 520, 240, 244, 0, 0, 0, 0, 28, 28},   {252, 520, 243, 242, 0, 0, 0, 0, 28, 28},
    {382, 520, 241, 245, 0, 0, 0, 0, 28, 28},   {898, 336, 263, 272, 0, 0, 0, 0, 28, 28},
    {932, 336, 271, 268, 0, 0, 0, 0, 28, 28},   {966, 336, 267, 264, 0, 0, 0, 0, 28, 28},
    {838, 118, 279, 277, 0, 0, 0, 0, 28, 28},   {838, 152, 285, 289, 0, 0, 0, 0, 28, 28},
    {838, 186, 288, 286, 0, 0, 0, 0, 28, 28},   {838, 220, 282, 280, 0, 0, 0, 0, 28, 28},
    {838, 254, 293, 294, 0, 0, 0, 0, 28, 28},   {784, 186, 325, 324, 0, 0, 0, 0, 28, 28},
    {838, 490, 328, 332, 0, 333, 0, 0, 28, 28}, {838, 524, 328, 332, 0, 333, 0, 0, 28, 28},
    {838, 558, 331, 329, 0, 330, 0, 0, 28, 28}, {200, 262, 335, 334, 0, 0, 0, 0, 28, 28},
    {300, 262, 335, 334, 0, 0, 0, 0, 28, 28},   {400, 262, 335, 334, 0, 0, 0, 0, 28, 28},
    {200, 262, 335, 334, 0, 0, 0, 0, 28, 28},   {300, 262, 335, 334, 0, 0, 0, 0, 28, 28},
    {400, 262, 335, 334, 0, 0, 0, 0, 28, 28},
};

QPixmap Resource(const std::filesystem::path& folder, int id) {
  // No file is looked for under 0; the null pixmap then tells paintEvent that the button lacks
  // this face.
  if (id == 0) return {};
  return KeyedPixmap(LoadResourceBitmap(folder, id));
}

}  // namespace

bool CSkinLayout::GetButtonLayout(int index, SkinLayoutRecord* out) {
  if (index < 0 || index >= kCount) return false;
  *out = kSearchLayout[index];
  return true;
}

bool CSkinLayout::GetButtonLayout(SkinTable table, int index, SkinLayoutRecord* out) {
  if (table == SkinTable::Search) return GetButtonLayout(index, out);
  return GetSetupButtonLayout(index, out);
}

SkinFace ChooseSkinFace(bool pressed, bool focused, bool enabled, bool hasFocused, bool hasDisabled) {
  // Pressed comes first and is not tested for a picture. Focused and Disabled are, and fall
  // through without one: a disabled button whose record has 0 for disabled shows Normal.
  if (pressed) return SkinFace::Pressed;
  if (focused && hasFocused) return SkinFace::Focused;
  if (!enabled && hasDisabled) return SkinFace::Disabled;
  return SkinFace::Normal;
}

// Neither Tab nor a click gives the button the focus, so clicking it leaves the focus where it
// was.
CSkinButton::CSkinButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

bool CSkinButton::LoadBitmaps(const std::filesystem::path& folder, int normal, int pressed, int focused,
                              int disabled) {
  SetPictures(Resource(folder, normal), Resource(folder, pressed), Resource(folder, focused),
              Resource(folder, disabled));
  // The other three may be missing without failing the load, but the normal picture also sets the
  // button's size.
  return !faces_[0].isNull();
}

void CSkinButton::SetPictures(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused,
                              const QPixmap& disabled) {
  faces_ = {normal, pressed, focused, disabled};
  update();
}

void CSkinButton::MoveTo(int x, int y) {
  // Without a normal picture the present size is kept, so the pictures have to be set before the
  // move.
  QSize size = faces_[0].isNull() ? geometry().size() : faces_[0].size();
  setGeometry(x, y, size.width(), size.height());
}

void CSkinButton::SetEllipticRegion(const QRect& rect) {
  setMask(QRegion(rect, QRegion::Ellipse));
}

bool CSkinButton::Place(const std::filesystem::path& folder, const SkinLayoutRecord& r) {
  bool ok = LoadBitmaps(folder, r.normal, r.pressed, r.focused, r.disabled);
  // Must follow the load, since the size comes from the normal picture just read.
  MoveTo(r.x, r.y);
  // The record's right and bottom lie just outside the region, while a QRect built from two points
  // includes its last corner: 0, 0, 28, 28 becomes (0, 0) to (27, 27), 28 pixels each way. An
  // empty region clears a mask left by an earlier placing.
  if (r.regionRight > r.regionLeft && r.regionBottom > r.regionTop)
    SetEllipticRegion(QRect(QPoint(r.regionLeft, r.regionTop), QPoint(r.regionRight - 1, r.regionBottom - 1)));
  else
    clearMask();
  return ok;
}

void CSkinButton::SwapNormalAndPressed() {
  // A second call swaps them back, and loading pictures again also ends the swap. Until then
  // sizeHint and MoveTo measure the picture now in the first place.
  std::swap(faces_[0], faces_[1]);
  update();
}

QSize CSkinButton::sizeHint() const { return faces_[0].isNull() ? QSize(28, 28) : faces_[0].size(); }

void CSkinButton::paintEvent(QPaintEvent*) {
  SkinFace face = ChooseSkinFace(isDown(), hasFocus(), isEnabled(), !faces_[2].isNull(), !faces_[3].isNull());
  // The cast relies on SkinFace listing its values in the order of faces_.
  const QPixmap& pm = faces_[static_cast<int>(face)];
  if (pm.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, pm);
}

void CSkinBitmapSet::Load(const std::filesystem::path& folder) {
  for (size_t i = 0; i < kPlaces.size(); ++i) {
    // Slot 0 is off and slot 1 is on, matching s in DrawIndicator. The pictures skip KeyedPixmap,
    // so magenta in them would be drawn as it is.
    bitmaps_[i][0] = QPixmap::fromImage(LoadResourceBitmap(folder, kPlaces[i].off));
    bitmaps_[i][1] = QPixmap::fromImage(LoadResourceBitmap(folder, kPlaces[i].on));
  }
}

void CSkinBitmapSet::DrawIndicator(QPainter& painter, int i, int s) const {
  if (i < 0 || i >= static_cast<int>(kPlaces.size()) || (s != 0 && s != 1)) return;
  const QPixmap& pm = bitmaps_[i][s];
  if (pm.isNull()) return;
  // Source and target are both 20 x 20, so a larger picture is cropped to its top left corner, not
  // scaled. Indicator 1 in state 1 draws bitmap 254 at (909, 250).
  painter.drawPixmap(QRect(kPlaces[i].x, kPlaces[i].y, 20, 20), pm, QRect(0, 0, 20, 20));
}

}  // namespace dvr::ui
