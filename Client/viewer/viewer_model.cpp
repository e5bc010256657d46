/*
 * Keeps the pane state of a viewer and turns clicks, drops and timer ticks into changes of that
 * state and calls on the view. A layout or channel change runs in a fixed order: pause the view,
 * choose the page, reset the request states, recompute the rectangles, send commands, resume. The
 * page choice sets firstPane and paneOnPage, from which the rectangles, visible mask and button
 * looks follow. Pane assignments also keep the camera bits in the connected server's two masks in
 * step. Hit tests read the rectangles last stored in the panes, so geometry must be computed
 * before a point is looked up.
 */
#include "viewer/viewer_model.h"

#include <algorithm>
#include <utility>

namespace dvr::client {

namespace {
// PaneAtPoint returns -1 for a miss and a cleared slot holds -1 for server and camera, so ranges
// are checked before a cast to size_t, which would turn -1 into a huge index.
bool ValidPane(int p) { return p >= 0 && p < kPaneCount; }
bool ValidServer(int s) { return s >= 0 && s < kServerCount; }
bool ValidCamera(int c) { return c >= 0 && c < kCameraCount; }
}  // namespace

// A null view is replaced by the member none_, whose calls do nothing, so view() can be
// dereferenced without a check.
CViewerModel::CViewerModel(ViewerView* view) : view_(view ? view : &none_) {}

// --- Servers -----------------------------------------------------------------

ServerRecord* CViewerModel::Server(int index) {
  return ValidServer(index) ? servers_[static_cast<size_t>(index)].get() : nullptr;
}
const ServerRecord* CViewerModel::Server(int index) const {
  return ValidServer(index) ? servers_[static_cast<size_t>(index)].get() : nullptr;
}

// Returns null both for an index out of range and for one already taken. The model keeps
// ownership; the pointer is good until RemoveServer is called for that index.
ServerRecord* CViewerModel::AddServer(int index) {
  if (!ValidServer(index) || servers_[static_cast<size_t>(index)]) return nullptr;
  auto& s = servers_[static_cast<size_t>(index)];
  s = std::make_unique<ServerRecord>();
  s->index = index;
  return s.get();
}

void CViewerModel::RemoveServer(int index) {
  if (ValidServer(index)) servers_[static_cast<size_t>(index)].reset();
}

bool CViewerModel::IsConnected(int index) const {
  const ServerRecord* s = Server(index);
  return s && s->imageOpen;
}

// Counts records, open or not, so a server still without an image connection is included here
// although IsConnected is false for it.
int CViewerModel::CountConnections() const {
  return static_cast<int>(std::count_if(servers_.begin(), servers_.end(), [](const auto& s) { return s != nullptr; }));
}

// Does nothing unless the image connection is open, so callers may pass the -1 of an empty slot.
// Camera 3 clears bit 3 (value 8) in both masks.
void CViewerModel::ForgetCamera(int server, int camera) {
  if (!IsConnected(server) || !ValidCamera(camera)) return;
  ServerRecord* s = Server(server);
  s->requestedMask &= ~(1u << camera);
  s->assignedMask &= ~(1u << camera);
}

// --- Pages of panes ------------------------------------------------------------

int CViewerModel::PageDivisor() const {
  static constexpr int kDivisor[4] = {1, 4, 9, 16};
  return kDivisor[std::min<int>(splitMode, 3)];
}

// Stores the page holding currentPane under the present layout: pane 13 with four panes gives 13 /
// 4 = page 3.
void CViewerModel::SaveSplitPage() {
  splitPage[std::min<int>(splitMode, 3)] = static_cast<uint8_t>(currentPane / PageDivisor());
}

void CViewerModel::ApplySplitMode() {
  // perSide must be set before LayoutPanes, which uses it for the loss picture rectangles and
  // passes it to SetSplit.
  perSide = static_cast<uint8_t>(std::min<int>(splitMode, 3) + 1);
  LayoutPanes(true);
  for (int m = 0; m < 4; ++m) {
    const bool current = m == splitMode;
    view().SetButtonLook(ctl::kSplitFirst + m, !current, current);
  }
}

void CViewerModel::LayoutPanes(bool useSavedPage) {
  const int mode = std::min<int>(splitMode, 3);
  int page = (useSavedPage || mode == 3) ? splitPage[static_cast<size_t>(mode)] : currentPane / PageDivisor();
  // Nine panes do not divide 16, so that layout steps by 7: page 0 shows panes 0-8 and page 1
  // shows 7-15, with 7 and 8 on both.
  static constexpr int kStep[4] = {1, 4, 7, 16};
  const int count = (mode + 1) * (mode + 1);
  // A page always lies inside the 16 panes.
  const int first = std::clamp(page * kStep[mode], 0, kPaneCount - count);
  firstPane = static_cast<uint8_t>(first);
  // lastPane is one past the end: page 1 of the four-pane layout gives firstPane 4 and lastPane 8.
  lastPane = static_cast<uint8_t>(first + count);
  paneOnPage.fill(0);
  for (int p = 0; p < kPaneCount; ++p) {
    const bool on = p >= first && p < first + count;
    paneOnPage[static_cast<size_t>(p)] = on;
    panes[static_cast<size_t>(p)].SetOnPage(on);
  }
  view().EraseVideoArea();
  for (int p = 0; p < kPaneCount; ++p) {
    // The erase above wiped the loss pictures, so they are drawn again. GetPaneRect also rewrites
    // the rectangles of all panes; with no lost pane they stay old until the caller runs
    // ComputePaneRects.
    if (videoState[static_cast<size_t>(p)] == kVideoLost) DrawLossImage(GetPaneRect(p), p);
  }
  view().SetSplit(perSide, firstPane);
}

void CViewerModel::ResetChannelRequests() {
  // One bit per pane on the page: panes 4-7 give 0xF0. LayoutPanes must have filled paneOnPage
  // first.
  visiblePanes = 0;
  for (int p = 0; p < kPaneCount; ++p)
    if (paneOnPage[static_cast<size_t>(p)]) visiblePanes |= 1u << p;
  recordedAudio = 0;
  imageRequest.fill(kImagePlayMode);
  audioRequest.fill(remoteSearch ? kAudioRecorded : kAudioStop);
  modemRequest = 1;
  for (int p = 0; p < kPaneCount; ++p) {
    const bool on = paneOnPage[static_cast<size_t>(p)] != 0;
    panes[static_cast<size_t>(p)].SetOnPage(on);
    view().SetButtonLook(ctl::kChannelFirst + p, !on, on);
  }
}

// --- Layouts and channel buttons -------------------------------------------------

void CViewerModel::OnSplitButton(int mode) {
  if (mode < 0 || mode > 3) return;
  view().PauseView();
  // Must come before splitMode changes, because the page is worked out with the old layout's
  // divisor. Returning to that layout later brings this page back.
  SaveSplitPage();
  splitMode = static_cast<uint8_t>(mode);
  ApplySplitMode();
  ResetChannelRequests();
  ComputePaneRects();
  view().SendCommands();
  view().SendAudioCommandsLan();
  view().ResumeView();
  // Set only after the sends, which therefore run with the kImagePlayMode that
  // ResetChannelRequests stored.
  imageRequest.fill(kImageLive);
}

void CViewerModel::SelectPane(int pane) {
  if (!ValidPane(pane)) return;
  view().PauseView();
  currentPane = static_cast<uint8_t>(pane);
  // Passing false makes the page follow the new pane: pane 10 in the nine-pane layout gives page
  // 1, panes 7-15.
  LayoutPanes(false);
  ResetChannelRequests();
  ComputePaneRects();
  view().SendCommands();
  view().SendAudioCommandsLan();
  view().ResumeView();
  if (allServers == 1) imageRequest.fill(kImageLive);
}

// --- Pane geometry -----------------------------------------------------------------

void CViewerModel::ComputePaneRects() {
  const int n = std::max<int>(perSide, 1);
  // Integer division drops the remainder: 630 pixels over 4 rows gives 157 each, leaving 2 unused
  // at the bottom.
  const int w = videoRect_.Width() / n, h = videoRect_.Height() / n;
  // Clears the panes of the previous page too, so they do not keep old rectangles that PaneAtPoint
  // could hit.
  for (auto& p : panes) p.SetRect({});
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int p = firstPane + i * n + j;
      if (!ValidPane(p)) continue;
      panes[static_cast<size_t>(p)].SetRect({videoRect_.left + j * w, videoRect_.top + i * h,
                                             videoRect_.left + (j + 1) * w, videoRect_.top + (i + 1) * h});
    }
  }
  view().DrawPaneEdges(std::nullopt);
}

