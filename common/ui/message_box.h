#pragma once
// The suite's message boxes: an OK button, the program's caption by default.
// The text always goes to the error output too; without a display
// (QT_QPA_PLATFORM=offscreen) nobody could press OK, so it goes there only.
#include <string>
#include <string_view>

class QWidget;

namespace dvr::ui {

enum class MessageIcon { Information, Warning, Error };

// True when the program runs without a display.
bool Offscreen();

// `program` prefixes the error-output line; an empty caption shows `program`.
void ShowMessageBox(QWidget* owner, std::string_view program, const std::string& text,
                    const std::string& caption = "", MessageIcon icon = MessageIcon::Information);

// The same box, shown without waiting for OK: the program goes on meanwhile.
// It goes with its owner.
void ShowNoticeBox(QWidget* owner, std::string_view program, const std::string& text,
                   const std::string& caption = "", MessageIcon icon = MessageIcon::Information);

// Closes every modal box the program shows (its answer is Cancel, or OK
// where it has no other), so that the code waiting for it goes on: the
// session's end must not wait for a person to press OK.
void CloseModalBoxes();

}  // namespace dvr::ui
