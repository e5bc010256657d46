#pragma once
// A ViewerView that writes down what the model asked of the windows.
#include <map>
#include <string>
#include <vector>

#include "viewer/viewer_view.h"

namespace dvr::client {

struct RecordingView : ViewerView {
  std::vector<std::string> calls;
  std::map<int, std::pair<bool, bool>> looks;  // id -> enabled, latched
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
  void DrawMarkDot(int pane, const PaneRect&, bool marked) override {
    calls.push_back("mark " + std::to_string(pane) + (marked ? " on" : " off"));
  }
  void SetButtonLook(int id, bool e, bool l) override { looks[id] = {e, l}; }
  void EnableButton(int id, bool e) override { enabled[id] = e; }
  void EnablePlaybackDialog(bool e) override { calls.push_back(e ? "playback on" : "playback off"); }
  void EnableRecordList(bool e) override { calls.push_back(e ? "list on" : "list off"); }
  void Clear() {
    *this = RecordingView();
  }
};

}  // namespace dvr::client