int CViewerModel::PaneAtPoint(int x, int y) const {
  for (int p = 0; p < kPaneCount; ++p)
    if (panes[static_cast<size_t>(p)].PtInPane(x, y)) return p;
  return -1;
}

// Besides returning one rectangle, this stores new ones in all panes. With firstPane 4, perSide 2
// and an 840 x 630 area, pane 7 has k = 3, so row 1, column 1: {420, 315, 840, 630}. A pane off
// the page gets a default rectangle.
PaneRect CViewerModel::GetPaneRect(int pane) {
  const int n = perSide;
  if (n == 0) return {};
  const int w = videoRect_.Width() / n, h = videoRect_.Height() / n;
  PaneRect result;
  for (int p = 0; p < kPaneCount; ++p) {
    PaneRect r;
    const int k = p - firstPane;
    if (k >= 0 && k < n * n) {
      const int row = k / n, column = k % n;
      r = {videoRect_.left + column * w, videoRect_.top + row * h, videoRect_.left + (column + 1) * w,
           videoRect_.top + (row + 1) * h};
    }
    panes[static_cast<size_t>(p)].SetRect(r);
    if (p == pane) result = r;
  }
  return result;
}

// Stores the pane's cell in currentCell_, which keeps its former value when the pane is not on the
// page. Unless keep is set, a hit also erases the video area.
bool CViewerModel::LocatePane(int pane, bool keep) {
  const int n = perSide;
  if (n == 0 || !ValidPane(pane)) return false;
  const int w = videoRect_.Width() / n, h = videoRect_.Height() / n;
  bool found = false;
  for (int row = 0; row < n && !found; ++row) {
    for (int column = 0; column < n; ++column) {
      const int p = firstPane + row * n + column;
      if (ValidPane(p) && paneOnPage[static_cast<size_t>(p)] && p == pane) {
        currentCell_ = {videoRect_.left + column * w, videoRect_.top + row * h, w, h};
        found = true;
      }
    }
  }
  if (found && !keep) view().EraseVideoArea();
  return found;
}

