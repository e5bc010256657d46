// The real Server on a dial-up line: the simulated modem between it and a
// test caller, the recorder side in the test, the recorded store fixture.
#include <cstring>

#include "modem/modem_sim_process.h"
#include "modem_caller.h"
#include "net/modem_words.h"
#include "picture.h"
#include "process_fixture.h"
#include "recorded_store.h"

namespace dvr::server::test {
namespace {

using namespace dvr::net;

class ModemProcessTest : public ServerProcessTest {
 protected:
  void SetUp() override {
    ServerProcessTest::SetUp();
    store_ = std::make_unique<RecordedStore>(root_);
    const Status st = store_->Write();
    ASSERT_TRUE(st.ok()) << st.message();
    WriteSettings();
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    ASSERT_TRUE(WritePstnSettings());
    ASSERT_TRUE(ProfileFile(root_ / "ports.ini").WriteString("Ports", "COM5", sim_.end_b()).ok());
    StartServer();
    ASSERT_TRUE(caller_.Open(sim_.end_a()));
  }

  // The recorder hands over live frames of camera 0; the caller reads.
  void Pump() {
    handed_ += Feed(0, TestPicture(352, 240, 90, handed_));
    caller_.Poll(2);
  }
  bool Until(const std::function<bool()>& done, int timeout_ms = 30000) {
    return WaitFor(done, [&] { Pump(); }, timeout_ms);
  }
  // Dials until the server's modem answers (it may still be setting up).
  void Dial() {
    const int64_t deadline = RealClock().NowMs() + 30000;
    while (RealClock().NowMs() < deadline) {
      caller_.Clear();
      caller_.Say("ATDT 0,W123 (45)\r\n");
      ASSERT_TRUE(Until([&] {
        return caller_.Heard(kWordConnect) || caller_.Heard(kWordBusy) || caller_.Heard(kWordNoCarrier);
      }));
      if (caller_.Heard(kWordConnect)) {
        caller_.Clear();
        return;
      }
    }
    FAIL() << "the server's modem never answered";
  }
  int LogIn(const std::string& id, const std::string& pw) {
    caller_.Send(LoginFrame(id, pw));
    int status = 0;
    Until([&] {
      for (const auto& t : caller_.done)
        if (std::memcmp(t.header.type, "\x87\x82\x81", 3) == 0) status = t.header.status;
      return status != 0;
    });
    return status;
  }
  static bool Is(const ModemTransfer& t, const char* type) { return std::memcmp(t.header.type, type, 3) == 0; }

  sim::ModemSimProcess sim_{2000000};  // a fast line: a record has many frames
  ModemCaller caller_;
  std::unique_ptr<RecordedStore> store_;
  int handed_ = 0;
};

TEST_F(ModemProcessTest, LiveIndexListPlaybackAndPtzOverTheLine) {
  ASSERT_NO_FATAL_FAILURE(Dial());
  // Frames sent straight into the line without a login get nothing.
  caller_.Send(CameraMaskFrame(false, 0, 0x0007));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  caller_.Send(PtzFrame(1, 7, 1));
  caller_.Send(ViewerFrame(ModemKind::kIndexRequest));
  for (int i = 0; i < 30; ++i) Pump();
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
  EXPECT_EQ(caller_.frames.size(), 1u);  // the login reply only
  EXPECT_TRUE(ptz_.empty());

  // Live pictures of camera 0, starting at a key frame.
  caller_.Clear();
  caller_.Send(CameraMaskFrame(false, 0, 0x0007));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  ASSERT_TRUE(Until([&] { return caller_.done.size() >= 3; }));
  for (const auto& t : caller_.done) {
    EXPECT_TRUE(Is(t, "\x88\x82\x81"));
    EXPECT_EQ(t.header.camera, 0);
    EXPECT_EQ(t.header.codec, 1);
    EXPECT_EQ(t.header.standard, 1);
    EXPECT_EQ(t.header.size, 2);
    EXPECT_EQ(t.payload.size(), size_t(t.header.length));
  }
  EXPECT_EQ(caller_.done[0].header.key, 1);
  EXPECT_EQ(caller_.broken, 0u);

  // PTZ reaches the recorder.
  caller_.Send(PtzFrame(1, 7, 1));
  ASSERT_TRUE(Until([&] { return !ptz_.empty(); }));
  EXPECT_EQ(ptz_[0], 0x01070100u);

  // The index list is the store's summary, byte for byte.
  caller_.Clear();
  caller_.Send(ViewerFrame(ModemKind::kIndexRequest));
  ASSERT_TRUE(Until([&] {
    for (const auto& t : caller_.done)
      if (Is(t, "\x8A\x83\x81")) return true;
    return false;
  }));
  const ModemTransfer* list = nullptr;
  for (const auto& t : caller_.done)
    if (Is(t, "\x8A\x83\x81")) list = &t;
  EXPECT_EQ(list->payload, ReadAll(store_->TotalIndexFile()));

  // A record played to its end: the store's frames of cameras 0-2.
  const auto playedAsStored = [&](int record) {
    SCOPED_TRACE(record);
    ASSERT_TRUE(Until([&] {
      for (const auto& t : caller_.done)
        if (Is(t, "\x8A\x82\x91")) return true;
      return false;
    }, 120000));
    // An ordinary end, as the link has always sent it.
    for (const auto& t : caller_.done) {
      if (Is(t, "\x8A\x82\x91")) {
        EXPECT_EQ(t.header.aux, 0);
      }
    }
    const auto expected = store_->Expected(record, 0x7);
    std::vector<const ModemTransfer*> got;
    for (const auto& t : caller_.done)
      if (Is(t, "\x88\x82\x81")) got.push_back(&t);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(uint32_t(got[k]->header.entry), expected[k]->index);
      EXPECT_EQ(got[k]->header.camera, expected[k]->entry.camera);
      EXPECT_EQ(got[k]->header.second, expected[k]->entry.time.wSecond);
      EXPECT_EQ(got[k]->header.key, expected[k]->key ? 1 : 0);
      EXPECT_EQ(got[k]->payload, expected[k]->data);
    }
  };
  caller_.Clear();
  caller_.Send(RecordSelectFrame(0));
  caller_.Send(CameraMaskFrame(true, 0, 0x0007));
  caller_.Send(PlayControlFrame(142, 0));
  ASSERT_NO_FATAL_FAILURE(playedAsStored(0));
  // The blocks of recorded frames are playback blocks.
  bool playback_blocks = false;
  for (const auto& f : caller_.frames) playback_blocks = playback_blocks || std::memcmp(&f[2], "\x8A\x82\x82", 3) == 0;
  EXPECT_TRUE(playback_blocks);
  // The next record chained as the viewer chains it (its select, then play):
  // each camera starts again at its first key frame of that record.
  caller_.Clear();
  caller_.Send(RecordSelectFrame(1));
  caller_.Send(PlayControlFrame(142, 0));
  ASSERT_NO_FATAL_FAILURE(playedAsStored(1));

