#pragma once
// The process's board factory: it builds the board list on first use, keeps
// the selected board type, and creates the one board object for it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "board/board_list.h"
#include "board/board_types.h"
#include "board/capture_library.h"
#include "board/dio_port.h"
#include "board/director.h"
#include "board/portix_functions.h"

namespace dvr::board {

// The device libraries under the board layer.
class BoardBackend {
 public:
  virtual ~BoardBackend() = default;
  // The USB capture library's search: true when the box is present.
  virtual bool UsbBoxSearch() = 0;
  // The capture board library's functions of a PCI family; nullptr for others.
  virtual CaptureLibrary* Library(BoardClass family) = 0;
  virtual DioPort& Dio() = 0;
  // The USB capture library's functions; nullptr where it is not present.
  virtual PortixFunctions* Portix() { return nullptr; }
};

// Makes the device libraries each new factory works over. The program's
// hardware unit installs it at start, before the factory's first use; with
// none installed the factory finds no board.
using BackendMaker = std::function<std::unique_ptr<BoardBackend>()>;
void UseBoardBackend(BackendMaker make);

class CDirectorFactory {
 public:
  explicit CDirectorFactory(std::unique_ptr<BoardBackend> backend);
  ~CDirectorFactory();
  CDirectorFactory(const CDirectorFactory&) = delete;
  CDirectorFactory& operator=(const CDirectorFactory&) = delete;

  DirectorRef CreateDirector();
  uint32_t GetBoardType();
  uint32_t GetPciNumber();
  // The board list, built on first use.
  const CBoardList& BoardList();
  bool UsbBoxSearched() const { return usb_searched_; }
  bool UsbBoxFound() const { return usb_found_; }
  // The USB capture library the box's board object works over (null where
  // there is none): the box's own controls call it directly.
  PortixFunctions* Portix();

 private:
  const CBoardList& ListLocked();

  std::mutex mu_;  // the list, the USB bytes and the board object
  std::unique_ptr<BoardBackend> backend_;
  bool usb_searched_ = false;
  bool usb_found_ = false;
  std::optional<CBoardList> list_;
  std::unique_ptr<CDirector> director_;  // destroyed before the backend it uses
};

CDirectorFactory& GetDirectorFactory();

// Tests only: drops the process's factory and its board object; the next use
// builds a new one over `backend` (nullptr: the installed libraries) and
// reads the board list file of the machine root as it is then.
void ResetBoardLayerForTest(std::unique_ptr<BoardBackend> backend);

}  // namespace dvr::board
