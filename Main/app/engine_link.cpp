#include "engine_link.h"

#include <QMetaObject>
#include <cstdio>

#include "profile/profile_file.h"

namespace dvr::recorder {

void QueuedEngineOwner::Queue(std::function<void()> f) {
  QObject* t = target_.data();
  if (!t) return;
  QMetaObject::invokeMethod(t, std::move(f), Qt::QueuedConnection);
}

void QueuedEngineOwner::PostRecordEvent(uint32_t wparam, int64_t lparam) {
  Queue([n = notices_, wparam, lparam] { n->OnRecorderEvent(wparam, lparam); });
}

void QueuedEngineOwner::Log(int code, int camera) {
  Queue([n = notices_, code, camera] { n->WriteLog(code, camera); });
}

void QueuedEngineOwner::ShowMessage(std::string_view text) {
  Queue([n = notices_, s = std::string(text)] { n->ShowMessage(s); });
}

void QueuedEngineOwner::LogText(std::string_view text) {
  Queue([n = notices_, s = std::string(text)] { n->LogText(s); });
}

void QueuedEngineOwner::Trace(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

Status SettingsRingFile::Save(const ImageboxInfo& info) {
  ProfileFile f(file_);
  return f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
}

}  // namespace dvr::recorder
