/*
 * Brings the capture board up, opens it for a video standard, divides capture time among channels
 * and passes preview frames to a surface and a motion detector. The order is fixed: BringUp must
 * succeed before ReopenForStandard opens anything, and StartCapture needs an opened board. Opening
 * fills the channel table, from which the time slices, the overlay size and the frame pumps are
 * derived. The pumps deliver frames on their own threads and compare their channel with the atomic
 * previewed_, so a change of preview needs no restart. Closing ends the pumps before the surface
 * and the board they use.
 */
#include "board_view.h"

#include "board/board_types.h"
#include "board/director_services.h"
#include "board/group_slices.h"

namespace dvr::setup {
namespace {

constexpr const char* kSliceFail = "CHANNEL SLICE FUNCTION FAIL";

// A missing board or a count outside 1 to 16 gives 1, so the result can serve as a divisor and as
// a loop step.
int Groups(board::CDirector* board) {
  if (board == nullptr) return 1;
  const uint32_t g = board->i_GetMAX_INPUT_ADC();
  return g >= 1 && g <= 16 ? static_cast<int>(g) : 1;
}

// Messages of BoardOpen's and BoardInit's codes; nullptr for a code they do not name.
const char* OpenMessage(uint32_t code) {
  switch (code) {
    case 31: return "Search Function Not Called";
    case 32: return "Detail Function Not Called";
    case 33: return "DEVICE DRIVER OPEN FAIL";
    case 34: return "DRIVER, DLL VERSION INVALID , NOT SAME";
    case 35:
    case 36: return "MEMORY ALLOC FAIL";
    default: return nullptr;
  }
}
// The same code means something different for each board call, so the tables must not be swapped:
// 33 is a driver failure after BoardOpen, a camera change failure here and a version mismatch in
// DetailMessage.
const char* InitMessage(uint32_t code) {
  switch (code) {
    case 31: return "Board Open Function Not Called..BUG?";
    case 32: return "CHECK TORVA50 BOARD.. NOT TORVA50";
    case 33: return "CAPTURE CAMERA CHANGE FAIL";
    case 34: return "INTERRUPT ERROR";
    case 35: return "CREATE EVENT FAIL";
    default: return nullptr;
  }
}
const char* DetailMessage(uint32_t code) {
  switch (code) {
    case 31: return "Search Function Not Called";
    case 32: return "DEVICE DRIVER OPEN FAIL";
    case 33: return "DRIVER, DLL VERSION INVALID , NOT SAME";
    case 34: return "MAIN DEVICE ALTERA WR FAIL";
    case 35: return "MAIN DEVICE ALTERA FILE (*.CAT) ERROR";
    default: return nullptr;
  }
}

}  // namespace

// Whole percent, rounded down: three channels get 33 each and leave 1 unused. Past the table it
// divides, so 16 gives 6; zero or less gives 0.
int EvenShare(int n) {
  static constexpr int kShare[9] = {0, 100, 50, 33, 25, 20, 16, 14, 12};
  if (n <= 0) return 0;
  return n <= 8 ? kShare[n] : 100 / n;
}

// The records and host pointers are dereferenced here and must not be null; the clock and sound
// have fallbacks.
CBoardView::CBoardView(const Services& s)
    : board_(s.board),
      type_(s.boardType),
      pciNumber_(s.pciNumber),
      dio_(s.dio),
      clock_(s.clock ? *s.clock : RealClock()),
      records_(*s.records),
      host_(*s.host),
      usb_(s.board != nullptr && s.boardType == board::kTypePortix),
      groups_(Groups(s.board)) {
  // The events are created once and shared with the pumps, so a camera's event stays the same
  // object when its pump is replaced.
  for (auto& e : events_) e = std::make_shared<RunEvent>();
  MotionSound* sound = s.sound;
  if (!sound) {
    struct Silent final : MotionSound {
      void PlayFile(const std::string&) override {}
      void Beep(int, int) override {}
    };
    // Owned by a member declared before motion_, and therefore destroyed after it.
    silent_ = std::make_unique<Silent>();
    sound = silent_.get();
  }
  motion_ = std::make_unique<CPreviewMotion>(clock_, *sound);
}

CBoardView::~CBoardView() { CloseBoard(); }

void CBoardView::Message(const std::string& text) { host_.ShowMessage(text); }

bool CBoardView::BringUp() {
  if (!board_) {
    // A board type without a board object: the settings stay editable.
    Message(board::kBoardNotFound);
    return false;
  }
  if (dio_) board::OpenDioBox(*board_, *dio_);
  // The conditional binds last: without the USB box, FindBoards must succeed before OpenDriver
  // runs. The result is kept because ReopenForStandard depends on it.
  broughtUp_ = usb_ ? BringUpUsb() : FindBoards() && OpenDriver();
  return broughtUp_;
}

// The chain stops at the first failing call, and just that failure is reported. On success the box
// is already open and initialized, which is why OpenBoard skips both calls for it.
bool CBoardView::BringUpUsb() {
  const char* failure = nullptr;
  if (board_->VeLTBDSearch(&found_) != 0) failure = "Board Infomation Searching Failure";
  else if (board_->VeLTBDDetailInfo(0, &detail_, 1, host_.OwnerWindow()) != 0) failure = "Board Detailing Failure";
  else if (board_->BoardOpen(0, boardNumber_, formats_) != 0) failure = "Board Opening Failure";
  else if (board_->BoardInit(0, 0) != 0) failure = "Board Initializing Failure";
  if (!failure) return true;
  Message(failure);
  board_->BoardClose();
  return false;
}

bool CBoardView::FindBoards() {
  found_ = {};
  const uint32_t code = board_->VeLTBDSearch(&found_);
  if (code == 31) {
    Message(board::kBoardNotFound);
    return false;
  }
  if (code != 0) {
    board::ShowBoardError(code, [this](const std::string& t) { Message(t); });
    return false;
  }
  // The selected board and the boards of its kind after it (at most four).
  const uint32_t count = std::min<uint32_t>(found_.count, board::kMaxBoards);
  // The board number is a zero-based index into the found types: with two boards, 0 and 1 pass and
  // 2 is refused.
  if (pciNumber_ >= count) {
    Message(board::kBoardNotFound);
    return false;
  }
  const uint32_t selected = found_.type[pciNumber_];
  int kept = 0;
  // Entries of another kind, or past the fourth match, are zeroed in place, so the remaining
  // boards keep their index. Types A, B, A with the last selected become A, 0, A.
  for (uint32_t i = 0; i < board::kMaxBoards; ++i) {
    if (i < count && kept < 4 && found_.type[i] == selected) ++kept;
    else found_.type[i] = 0;
  }
  if (kept == 0) {
    Message(board::kBoardNotFound);
    return false;
  }
  const uint32_t channels = std::min<uint32_t>(board_->i_GetMAX_CHANNEL(), 16);
  for (uint32_t c = 0; c < channels; ++c) formats_[c] = 3;
  return true;
}

bool CBoardView::OpenDriver() {
  detail_ = {};
  const uint32_t code = board_->VeLTBDDetailInfo(pciNumber_, &detail_, 1, host_.OwnerWindow());
  if (code == 0) {
    // Remembered for the later BoardOpen; the detail record read here also supplies the channel
    // variant.
    boardNumber_ = static_cast<uint8_t>(pciNumber_);
    return true;
  }
  if (const char* m = DetailMessage(code)) Message(m);
  else board::ShowBoardError(code, [this](const std::string& t) { Message(t); });
  return false;
}

bool CBoardView::ReopenForStandard() {
  // A board that was refused at bring-up is not opened.
  if (!board_ || !broughtUp_) return false;
  if (!OpenBoard(records_.common.videoStandard == 0)) return false;
  // Channel 0 gets its colours because opening has just reset the preview to it.
  if (!usb_) board::ApplyColors(*board_, 0, records_.camera[0]);
  return true;
}

// Opens the board and rebuilds everything that depends on the standard. If it was capturing,
// StartCapture has to be called again afterwards, since the pumps are gone and capturing_ is
// cleared.
bool CBoardView::OpenBoard(bool ntsc) {
  if (usb_) {
    formats_[0] = 3;
  } else {
    if (const uint32_t code = board_->BoardOpen(ntsc ? 1 : 0, boardNumber_, formats_); code != 0) {
      if (const char* m = OpenMessage(code)) Message(m);
      else board::ShowBoardError(code, [this](const std::string& t) { Message(t); });
      return false;
    }
    if (const uint32_t code = board_->BoardInit(0, 0); code != 0) {
      if (const char* m = InitMessage(code)) Message(m);
      else board::ShowBoardError(code, [this](const std::string& t) { Message(t); });
      // BoardOpen had succeeded, so it is undone before giving up.
      board_->BoardClose();
      return false;
    }
  }
  // Pumps of an earlier open are stopped before the table changes under them.
  StopPumps();
  // Started from zero, because enabledCount is counted up again below.
  table_ = {};
  table_.ntsc = ntsc ? 1 : 0;
  opened_ = true;
  channelVariant_ = detail_.word[1];
  // Must come before the loop, which runs up to channelCount_.
  SetChannelCount();
  // Format 3 in NTSC is 352 x 240, or 84480 pixels; format 1 in PAL is 704 x 576, or 405504.
  const int full = ntsc ? 480 : 576, half = full / 2;
  for (int c = 0; c < channelCount_; ++c) {
    ChannelRecord& r = table_.channels[c];
    r.format = formats_[c];
    if (r.format == 0) continue;
    r.enabled = 1;
    ++table_.enabledCount;
    r.width = r.format == 3 ? 352 : 704;
    r.height = static_cast<uint16_t>(r.format == 1 ? full : half);
    r.pixels = uint32_t{r.width} * r.height;
  }
  // Resets the preview to channel 0 and closes an old overlay, so EnsureOverlay then opens one in
  // the new size.
  InitSlices();
  EnsureOverlay();
  // A zero result is reported, but the open still counts as successful.
  if (detail_.word[0] >= 64 && board_->TVOUT(0) == 0) Message("H/W INIT FAIL or DEBI PORT FAIL or BUG?");
  return true;
}

void CBoardView::SetChannelCount() {
  if (usb_) channelCount_ = 1;
  else if (channelVariant_ == 2) channelCount_ = 16;
  else if (channelVariant_ == 1) channelCount_ = 8;
  else if (channelVariant_ == 0) channelCount_ = static_cast<int>(std::min<uint32_t>(board_->i_GetSCHEDULE_CHANNEL(), 16));
  host_.SetScheduleChannelLimit(channelCount_);
}

void CBoardView::InitSlices() {
  capturing_ = false;
  for (int g = 0; g < groups_; ++g) board_->CAPTUREFRAME_CONTROL(static_cast<uint32_t>(g), 0);
  SliceAllChannels();
  overlayRequested_ = false;
  previewed_ = 0;
  if (overlayOpen_) CloseOverlay();
  overlayOpen_ = false;
}

bool CBoardView::SendSlices(int group, const std::array<uint8_t, 16>& shares, const std::array<uint8_t, 16>& formats) {
  const std::array<uint32_t, 16> values = board::GroupSliceValues(group, shares, formats, groups_);
  // Here nonzero means success, unlike the open and init calls, where zero does.
  return board_->CaptureGroupSliceCtrl(static_cast<uint32_t>(group), values.data()) != 0;
}

// Channels are dealt to groups by remainder: with 4 groups, group 1 holds 1, 5, 9 and 13. If all
// four are enabled the share is 25, cut to 12 for format 2 and to 6 for format 1.
void CBoardView::SliceAllChannels() {
  std::array<uint8_t, 16> formats{};
  for (int c = 0; c < 16; ++c) formats[c] = static_cast<uint8_t>(table_.channels[c].format);
  slices_ = {};
  for (int g = 0; g < groups_; ++g) {
    int n = 0;
    for (int c = g; c < channelCount_; c += groups_) n += table_.channels[c].enabled;
    const int share = EvenShare(n);
    int total = 0;
    for (int c = g; c < channelCount_; c += groups_) {
      const ChannelRecord& r = table_.channels[c];
      if (!r.enabled) continue;
      slices_[c] = static_cast<uint8_t>(r.format == 1 ? share / 4 : r.format == 2 ? share / 2 : share);
      total += slices_[c];
    }
    // A group without a share to give is not sent.
    if (total != 0 && !SendSlices(g, slices_, formats)) Message(kSliceFail);
  }
}

// Gives one channel all of its group's time; channel 6 with 4 groups takes group 2. Other groups
// receive nothing new, so slices_ then describes this last request, not the whole board.
void CBoardView::SliceChannels(int channel) {
  if (channelCount_ == 0) return;
  const int g = channel % groups_;
  slices_ = {};
  slices_[channel] = 100;
  std::array<uint8_t, 16> every{};
  every.fill(1);
  if (!SendSlices(g, slices_, every)) Message(kSliceFail);
}

void CBoardView::SelectChannel(int channel) {
  if (!board_ || channel < 0 || channel > 15) return;
  // Set first, so the pumps drop frames of the former channel from here on.
  previewed_ = channel;
  SliceChannels(channel);
  board::ApplyColors(*board_, static_cast<uint32_t>(channel), records_.camera[channel]);
}

int CBoardView::SetColor(int kind, int camera) {
  if (!board_ || camera < 0 || camera > 15) return 0;
  return board::ApplyColor(*board_, kind, static_cast<uint32_t>(camera), records_.camera[camera]);
}

bool CBoardView::StartCapture() {
  // Refused while capturing, so running pumps are never replaced.
  if (!board_ || !opened_ || capturing_) return false;
  if (overlayRequested_) EnsureOverlay();
  if (const uint32_t code = board_->CaptureVideoTransferON(); code != 0) {
    if (code == 31) Message("Board Initialize Function Not Called..BUG?");
    else board::ShowBoardError(code, [this](const std::string& t) { Message(t); });
    return false;
  }
  for (int c = 0; c < channelCount_; ++c) {
    const ChannelRecord& r = table_.channels[c];
    if (r.enabled) pumps_[c] = std::make_unique<CFramePump>(*board_, c, r.width, r.height, events_[c]);
  }
  for (auto& p : pumps_) {
    if (!p) continue;
    const int w = p->width(), h = p->height();
    // The size is captured by value, so the callback does not need the pump itself.
    p->Start([this, w, h](const uint8_t* frame, int channel) { OnPreviewFrame(frame, channel, w, h); });
  }
  capturing_ = true;
  return true;
}

bool CBoardView::OnPreviewFrame(const uint8_t* frame, int channel, int width, int height) {
  if (channel != previewed_.load()) return false;
  // The plain frame goes to the surface before detection; a marked copy follows when there is one.
  // If the detector did not check this frame, no verdict is posted.
  surface_.OnFrame(frame, width, height);
  std::vector<uint8_t>& marked = marked_[channel & 15];
  const CPreviewMotion::Check check = motion_->CheckFrame(frame, channel, width, height, &marked);
  if (!check.checked) return true;
  if (check.marked) surface_.TryOnFrame(marked.data(), width, height);
  host_.PostMotionState(check.result != 0 ? 1 : 0);
  return true;
}

void CBoardView::ReloadMotionSettings(int camera, bool on) { motion_->ReloadMotionSettings(records_, camera, on); }

void CBoardView::EnsureOverlay() {
  const ChannelRecord& r = table_.channels[previewed_.load()];
  if (overlayRequested_ && overlayOpen_ && r.width == surface_.width() && r.height == surface_.height()) return;
  if (overlayOpen_) CloseOverlay();
  // Has to follow CloseOverlay, which clears this flag.
  overlayRequested_ = true;
  if (!r.enabled) {
    Message("THIS CHANNEL IS DISABLE");
    overlayRequested_ = false;
    return;
  }
  if (!OpenOverlay(r.width, r.height)) overlayRequested_ = false;
}

bool CBoardView::OpenOverlay(int width, int height) {
  if (!surface_.Open(width, height)) {
    Message("SORRY OVERLAY OPEN FAIL");
    return false;
  }
  motion_->InitMotionGrid(records_.common.videoStandard == 1);
  // Set after the surface has opened, so a failed open leaves nothing for CloseOverlay to undo.
  overlayOpen_ = true;
  host_.PreviewChanged(true);
  return true;
}

void CBoardView::CloseOverlay() {
  if (!overlayOpen_) return;
  surface_.Close();
  overlayOpen_ = false;
  overlayRequested_ = false;
  host_.PreviewChanged(false);
}

void CBoardView::StopPumps() {
  // Every pump is told to stop before any goes, then all are deleted.
  for (auto& p : pumps_)
    if (p) p->Stop();
  for (auto& p : pumps_) p.reset();
}

// Does nothing unless a board is open, so the destructor may call it after an explicit close. The
// pumps stop first, since they use the board and write to the surface.
void CBoardView::CloseBoard() {
  if (!opened_ || !board_) return;
  if (capturing_) {
    StopPumps();
    board_->BoardStop();
    // The pause separates stopping the board from switching its transfer off.
    clock_.SleepMs(200);
    board_->CaptureVideoTransferOFF();
    capturing_ = false;
  }
  CloseOverlay();
  board_->WDOGDisable();
  board_->BoardClose();
  opened_ = false;
}

}  // namespace dvr::setup
