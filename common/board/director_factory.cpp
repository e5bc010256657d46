/*
 * Builds and owns the one board object of the process, over whichever device backend is installed.
 * GetDirectorFactory makes the factory on first use; the factory then searches for boards, builds
 * the board list and creates the object that matches the selected type, keeping both for later
 * calls. Two locks are involved: g_factory_mu guards the choice of factory and is released before
 * the factory's own mu_ guards the list and the object.
 */
#include "board/director_factory.h"

#include <string>

#include "board/pci_families.h"
#include "board/portix_director.h"

namespace dvr::board {
namespace {

std::mutex g_factory_mu;  // the process's factory, the installed maker and the backend for the next one
std::unique_ptr<CDirectorFactory> g_factory;
BackendMaker g_make_backend;
std::unique_ptr<BoardBackend> g_next_backend;

// A machine without capture devices: no USB box, no board library.
class NoBoards final : public BoardBackend {
 public:
  bool UsbBoxSearch() override { return false; }
  CaptureLibrary* Library(BoardClass) override { return nullptr; }
  DioPort& Dio() override { return ProcessDioPort(); }
};

std::unique_ptr<CDirector> MakePciDirector(BoardClass family, const BoardTypeInfo& info,
                                           CaptureLibrary& library, DioPort& dio) {
  switch (family) {
    case BoardClass::kKev8n16: return std::make_unique<CDirectorKev8n16>(info, library, dio);
    case BoardClass::kTorva50: return std::make_unique<CDirectorTorva50>(info, library, dio);
    case BoardClass::kTorva100: return std::make_unique<CDirectorTorva100>(info, library, dio);
    case BoardClass::kZar8n16: return std::make_unique<CDirectorZar8n16>(info, library, dio);
    case BoardClass::kTorva200: return std::make_unique<CDirectorTorva200>(info, library, dio);
    default: return nullptr;
  }
}

}  // namespace

CDirectorFactory::CDirectorFactory(std::unique_ptr<BoardBackend> backend)
    : backend_(std::move(backend)) {}

CDirectorFactory::~CDirectorFactory() = default;

// The caller must hold mu_. That mutex is not recursive, so CreateDirector calls this and not
// BoardList.
const CBoardList& CDirectorFactory::ListLocked() {
  if (list_) return *list_;
  SearchRecord found;
  // The USB box is searched once per process; when present it is the only board.
  if (!usb_searched_) {
    usb_searched_ = true;
    usb_found_ = backend_->UsbBoxSearch();
  }
  if (usb_found_) {
    found.count = 1;
    found.type[0] = kTypePortix;
  } else if (CaptureLibrary* pci = backend_->Library(BoardClass::kTorva50)) {
    // The library fills count and the 16 types as one run of 17 words. A failed search may leave
    // part of it filled, so the record is reset to no boards.
    if (pci->dw_VeLTBDSearch(&found.count) != 0) found = SearchRecord{};
  }
  list_.emplace(found, BoardListFilePath());
  return *list_;
}

const CBoardList& CDirectorFactory::BoardList() {
  std::lock_guard<std::mutex> g(mu_);
  // The reference outlives the lock: list_ is filled once and not replaced while the factory
  // exists.
  return ListLocked();
}

uint32_t CDirectorFactory::GetBoardType() { return BoardList().selected_type(); }

uint32_t CDirectorFactory::GetPciNumber() { return BoardList().selected(); }

DirectorRef CDirectorFactory::CreateDirector() {
  std::lock_guard<std::mutex> g(mu_);
  const uint32_t type = ListLocked().selected_type();
  if (director_) return DirectorRef(director_.get(), Status::Ok());
  const BoardTypeInfo* info = FindBoardType(type);
  if (info == nullptr) {
    return DirectorRef(nullptr,
                       Status::Error("no usable board: unknown board type " + std::to_string(type)));
  }
  if (info->board_class == BoardClass::kPortix) {
    if (PortixFunctions* portix = backend_->Portix())
      director_ = std::make_unique<CDirectorPortix>(*info, *portix, &usb_searched_, &usb_found_);
  } else if (CaptureLibrary* library = backend_->Library(info->board_class)) {
    director_ = MakePciDirector(info->board_class, *info, *library, backend_->Dio());
  }
  // Nothing has been made when the type has class kNone or the backend returned null. The failure
  // is not remembered, so the next call tries again.
  if (!director_) {
    return DirectorRef(nullptr, Status::Error("no usable board: board type " +
                                              std::to_string(type) + " (" + info->name +
                                              ") has no board class"));
  }
  return DirectorRef(director_.get(), Status::Ok());
}

PortixFunctions* CDirectorFactory::Portix() {
  std::lock_guard<std::mutex> g(mu_);
  return backend_->Portix();
}

CDirectorFactory& GetDirectorFactory() {
  std::lock_guard<std::mutex> g(g_factory_mu);
  if (!g_factory) {
    // A backend handed over for a test comes first and is used up by the move; then comes the
    // installed maker, then NoBoards. The maker runs with g_factory_mu held, so calling
    // GetDirectorFactory from inside it would deadlock.
    std::unique_ptr<BoardBackend> backend = std::move(g_next_backend);
    if (!backend && g_make_backend) backend = g_make_backend();
    if (!backend) backend = std::make_unique<NoBoards>();
    g_factory = std::make_unique<CDirectorFactory>(std::move(backend));
  }
  return *g_factory;
}

void UseBoardBackend(BackendMaker make) {
  std::lock_guard<std::mutex> g(g_factory_mu);
  // A factory that already exists keeps its backend; the new maker counts from the next one.
  g_make_backend = std::move(make);
}

void ResetBoardLayerForTest(std::unique_ptr<BoardBackend> backend) {
  std::lock_guard<std::mutex> g(g_factory_mu);
  // References and DirectorRef objects taken from the old factory dangle after this.
  g_factory.reset();
  g_next_backend = std::move(backend);
}

DirectorRef CreateDirector() { return GetDirectorFactory().CreateDirector(); }
uint32_t GetBoardType() { return GetDirectorFactory().GetBoardType(); }
uint32_t GetPciNumber() { return GetDirectorFactory().GetPciNumber(); }

}  // namespace dvr::board