// --- Pane assignment and drag and drop ---------------------------------------------

void CViewerModel::OnPaneDrop(int x, int y, int source) {
  if (!ValidPane(source)) return;
  const bool live = allServers == 1;
  if (live) {
    pictureDrawn[static_cast<size_t>(source)] = 0;
    view().PauseView();
  }
  // The destructor resumes the view on every return below, matching the pause made only in the
  // live case.
  struct Resume {
    CViewerModel* m;
    bool on;
    ~Resume() {
      if (on) m->view().ResumeView();
    }
  } resume{this, live};

  const int target = PaneAtPoint(x, y);
  if (target == source) return;
  CPaneSlot& from = panes[static_cast<size_t>(source)];
  if (target < 0) {
    // Must run before the slot is set to -1, since it needs the old server and camera to clear
    // their bits.
    ForgetCamera(from.server(), from.camera());
    paneRecord.Set(static_cast<size_t>(source), 0);
    from.Set(-1, -1);
    // An emptied pane shows nothing: a loss picture is not drawn into it again.
    videoState[static_cast<size_t>(source)] = kVideoNone;
    view().FillPaneGrey(from.rect().Shrunk(2));
    view().SendCommands();
    return;
  }
  CPaneSlot& to = panes[static_cast<size_t>(target)];
  const int a = videoState[static_cast<size_t>(source)], b = videoState[static_cast<size_t>(target)];
  // Nothing would be gained by moving a lost or blank source onto a lost target, so both panes and
  // their marks stay as they are.
  if (b == kVideoLost && (a == kVideoLost || a == kVideoNone)) return;
  paneRecord.Swap(static_cast<size_t>(source), static_cast<size_t>(target));
  const int s = from.server(), c = from.camera();
  from.Set(to.server(), to.camera());
  to.Set(s, c);
  // From here the slots are already exchanged, while a and b still hold the states from before.
  // The loss picture follows its camera into the source pane.
  if (a == kVideoShown && b == kVideoLost) {
    view().FillPaneGrey(from.rect().Shrunk(2));
    SwapLossImage(from.rect().Shrunk(2), source, target);
    return;
  }
  view().FillPaneGrey(from.rect().Shrunk(2));
  view().FillPaneGrey(to.rect().Shrunk(2));
  if (a == kVideoLost) SwapLossImage(to.rect().Shrunk(2), source, target);
}

void CViewerModel::AssignCameraToPane(int server, int camera, int x, int y) {
  if (!ValidServer(server) || !ValidCamera(camera)) return;
  // A camera may occupy only one pane, on or off the page; a second assignment is ignored.
  for (const auto& p : panes)
    if (p.Matches(server, camera)) return;
  const int target = PaneAtPoint(x, y);
  if (target >= 0) {
    CPaneSlot& pane = panes[static_cast<size_t>(target)];
    if (pane.Shows()) ForgetCamera(pane.server(), pane.camera());
    pane.Set(server, camera);
    // The slot is filled even without an open connection, but the mask bits are set only with one.
    if (IsConnected(server)) {
      Server(server)->requestedMask |= 1u << camera;
      Server(server)->assignedMask |= 1u << camera;
    }
    view().SendCommands();
  }
  view().DrawPaneEdges(std::nullopt);
}

void CViewerModel::AssignServerToPanes(int server, bool save) {
  if (!ValidServer(server)) return;
  ServerRecord* s = Server(server);
  // Must copy before the loop overwrites the panes. A second call with save set would replace the
  // saved layout with the one this method made.
  if (save) {
    savedFlag = 1;
    savedPanes = panes;
  }
  if (s && save) {
    savedRequestedMask = s->requestedMask;
    savedAssignedMask = s->assignedMask;
  }
  for (int n = 0; n < kPaneCount; ++n) {
    panes[static_cast<size_t>(n)].Set(server, n);
    if (s) {
      s->requestedMask |= 1u << n;
      s->assignedMask |= 1u << n;
    }
  }
}

