/*
 * Draws a line edit with a picture button at its right end and starts an external keyboard program
 * when that button is pressed. The edit only borrows the OnScreenKeyboard, which must outlive the
 * edits pointing to it. That object remembers one child process at a time and checks whether it
 * has ended before starting another. Focus and hover events just set flags and ask for a repaint,
 * and paintEvent turns the flags into the outline colour.
 */
#include "ui/keyboard_edit.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "drives/drive_map.h"
#include "process/spawn.h"
#include "registry/registry.h"
#include "settings/channel_value.h"
#include "ui/skin_bitmap.h"

namespace dvr::ui {

OnScreenKeyboard::OnScreenKeyboard() : program_(ConfiguredProgram()) {}

// The last check collects a keyboard that has already ended; one still on screen is not closed
// here.
OnScreenKeyboard::~OnScreenKeyboard() { Running(); }

std::filesystem::path OnScreenKeyboard::ConfiguredProgram() {
  if (auto named = RegistryGetString(kAppKey, "OnScreenKeyboard"); named && !named->empty())
    return std::filesystem::path(*named);
  return FindNoCase(FindNoCase(WindowsFolder(), "system32"), "osk");
}

bool OnScreenKeyboard::Running() {
  if (pid_ <= 0) return false;
  if (ReapChild(pid_, false)) {
    // Once the child is reaped the system may give its id to another process, so it is forgotten
    // at once.
    pid_ = -1;
    return false;
  }
  return true;
}

bool OnScreenKeyboard::Start() {
  if (Running()) return false;
  // A relative name from the registry is refused, so the program started does not depend on the
  // working folder.
  if (program_.empty() || !program_.is_absolute()) return false;
  pid_t pid = -1;
  if (!SpawnProgram(program_, {}, SpawnOptions{}, &pid)) return false;
  pid_ = pid;
  return true;
}

CKeyboardEdit::CKeyboardEdit(QWidget* parent, const std::filesystem::path& folder, OnScreenKeyboard* keyboard)
    : QLineEdit(parent), folder_(folder), keyboard_(keyboard) {
  // Keeps typed text from running under the button.
  setTextMargins(0, 0, kButtonWidth, 0);
  setFrame(false);
  setMouseTracking(true);
  LoadButtonBitmap("VKeyEnable.bmp");
}

bool CKeyboardEdit::LoadButtonBitmap(const std::string& name) {
  const QImage image = ui::LoadBmpImage(FindNoCase(folder_, name));
  if (image.isNull()) return false;
  button_ = QPixmap::fromImage(image);
  bitmapName_ = name;
  update();
  return true;
}

QRect CKeyboardEdit::ButtonRect() const {
  // Worked out from the current size, so painting and hit testing agree after a resize: at width
  // 200 the button covers x 150 to 199.
  return QRect(width() - kButtonWidth, 0, kButtonWidth, height());
}

void CKeyboardEdit::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  QPainter p(this);
  if (!button_.isNull()) p.drawPixmap(ButtonRect(), button_);
  // Focus outranks hover, so a focused edit keeps its dark outline under the mouse.
  QColor outline = focused_ ? QColor(22, 0, 87) : hovering_ ? palette().color(QPalette::WindowText)
                                                            : QColor(192, 192, 192);
  p.setPen(outline);
  // A one-pixel outline reaches one pixel past the rectangle's width and height; without the -1
  // the right and bottom edges would be cut off.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CKeyboardEdit::mousePressEvent(QMouseEvent* e) {
  if (ButtonRect().contains(e->position().toPoint())) {
    // Only the button starts the keyboard; the edit keeps its text.
    if (keyboard_) keyboard_->Start();
    setFocus(Qt::MouseFocusReason);
    e->accept();
    return;
  }
  QLineEdit::mousePressEvent(e);
}

void CKeyboardEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new one.
  if (e->type() == QEvent::EnabledChange) LoadButtonBitmap(isEnabled() ? "VKeyEnable.bmp" : "VKeyDisable.bmp");
}

void CKeyboardEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (!focused_) {
    focused_ = true;
    update();
  }
}

void CKeyboardEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (focused_) {
    focused_ = false;
    update();
  }
}

void CKeyboardEdit::enterEvent(QEnterEvent* e) {
  hovering_ = true;
  update();
  QLineEdit::enterEvent(e);
}

void CKeyboardEdit::leaveEvent(QEvent* e) {
  hovering_ = false;
  update();
  QLineEdit::leaveEvent(e);
}

}  // namespace dvr::ui