  // The recorder's ring comes round to record 0's box and empties it for
  // new recordings: the record, played from the list sent before, ends at
  // once with nothing of it sent (the caller would wait for good), and its
  // end says it was recorded over.
  SYSTEMTIME later{};
  later.wYear = 2024;
  later.wMonth = 5;
  later.wDay = 15;
  later.wHour = 9;
  const Status reused = store_->ReuseOldestBox(root_, later, 0);
  ASSERT_TRUE(reused.ok()) << reused.message();
  caller_.Clear();
  caller_.Send(RecordSelectFrame(0));
  caller_.Send(PlayControlFrame(142, 0));
  ASSERT_TRUE(Until([&] {
    for (const auto& t : caller_.done)
      if (Is(t, "\x8A\x82\x91")) return true;
    return false;
  }));
  for (const auto& t : caller_.done) {
    EXPECT_FALSE(Is(t, "\x88\x82\x81")) << "a frame of the record recorded over";
    if (Is(t, "\x8A\x82\x91")) {
      EXPECT_EQ(t.header.aux, kModemEndRecordedOver);
    }
  }

  // Stop and hang up: the server's side of the call ends.
  caller_.Send(ViewerFrame(ModemKind::kStop));
  caller_.Close();
  ASSERT_TRUE(sim_.WaitReport("nocarrier", 20000));
}

TEST_F(ModemProcessTest, WrongPasswordHangsUpAndACarrierDropResets) {
  ASSERT_NO_FATAL_FAILURE(Dial());
  ASSERT_EQ(LogIn("admin", "wrong"), kModemNak);
  ASSERT_TRUE(Until([&] { return caller_.Heard(kWordNoCarrier); }));

  ASSERT_NO_FATAL_FAILURE(Dial());
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
  caller_.Clear();
  caller_.answer_blocks = false;  // the first frame stops after one block
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  ASSERT_TRUE(Until([&] { return caller_.blocks >= 1; }));
  ASSERT_TRUE(sim_.DropCarrier());
  ASSERT_TRUE(Until([&] { return caller_.Heard(kWordNoCarrier); }));

  // The next call: nothing before its login, then frames again.
  caller_.answer_blocks = true;
  ASSERT_NO_FATAL_FAILURE(Dial());
  caller_.Send(ViewerFrame(ModemKind::kLive));
  caller_.Send(ViewerFrame(ModemKind::kBlockAck));
  for (int i = 0; i < 30; ++i) Pump();
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
  EXPECT_EQ(caller_.frames.size(), 1u);
  caller_.Clear();
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  ASSERT_TRUE(Until([&] { return caller_.done.size() >= 2; }));
  EXPECT_EQ(caller_.done[0].header.key, 1);
  EXPECT_EQ(caller_.done[0].payload.size(), size_t(caller_.done[0].header.length));
}

}  // namespace
}  // namespace dvr::server::test
