#pragma once
// The CD-writing engine behind the CD writer: lists the burners, opens one,
// tells whether a writable disc is in it and burns a tree of files onto it
// as an ISO 9660 session with Joliet names. A disc that holds earlier
// sessions keeps them: the new session carries their tree forward, so every
// earlier backup is still listed (see iso_session.h).
//
// The engine's list names each burner by its target as drives.ini gives it
// ("/dev/sr0", "stdio:/path/disc.iso" for an image file standing in for a
// disc) and ends with an image-file recorder that is never used for a
// backup. Calls come from one thread at a time; Burn reports on the calling
// thread.
#include <memory>
#include <string>
#include <vector>

#include "cdburn/iso_item.h"

namespace dvr {

struct CdEngineDrive {
  std::string name;
  bool writer = false;  // can write a CD
};

// Missing: no disc (or none the drive can write); Closed: a disc that takes nothing more.
enum class CdMedia { Missing, Writable, Closed };

// Results of a burn, numbered as the CD writer reports them.
enum CdBurnResult : int {
  kBurnOk = 0,
  kBurnUnknownFormat = 1,
  kBurnInvalidDrive = 2,
  kBurnFailed = 3,
  kBurnNotAllowed = 4,
  kBurnDriveNotAllowed = 5,
  kBurnUserAborted = 6,
  kBurnBadMessageFile = 7,
  kBurnDiscClosed = 8,  // the disc takes no more sessions: nothing was written
  kBurnDiscFull = 9,    // the session does not fit the room left: nothing was written
};

class CdBurnEvents {
 public:
  virtual ~CdBurnEvents() = default;
  virtual void OnProgress(int percent) = 0;  // 0-100, when it changes
  virtual void OnPhase(const std::string& text) = 0;
  virtual void OnLogLine(const std::string& text) = 0;
  // Polled while the burn runs; true aborts it.
  virtual bool Aborted() = 0;
};

class CdEngine {
 public:
  virtual ~CdEngine() = default;
  virtual std::vector<CdEngineDrive> Drives() const = 0;
  // Opens drive `index` of Drives(), closing the one open before. False when
  // the drive cannot be taken (then none is open).
  virtual bool OpenDevice(size_t index) = 0;
  virtual void CloseDevice() = 0;
  virtual bool deviceOpen() const = 0;
  // The disc in the open drive (Missing when no drive is open).
  virtual CdMedia DiscInfo() = 0;
  // Burns `root`, with everything under it, at the disc's top level under
  // the volume name `volume`, merged into the tree of the disc's last
  // session when there is one (folders of the same name, compared without
  // case, are one folder; a file of the same name is replaced).
  virtual CdBurnResult Burn(const IsoItem& root, const std::string& volume, CdBurnEvents& events) = 0;
};

// The engine on libburn and libisofs, loaded at run time. `targets` are the
// CD writers' targets of drives.ini; real drives are scanned only when one of
// them is not an image file. Null (with the reason in `why`) when either
// library cannot be loaded.
std::unique_ptr<CdEngine> LoadLibburnEngine(const std::vector<std::string>& targets, std::string* why = nullptr);

// True for a target that is an image file ("stdio:" followed by its path).
bool IsImageFileTarget(const std::string& target);

}  // namespace dvr
