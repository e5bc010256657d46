#pragma once
// An edit with a keyboard button at its right end that starts the on-screen
// keyboard, so IDs and passwords can be typed without a keyboard.
#include <sys/types.h>

#include <QLineEdit>
#include <QPixmap>
#include <filesystem>

namespace dvr::ui {

// The on-screen keyboard program: named by the registry string
// "OnScreenKeyboard" of the application key, else <Windows folder>/system32/osk.
// Started by its argv only and never waited for.
class OnScreenKeyboard {
 public:
  OnScreenKeyboard();
  explicit OnScreenKeyboard(std::filesystem::path program) : program_(std::move(program)) {}
  ~OnScreenKeyboard();
  OnScreenKeyboard(const OnScreenKeyboard&) = delete;
  OnScreenKeyboard& operator=(const OnScreenKeyboard&) = delete;

  static std::filesystem::path ConfiguredProgram();
  // Starts the keyboard unless the one we started still runs. False when it
  // was running already or could not be started (nothing is reported).
  bool Start();
  bool Running();
  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path program_;
  pid_t pid_ = -1;
};

class CKeyboardEdit : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kButtonWidth = 50;

  // `keyboard` is shared by the edits of a program and may be null.
  CKeyboardEdit(QWidget* parent, const std::filesystem::path& folder, OnScreenKeyboard* keyboard);
  // "VKeyEnable.bmp" / "VKeyDisable.bmp"; a missing file leaves the button as it was.
  bool LoadButtonBitmap(const std::string& name);
  QRect ButtonRect() const;
  bool focused() const { return focused_; }
  bool hovering() const { return hovering_; }
  const std::string& bitmapName() const { return bitmapName_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  std::filesystem::path folder_;
  OnScreenKeyboard* keyboard_;
  QPixmap button_;
  std::string bitmapName_;
  bool focused_ = false;
  bool hovering_ = false;
};

}  // namespace dvr::ui

namespace dvr::console {
using ui::CKeyboardEdit;
using ui::OnScreenKeyboard;
}  // namespace dvr::console