// The saved masks do not record whose they are, so pass the server given to AssignServerToPanes.
// savedFlag stays 1, so the restore can be repeated.
void CViewerModel::RestoreLivePanes(int server) {
  if (savedFlag != 1 || !IsConnected(server)) return;
  panes = savedPanes;
  ServerRecord* s = Server(server);
  s->requestedMask = savedRequestedMask;
  s->assignedMask = savedAssignedMask;
  imageRequest[static_cast<size_t>(server)] = kImageLive;
  audioRequest[static_cast<size_t>(server)] = 0;
  view().SendCommands();
  view().SendAudioCommandsLan();
}

void CViewerModel::HitTestPane(int x, int y) {
  if (perSide == 0) return;
  for (int p = 0; p < kPaneCount; ++p) {
    const CPaneSlot& pane = panes[static_cast<size_t>(p)];
    if (pane.server() == -1 || !pane.PtInPane(x, y)) continue;
    const uint8_t mark = paneRecord[static_cast<size_t>(p)] ? 0 : 1;
    paneRecord.Set(static_cast<size_t>(p), mark);
    view().DrawMarkDot(p, pane.rect().Shrunk(2), mark != 0);
    return;
  }
}

// --- Loss picture ----------------------------------------------------------------------

void CViewerModel::DrawLossImage(const PaneRect& rect, int pane) {
  if (allServers != 1 || !ValidPane(pane)) return;
  // Remembering the state lets LayoutPanes draw the picture again after an erase.
  videoState[static_cast<size_t>(pane)] = kVideoLost;
  view().DrawLossPicture(rect);
}

// Moves the loss state between panes: shown and lost become lost and shown, while a lost first
// pane becomes none and the second lost. The caller chooses the rectangle to match.
void CViewerModel::SwapLossImage(const PaneRect& rect, int a, int b) {
  if (allServers != 1 || !ValidPane(a) || !ValidPane(b)) return;
  int& sa = videoState[static_cast<size_t>(a)];
  int& sb = videoState[static_cast<size_t>(b)];
  if (sa == kVideoShown && sb == kVideoLost) {
    sa = kVideoLost;
    sb = kVideoShown;
  } else if (sa == kVideoLost) {
    sa = kVideoNone;
    sb = kVideoLost;
  }
  view().DrawLossPicture(rect);
}

// --- Busy lock ----------------------------------------------------------------------------

void CViewerModel::RunBusyLock(int64_t nowMs) {
  if (remoteSearch == 1 && rxLampState == 1 && recordListLock == 1) {
    view().EnablePlaybackDialog(false);
    view().EnableRecordList(false);
  } else {
    UnlockAfterQuiet(1, nowMs);
  }
  if (remoteSearch == 1 && rxLampState == 1 && playbackLock == 1) {
    view().EnablePlaybackDialog(false);
    for (int id = ctl::kSplitFirst; id < ctl::kChannelFirst + kPaneCount; ++id) view().EnableButton(id, false);
    playbackLock = 1;
  } else {
    UnlockAfterQuiet(0, nowMs);
  }
}

// The first call that finds the lamp off stores the time; a later one releases the lock once more
// than 200 ms have passed. Started at 1000, it still waits at 1200 and unlocks at 1201. A start of
// -1 means no wait is running.
void CViewerModel::UnlockAfterQuiet(int lock, int64_t nowMs) {
  if (lock < 0 || lock > 1) return;
  const uint8_t held = lock == 0 ? playbackLock : recordListLock;
  if (!(remoteSearch == 1 && rxLampState == 0 && held == 1)) return;
  int64_t& since = quietSince_[static_cast<size_t>(lock)];
  if (since < 0) {
    since = nowMs;
  } else if (nowMs - since > 200) {
    UnlockControls(lock);
    since = -1;
  }
}

void CViewerModel::UnlockControls(int lock) {
  if (lock == 0) {
    view().EnablePlaybackDialog(true);
    // One loop covers layout and channel buttons because their identifiers are contiguous, 1035 to
    // 1054.
    for (int id = ctl::kSplitFirst; id < ctl::kChannelFirst + kPaneCount; ++id) {
      // The current layout and channel buttons stay disabled: splitMode 1 and currentPane 5 skip
      // 1036 and 1044.
      if (id == ctl::kSplitFirst + splitMode || id == ctl::kChannelFirst + currentPane) continue;
      view().EnableButton(id, true);
    }
    playbackLock = 0;
  } else if (lock == 1) {
    view().EnableRecordList(true);
    recordListLock = 0;
  }
}

}  // namespace dvr::client
