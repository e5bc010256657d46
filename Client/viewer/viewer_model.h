#pragma once
// The viewer's engine state, kept apart from its windows: the servers, the
// request states, the 16 panes and their pages, and the operations of the
// layouts, pane assignment and drag and drop. The main window owns one and
// gives it a ViewerView to draw through. Runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/pane_marks.h"
#include "viewer/pane_slot.h"
#include "viewer/server_record.h"
#include "viewer/viewer_view.h"

namespace dvr::client {

// Connection kinds.
inline constexpr uint32_t kConnLan = 1;
inline constexpr uint32_t kConnIsdn = 2;
inline constexpr uint32_t kConnPstn = 3;

// Image request state "live" and audio state "stop" of the command senders.
inline constexpr uint8_t kImageLive = 2;
inline constexpr uint8_t kImagePlayMode = 1;
inline constexpr uint8_t kAudioStop = 1;
inline constexpr uint8_t kAudioRecorded = 5;

struct PaneCell {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PaneCell&) const = default;
};

class CViewerModel {
 public:
  explicit CViewerModel(ViewerView* view = nullptr);
  void SetView(ViewerView* view) { view_ = view ? view : &none_; }

  // --- Servers -------------------------------------------------------------
  ServerRecord* Server(int index);
  const ServerRecord* Server(int index) const;
  // Creates the record of a free index (the connections fill it in).
  ServerRecord* AddServer(int index);
  void RemoveServer(int index);
  // Has a record with an open image connection.
  bool IsConnected(int index) const;
  int CountConnections() const;

  // --- Pages of panes ------------------------------------------------------
  void SaveSplitPage();
  void ApplySplitMode();
  void LayoutPanes(bool useSavedPage);
  // Recomputes the visible panes, sets every server's request states for the
  // new page and shows each pane's page on its channel button.
  void ResetChannelRequests();

  // --- Layouts and channel buttons -----------------------------------------
  void OnSplitButton(int mode);
  void OnChannelButton(int channel) { SelectPane(channel - 1); }
  void SelectPane(int pane);

  // --- Pane geometry (video area client coordinates) ------------------------
  void SetVideoRect(const PaneRect& rect) { videoRect_ = rect; }
  const PaneRect& videoRect() const { return videoRect_; }
  void ComputePaneRects();
  int PaneAtPoint(int x, int y) const;
  PaneRect GetPaneRect(int pane);
  bool LocatePane(int pane, bool keep);
  const PaneCell& currentCell() const { return currentCell_; }

  // --- Pane assignment and drag and drop -----------------------------------
  void OnPaneDrop(int x, int y, int source);
  void AssignCameraToPane(int server, int camera, int x, int y);
  // Every pane to the server's camera of its number; `save` keeps the
  // panes as they were for RestoreLivePanes.
  void AssignServerToPanes(int server, bool save = true);
  void RestoreLivePanes(int server);
  // A right click on a pane: toggles its local recording mark.
  void HitTestPane(int x, int y);

  // --- The loss picture (the video area draws it) ---------------------------
  void DrawLossImage(const PaneRect& rect, int pane);
  void SwapLossImage(const PaneRect& rect, int a, int b);

  // --- Busy lock of remote search on a dial-up link -------------------------
  // One timer tick's lock step (only while the kind buttons chose a dial-up
  // site); `nowMs` from the injectable clock.
  void RunBusyLock(int64_t nowMs);
  void UnlockAfterQuiet(int lock, int64_t nowMs);
  void UnlockControls(int lock);

  // --- State -----------------------------------------------------------------
  std::array<CPaneSlot, kPaneCount> panes;
  std::array<CPaneSlot, kPaneCount> savedPanes;
  int savedFlag = 0;
  uint32_t savedRequestedMask = 0, savedAssignedMask = 0;
  std::array<int, kPaneCount> videoState{};
  PaneMarks paneRecord;
  std::array<uint8_t, kPaneCount> pictureDrawn{};

  std::array<uint8_t, kServerCount> imageRequest{};
  std::array<uint8_t, kServerCount> audioRequest{};
  uint8_t modemRequest = 0;
  uint8_t recordedAudio = 0;

  int currentServer = -1;
  uint8_t allServers = 1;
  uint8_t remoteSearch = 0;
  uint32_t connKind = kConnLan;
  uint8_t dialogKind = 0;  // kind buttons: 0 LAN, 1 ISDN, 2 PSTN
  std::string siteHost;    // the host of the selected site

  uint8_t splitMode = 0;
  uint8_t perSide = 1;  // page-size code
  uint8_t firstPane = 0, lastPane = 1;
  uint8_t currentPane = 0;
  std::array<uint8_t, 4> splitPage{};
  std::array<uint8_t, kPaneCount> paneOnPage{};
  uint32_t visiblePanes = 0;

  uint8_t playbackLock = 0, recordListLock = 0;
  uint8_t rxLampState = 0;

 private:
  ViewerView& view() { return *view_; }
  int PageDivisor() const;
  // Clears camera c's bit in both masks of a connected server.
  void ForgetCamera(int server, int camera);

  ViewerView none_;
  ViewerView* view_;
  std::array<std::unique_ptr<ServerRecord>, kServerCount> servers_;
  PaneRect videoRect_{0, 0, 840, 630};
  PaneCell currentCell_;
  std::array<int64_t, 2> quietSince_{-1, -1};
};

}  // namespace dvr::client
