/*
 * Stands in for the viewer's windows in tests: nothing is drawn, and each override counts a call,
 * appends its arguments to a list or keeps the latest value, while the audio command and the send
 * lamp leave no trace. Tests drive the model or engine and then read the public fields directly.
 * Order is kept within one list, not between lists. Fields hold everything since construction or
 * the last Clear, except where a reset or hide call changes them sooner.
 */
#pragma once
// A ViewerView that writes down what the model asked of the windows.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/viewer_view.h"

namespace dvr::client {

struct RecordingView : ViewerView {
  // One text per call, such as "split 4 0" or "mark 3 on", so the order of erases, splits, marks
  // and dialog switches can be checked together.
  std::vector<std::string> calls;
  std::map<int, std::pair<bool, bool>> looks;  // id -> enabled, latched
  // Kept apart from looks: EnableButton leaves the enabled flag stored there as it was.
  std::map<int, bool> enabled;
  std::vector<PaneRect> greyed, lossAt;
  int pauses = 0, resumes = 0, sends = 0;

  void PauseView() override { ++pauses; }
  void ResumeView() override { ++resumes; }
  void SendCommands() override { ++sends; }
  void EraseVideoArea() override { calls.push_back("erase"); }
  void FillPaneGrey(const PaneRect& r) override { greyed.push_back(r); }
  void DrawLossPicture(const PaneRect& r) override { lossAt.push_back(r); }
  void SetSplit(int n, int first) override { calls.push_back("split " + std::to_string(n) + " " + std::to_string(first)); }
  // Both the user-interface thread (a right click) and the playout thread
  // (a played picture's mark) draw marks.
  struct MarkLock {
    std::mutex m;
    MarkLock() = default;
    // A mutex can't be copied, which would leave RecordingView without the assignment Clear needs.
    // Copying therefore leaves each object its own mutex and transfers no lock state.
    MarkLock(const MarkLock&) {}
    MarkLock& operator=(const MarkLock&) { return *this; }
  } markLock;
  void DrawMarkDot(int pane, const PaneRect&, bool marked) override {
    std::lock_guard<std::mutex> g(markLock.m);
    calls.push_back("mark " + std::to_string(pane) + (marked ? " on" : " off"));
  }
  void SetButtonLook(int id, bool e, bool l) override { looks[id] = {e, l}; }
  void EnableButton(int id, bool e) override { enabled[id] = e; }
  void EnablePlaybackDialog(bool e) override { calls.push_back(e ? "playback on" : "playback off"); }
  void EnableRecordList(bool e) override { calls.push_back(e ? "list on" : "list off"); }
  void DrawActivityLamp(bool send, bool on) override {
    if (!send) receiveLamp.push_back(on);
  }

  // What the engine showed.
  std::vector<std::pair<std::string, std::string>> messages;  // text, caption
  std::vector<std::string> logLines;
  std::vector<int> logColours;
  std::vector<PaneRect> pictures, emptied, marks;
  std::vector<int> markKinds;
  std::vector<bool> receiveLamp;  // the dial-up receive lamp, each time it was drawn
  std::vector<int> progress;  // 1 shown, 0 closed, -code error
  int connectionImage = -1, lanRows = -1, logResets = 0, refreshStarts = 0;
  std::vector<std::string> captions;

  void SendAudioCommandsLan() override {}
  void ShowMessage(const std::string& t, const std::string& c) override { messages.push_back({t, c}); }
  void ShowConnectProgress() override { progress.push_back(1); }
  // An error with code 5 after the box was shown leaves {1, -5}; an error with code 0 reads the
  // same as a plain close.
  void EndConnectProgress(bool error, int code) override { progress.push_back(error ? -code : 0); }
  void DrawConnectionIndicator(int image) override { connectionImage = image; }
  void StartRefreshTimer() override { ++refreshStarts; }
  // The one override that answers its caller: a test sets lanRows beforehand, else the answer is
  // -1.
  int LanSiteRows() override { return lanRows; }
  // Runs parallel to pictures: entry i belongs to the same DrawPicture call, so both must grow
  // together.
  std::vector<bool> bottomUp;
  void DrawPicture(const PaneRect& r, const uint8_t*, int, int, bool up) override {
    pictures.push_back(r);
    bottomUp.push_back(up);
  }
  void DrawPaneCaption(int pane, int server, int camera) override {
    captions.push_back(std::to_string(pane) + ":" + std::to_string(server) + ":" + std::to_string(camera));
  }
  void DrawEventMark(const PaneRect& r, int mark) override {
    marks.push_back(r);
    markKinds.push_back(mark);
  }
  void DrawEmptyPane(const PaneRect& r) override { emptied.push_back(r); }
  void AddEventLogLine(int colour, int, const std::string& text) override {
    logColours.push_back(colour);
    logLines.push_back(text);
  }
  // Empties both lists together to keep colours matched to lines; logLines thus holds only what
  // came after the latest reset.
  void ResetEventLog() override {
    ++logResets;
    logLines.clear();
    logColours.clear();
  }
  // Remote search (the user-interface thread's calls).
  std::vector<int> panels;
  CListedRows rows;  // as the record list dialog shows them
  std::vector<uint32_t> ranges, sliders;
  std::vector<bool> playStates;
  std::vector<std::pair<uint64_t, uint64_t>> percents;  // value, total
  void ShowChildPanel(int kind) override { panels.push_back(kind); }
  void ClearRecordRows() override { rows.Clear(); }
  // Rows go behind those already listed, so several servers' lists add up until ClearRecordRows.
  void AddRecordRows(std::shared_ptr<const CRecordRows> r) override { rows.Add(std::move(r)); }
  void SetPlaybackRange(uint32_t frames) override { ranges.push_back(frames); }
  void ShowPlayState(bool playing) override { playStates.push_back(playing); }
  void SetPlaybackSlider(uint32_t position) override { sliders.push_back(position); }
  bool progressShown = false;  // the progress box is on the window
  void DrawProgressPercent(uint64_t value, int, uint64_t total) override {
    percents.push_back({value, total});
    progressShown = true;
  }
  // Leaves percents alone: the history can still be read after the box has gone.
  void HideProgressPercent() override { progressShown = false; }

  // Also puts connectionImage and lanRows back to -1, so a test must set lanRows again afterwards.
  void Clear() {
    *this = RecordingView();
  }
};

}  // namespace dvr::client
