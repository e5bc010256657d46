#pragma once
// The wrapper library's exceptions. Each can report itself in a message box,
// either on its own (ReportError) or owned by a window (Show).
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace dvr::tavik {

// A message box as the exceptions ask for one; the UI layer shows it.
enum class MessageIcon { None, Information, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };
using WindowId = uintptr_t;  // 0: no owner

struct MessageBoxRequest {
  std::string text;
  std::optional<std::string> caption;  // nullopt: the default caption
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  WindowId owner = 0;
};

using MessageBoxHandler = std::function<MessageResult(const MessageBoxRequest&)>;
// Installed once by the program's UI; without one, boxes go to stderr and are
// answered Ok / No.
void SetMessageBoxHandler(MessageBoxHandler handler);
MessageResult ShowMessageBox(const MessageBoxRequest& request);

class CBaseException : public std::exception {
 public:
  explicit CBaseException(std::string text = {});
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }

  // The boxes ReportError and Show put up.
  virtual MessageBoxRequest ReportRequest() const;
  virtual MessageBoxRequest ShowRequest(WindowId owner) const;
  void ReportError() const { ShowMessageBox(ReportRequest()); }
  void Show(WindowId owner) const { ShowMessageBox(ShowRequest(owner)); }

 private:
  std::string text_;
};

class CTooManyObjException : public CBaseException {
 public:
  CTooManyObjException() = default;
  MessageBoxRequest ReportRequest() const override;
  MessageBoxRequest ShowRequest(WindowId owner) const override;
};

// Carries the error code of the failed call (errno of the calling thread when
// none is given) and a text; the report joins the system's text for the code
// and this text as "%s %s".
class CGettingLastException : public CBaseException {
 public:
  explicit CGettingLastException(std::string text = {});
  CGettingLastException(int error_code, std::string text);
  int error_code() const { return error_code_; }
  // The joined report text, or "fail to output message" when the system has no
  // text for the code.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  MessageBoxRequest ReportRequest() const override;
  MessageBoxRequest ShowRequest(WindowId owner) const override;

 private:
  int error_code_;
  std::string message_;
};

[[noreturn]] void ThrowBaseException(const std::string& text);
[[noreturn]] void ThrowTooManyObjException();
[[noreturn]] void ThrowGettingLastException(const std::string& text);

// Asks "Do you Start Debugging?" under `caption`; on Yes, stops in the
// debugger when one is attached.
void DebugPrompt(const std::string& caption);

}  // namespace dvr::tavik
