/*
 * Turns errors into message boxes and exceptions. Each exception class builds a request, one form
 * for reporting and one for showing with an owner window, and ShowMessageBox passes a request to
 * the installed handler or, when there is none, to standard error. The handler is shared by the
 * whole process and guarded by a mutex.
 */
#include "exceptions.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

namespace dvr::tavik {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

MessageBoxHandler& Handler() {
  static MessageBoxHandler h;
  return h;
}

MessageResult DefaultBox(const MessageBoxRequest& r) {
  std::cerr << (r.caption ? *r.caption : std::string("Error")) << ": " << r.text << std::endl;
  // Nobody can answer here, so a yes/no question counts as No; DebugPrompt therefore never traps
  // without a handler.
  return r.buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
}

std::string JoinedText(int code, const std::string& text) {
  const char* sys = ::strerrordesc_np(code);
  // Null means the code is unknown, and the caller's text is then dropped. Otherwise ENOENT with
  // "x" gives "No such file or directory x".
  if (!sys) return "fail to output message";
  return std::string(sys) + " " + text;
}

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  // The label is 10 characters long, so atoi starts just after it and skips the blank; a TracerPid
  // of 0 means no tracer.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("TracerPid:")) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(HandlerMutex());
  Handler() = std::move(handler);
}

MessageResult ShowMessageBox(const MessageBoxRequest& request) {
  MessageBoxHandler h;
  {
    std::lock_guard<std::mutex> g(HandlerMutex());
    // Copied under the lock but called after its release, so a handler may itself call
    // SetMessageBoxHandler without deadlock.
    h = Handler();
  }
  return h ? h(request) : DefaultBox(request);
}

CBaseException::CBaseException(std::string text) : text_(std::move(text)) {}

MessageBoxRequest CBaseException::ReportRequest() const {
  return {text_, std::string("Infomation"), MessageIcon::None, MessageButtons::Ok, 0};
}

MessageBoxRequest CBaseException::ShowRequest(WindowId owner) const {
  return {text_, std::nullopt, MessageIcon::None, MessageButtons::Ok, owner};
}

MessageBoxRequest CTooManyObjException::ReportRequest() const {
  return {text(), std::nullopt, MessageIcon::None, MessageButtons::Ok, 0};
}

MessageBoxRequest CTooManyObjException::ShowRequest(WindowId owner) const {
  return {"Too many objects...", std::nullopt, MessageIcon::None, MessageButtons::Ok, owner};
}

// Reads errno at construction, so no other call that can change it may come between the failure
// and this.
CGettingLastException::CGettingLastException(std::string text) : CGettingLastException(errno, std::move(text)) {}

// The parameter has been moved into the base by the time message_ is built, hence this->text().
CGettingLastException::CGettingLastException(int error_code, std::string text)
    : CBaseException(std::move(text)), error_code_(error_code), message_(JoinedText(error_code, this->text())) {}

MessageBoxRequest CGettingLastException::ReportRequest() const {
  return {message_, std::string("Error"), MessageIcon::Information, MessageButtons::Ok, 0};
}

MessageBoxRequest CGettingLastException::ShowRequest(WindowId owner) const {
  MessageBoxRequest r = ReportRequest();
  r.owner = owner;
  return r;
}

void ThrowBaseException(const std::string& text) { throw CBaseException(text); }
void ThrowTooManyObjException() { throw CTooManyObjException(); }
void ThrowGettingLastException(const std::string& text) { throw CGettingLastException(text); }

void DebugPrompt(const std::string& caption) {
  MessageResult r = ShowMessageBox(
      {"Do you Start Debugging?", caption, MessageIcon::Error, MessageButtons::YesNo, 0});
  // Without a tracer, SIGTRAP would by default end the process, so a Yes alone is not enough.
  if (r == MessageResult::Yes && DebuggerAttached()) ::raise(SIGTRAP);
}

}  // namespace dvr::tavik
