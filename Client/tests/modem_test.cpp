// The viewer's side of the dial-up link: the command frames byte for byte,
// the receiver fed every split of the server's frames, floods and broken
// blocks, and the engine dialling over a pseudo-terminal whose other side
// the test plays (modem results and the server's frames).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>
#include <string>

#include "codec/velmar_codec.h"
#include "drives/test_root.h"
#include "engine_rig.h"
#include "line_probe.h"
#include "modem/modem_sim_process.h"
#include "net/modem_splitter.h"
#include "net/modem_words.h"
#include "picture.h"
#include "profile/profile_file.h"
#include "serial/serial_port.h"
#include "viewer/modem_commands.h"
#include "viewer/modem_receiver.h"

namespace dvr::client::test {
namespace {

using namespace net;
using Bytes = std::vector<uint8_t>;
using Kind = ModemReply::Kind;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- Command frames ----------------------------------------------------------------

TEST(ModemCommands, EverySlotByteForByte) {
  struct Case {
    ModemRequestValues v;
    Bytes want;
  };
  ModemRequestValues login;
  login.kind = kModemLogin;
  login.userId = "administrator";  // 13 characters: the first 10 go out
  login.password = "secretpass12";
  ModemRequestValues liveMask;
  liveMask.kind = kModemCameraMask;
  liveMask.visiblePanes = 0x1000F;
  liveMask.sliderPosition = 77;  // not sent in live view
  ModemRequestValues searchMask = liveMask;
  searchMask.remoteSearch = true;
  searchMask.sliderPosition = 0x01020304;
  ModemRequestValues ptz;
  ptz.kind = kModemPtz;
  ptz.ptzCamera = 3;
  ptz.ptzCode = 9;
  ptz.ptzPress = 1;
  ModemRequestValues record;
  record.kind = kModemRecord;
  record.recordIndex = 0x0A03;  // bytes 03 0A in a field
  ModemRequestValues seek;
  seek.kind = kModemPlayback;
  seek.playCode = 0x8F;
  seek.seekPosition = 500;
  ModemRequestValues start = seek;
  start.playCode = 0x8E;
  ModemRequestValues simple[3];
  simple[0].kind = kModemLive;
  simple[1].kind = kModemIndex;
  simple[2].kind = kModemClose;
  const Case cases[] = {
      {login, Cat({{0x02, 0x43, 0x86, 0x87, 0x82}, Text("administra"), Text("secretpass"), {0x03, 0x0A}})},
      {liveMask, {0x02, 0x43, 0x86, 0x89, 0x82, 0x88, 0, 0, 0, 0, 0x0F, 0x00, 0x03, 0x0A}},
      {searchMask, {0x02, 0x43, 0x86, 0x89, 0x82, 0x8A, 4, 3, 2, 1, 0x0F, 0x00, 0x03, 0x0A}},
      {simple[0], {0x02, 0x43, 0x85, 0x88, 0x82, 0x03, 0x0A}},
      {ptz, {0x02, 0x43, 0x86, 0x8B, 0x82, 3, 9, 1, 0x03, 0x0A}},
      {simple[1], {0x02, 0x43, 0x85, 0x8A, 0x83, 0x03, 0x0A}},
      {record, {0x02, 0x43, 0x86, 0x8A, 0x84, 0x03, 0x0A, 0, 0, 0x03, 0x0A}},
      {seek, {0x02, 0x43, 0x85, 0x8A, 0x82, 0x8F, 0xF4, 0x01, 0, 0, 0x03, 0x0A}},
      {start, {0x02, 0x43, 0x85, 0x8A, 0x82, 0x8E, 0, 0, 0, 0, 0x03, 0x0A}},
      {simple[2], {0x02, 0x43, 0x86, 0x8D, 0x82, 0x03, 0x0A}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildModemCommand(c.v), c.want) << "kind " << int(c.v.kind);
  // A short ID and password are zero-padded.
  login.userId = "ab";
  login.password = "OK";
  const Bytes shortLogin = BuildModemCommand(login);
  ASSERT_EQ(shortLogin.size(), 27u);
  EXPECT_EQ(Bytes(shortLogin.begin() + 5, shortLogin.begin() + 25),
            Cat({Text("ab"), Bytes(8, 0), Text("OK"), Bytes(8, 0)}));
  EXPECT_EQ(ModemAckFrame(), (Bytes{0x02, 0x43, 0x85, 0x80, 0x06, 0x03, 0x0A}));
  // Which kinds stop the playout.
  EXPECT_TRUE(ModemCommandStopsPlayout(kModemIndex, 0));
  EXPECT_TRUE(ModemCommandStopsPlayout(kModemPlayback, 0x8C));
  EXPECT_FALSE(ModemCommandStopsPlayout(kModemPlayback, 0x8E));
  EXPECT_FALSE(ModemCommandStopsPlayout(kModemLive, 0));
}

// --- What the server sends ------------------------------------------------------------

Bytes Header(ModemKind kind, uint32_t length, uint8_t status = kModemAck, uint8_t camera = 0, uint32_t entry = 0) {
  ModemFrame f = MakeModemFrame(kind, length, status);
  f.camera = camera;
  f.entry = entry;
  f.year = 2026;
  f.month = 12;
  f.day = 15;
  f.hour = 4;
  f.minute = 30;
  f.second = 10;
  f.key = 1;
  f.codec = 1;
  f.standard = 1;
  f.size = 2;
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  return Bytes(p, p + sizeof f);
}

// A payload as the server sends it: its header, then its blocks.
std::vector<Bytes> Transfer(ModemKind header, ModemKind block, const Bytes& payload, uint8_t camera = 0) {
  std::vector<Bytes> out = {Header(header, static_cast<uint32_t>(payload.size()), kModemAck, camera)};
  for (uint32_t b = 0; b < ModemBlockCount(static_cast<uint32_t>(payload.size())); ++b) {
    const size_t at = size_t(b) * kModemBlockBytes;
    const size_t n = ModemBlockLength(static_cast<uint32_t>(payload.size()), b);
    out.push_back(DataBlockFrame(block, b, {payload.data() + at, n}));
  }
  return out;
}

// Bytes that need escaping, framing bytes, and modem words as data.
Bytes TrickyPayload(size_t n) {
  Bytes p(n);
  const Bytes words = Text("OK\r\nNO CARRIER\r\nRING ATZ CONNECT");
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i % 3 == 0 ? words[i % words.size()] : i * 37);
  p[0] = 0x7B;
  p[1] = 0x00;
  p[2] = 0x03;
  p[3] = 0x0A;
  return p;
}

std::vector<Kind> Kinds(const std::vector<ModemReply>& r) {
  std::vector<Kind> k;
  for (const ModemReply& x : r) k.push_back(x.kind);
  return k;
}

TEST(ModemReceiver, EverySplitOfAReplyStreamGivesTheSameReplies) {
  const Bytes payload = TrickyPayload(300);
  const std::vector<Bytes> t = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, payload, 5);
  const Bytes stream = Cat({Text("OK\r\n\r\nCONNECT 56000\r\n"), Header(ModemKind::kLoginReply, 0), t[0], t[1],
                            Header(ModemKind::kPlaybackEnd, 0)});
  const std::vector<Kind> want = {Kind::kWord,  Kind::kWord,   Kind::kLogin, Kind::kAnswer,
                                  Kind::kFrame, Kind::kAnswer, Kind::kPlaybackEnd};
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    CModemReceiver r;
    r.SetEchoWords("ATZ", "123");
    std::vector<ModemReply> out;
    r.Feed({stream.data(), cut}, true, &out);
    r.Feed({stream.data() + cut, stream.size() - cut}, true, &out);
    ASSERT_EQ(Kinds(out), want) << "cut at " << cut;
    EXPECT_EQ(out[0].word, kWordOk);
    EXPECT_EQ(out[1].word, kWordConnect);
    EXPECT_TRUE(out[2].accepted);
    EXPECT_EQ(out[4].data, payload) << "cut at " << cut;
    EXPECT_EQ(out[4].header.camera, 5);
  }
}

TEST(ModemReceiver, ThreeBlocksByteByByteAndTwoFramesPerRead) {
  const Bytes payload = TrickyPayload(2 * kModemBlockBytes + 17);
  const std::vector<Bytes> t = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, payload);
  ASSERT_EQ(t.size(), 4u);
  CModemReceiver r;
  std::vector<ModemReply> out;
  for (const Bytes& f : t)
    for (uint8_t b : f) r.Feed({&b, 1}, true, &out);
  // Header, blocks 0 and 1 answered; block 2 completes the frame and is answered too.
  EXPECT_EQ(Kinds(out), (std::vector<Kind>{Kind::kAnswer, Kind::kAnswer, Kind::kAnswer, Kind::kFrame, Kind::kAnswer}));
  EXPECT_EQ(out[3].data, payload);
  // The whole transfer in one read.
  out.clear();
  const Bytes all = Cat({t[0], t[1], t[2], t[3]});
  r.Feed(all, true, &out);
  EXPECT_EQ(Kinds(out), (std::vector<Kind>{Kind::kAnswer, Kind::kAnswer, Kind::kAnswer, Kind::kFrame, Kind::kAnswer}));
  EXPECT_FALSE(r.transferInProgress());
}

TEST(ModemReceiver, WordsOnlyInTextAndFramesOnlyWithTheCarrier) {
  CModemReceiver r;
  std::vector<ModemReply> out;
  // "NO CARRIER" is word 3, not 7; nothing is parsed out of it.
  r.Feed(Text("\r\nNO CARRIER\r\n"), true, &out);
  ASSERT_EQ(Kinds(out), std::vector<Kind>{Kind::kWord});
  EXPECT_EQ(out[0].word, kWordNoCarrier);
  // A block whose data spells modem words gives no word.
  out.clear();
  const std::vector<Bytes> t = Transfer(ModemKind::kIndexHeader, ModemKind::kIndexBlock, Text("OK RING NO CARRIER ATZ"));
  r.Feed(Cat({t[0], t[1]}), true, &out);
  EXPECT_EQ(Kinds(out), (std::vector<Kind>{Kind::kAnswer, Kind::kIndexList}));
  // Without the carrier frames are dropped, words still count.
  out.clear();
  r.Feed(Cat({Header(ModemKind::kLoginReply, 0), Text("\r\nOK\r\n")}), false, &out);
  ASSERT_EQ(Kinds(out), std::vector<Kind>{Kind::kWord});
  EXPECT_EQ(out[0].word, kWordOk);
  // A refused login is reported whatever its status; other frames need ACK.
  out.clear();
  r.Feed(Cat({Header(ModemKind::kLoginReply, 0, kModemNak), Header(ModemKind::kVideoHeader, 10, kModemNak)}), true,
         &out);
  ASSERT_EQ(Kinds(out), std::vector<Kind>{Kind::kLogin});
  EXPECT_FALSE(out[0].accepted);
}

TEST(ModemReceiver, BrokenBlocksDropTheTransferAndTheLinkKeepsAnswering) {
  const Bytes payload = TrickyPayload(kModemBlockBytes + 100);
  const std::vector<Bytes> good = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, payload);
  struct Case {
    const char* what;
    std::vector<Bytes> frames;
  };
  // Block 0 whose data ends in a lone escape byte.
  Bytes loneEscape = DataBlockFrame(ModemKind::kLiveBlock, 0, Bytes(10, 0x41));
  loneEscape[loneEscape.size() - 3] = kModemEsc;
  // More data than the header announced.
  const std::vector<Bytes> small = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, Bytes(100, 1));
  const Bytes tooMuch = DataBlockFrame(ModemKind::kLiveBlock, 0, Bytes(200, 1));
  const Case cases[] = {
      {"lone escape", {good[0], loneEscape, good[2]}},
      {"past the total", {small[0], tooMuch}},
      {"out of turn", {good[0], good[2], good[1]}},
      {"no header", {good[1], good[2]}},
  };
  for (const Case& c : cases) {
    CModemReceiver r;
    std::vector<ModemReply> out;
    for (const Bytes& f : c.frames) r.Feed(f, true, &out);
    // Every frame was answered, nothing was delivered.
    const auto answers = std::count_if(out.begin(), out.end(), [](const ModemReply& x) { return x.kind == Kind::kAnswer; });
    EXPECT_EQ(answers, static_cast<long>(c.frames.size())) << c.what;
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const ModemReply& x) { return x.kind == Kind::kFrame; })) << c.what;
    // The next transfer goes through.
    out.clear();
    for (const Bytes& f : good) r.Feed(f, true, &out);
    ASSERT_FALSE(out.empty());
    const auto frame = std::find_if(out.begin(), out.end(), [](const ModemReply& x) { return x.kind == Kind::kFrame; });
    ASSERT_NE(frame, out.end()) << c.what;
    EXPECT_EQ(frame->data, payload) << c.what;
  }
}

TEST(ModemReceiver, FloodsStayBoundedAndTheNextFrameIsRead) {
  CModemReceiver r;
  std::vector<ModemReply> out;
  // Text without a line end, then STX garbage, each past the buffer.
  const Bytes noise(3 * CModemReceiver::kReceiveCapacity / 2, 'x');
  r.Feed(noise, true, &out);
  // A block head announcing the longest data, never completed: what
  // follows it overfills the buffer.
  Bytes stxNoise = DataBlockFrame(ModemKind::kLiveBlock, 0, Bytes(kModemBlockBytes, 0x00));
  stxNoise.resize(kModemMaxBlockFrame - 3);
  stxNoise.resize(CModemReceiver::kReceiveCapacity + 5000, 0x55);
  r.Feed(stxNoise, true, &out);
  EXPECT_GT(r.droppedBytes(), 0u);
  out.clear();
  r.Feed(Cat({Text("\r\n"), Header(ModemKind::kLoginReply, 0)}), true, &out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().kind, Kind::kLogin);
  // A header that announces more than the link carries is refused, answered.
  out.clear();
  Bytes huge = Header(ModemKind::kIndexHeader, 0);
  ModemFrame f = ReadModemFrame(huge);
  f.length = kModemMaxPayload + 1;
  f.blocks = ModemBlockCount(f.length);
  std::memcpy(huge.data(), &f, sizeof f);
  r.Feed(huge, true, &out);
  EXPECT_EQ(Kinds(out), (std::vector<Kind>{Kind::kBroken, Kind::kAnswer}));
  EXPECT_FALSE(r.transferInProgress());
}

// The largest index list a store can hold, reassembled from its blocks. Each
// block is the same record bytes (holding every byte that is escaped) behind
// its own number, escaped once and stamped per block, so that the test itself
// stays quick and only the receiver holds the whole list.
TEST(ModemReceiver, TheLargestIndexListIsReassembledWhole) {
  Bytes base(kModemBlockBytes);
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 7 + i / 160);
  for (size_t i = 4; i + 8 < base.size(); i += 160) std::memcpy(&base[i], "\x00\x02\x03\x0A\x1B\x7B\x7D\x0D", 8);
  const uint32_t blocks = ModemBlockCount(kModemMaxPayload);
  const size_t lastLength = ModemBlockLength(kModemMaxPayload, blocks - 1);
  Bytes escapedRest, escapedLastRest;
  EscapeModemData(std::span(base).subspan(4), &escapedRest);
  EscapeModemData(std::span(base).subspan(4, lastLength - 4), &escapedLastRest);
  CModemReceiver r;
  std::vector<ModemReply> out;
  r.Feed(Header(ModemKind::kIndexHeader, kModemMaxPayload), true, &out);
  ASSERT_EQ(Kinds(out), std::vector<Kind>{Kind::kAnswer});
  Bytes frame = DataBlockFrame(ModemKind::kIndexBlock, 0, {});  // head and end; the data goes between
  const Bytes tail(frame.end() - 2, frame.end());
  for (uint32_t b = 0; b < blocks; ++b) {
    Bytes number;
    EscapeModemData({reinterpret_cast<const uint8_t*>(&b), 4}, &number);
    const Bytes& rest = b + 1 < blocks ? escapedRest : escapedLastRest;
    const uint32_t length = static_cast<uint32_t>(number.size() + rest.size());
    frame.resize(kModemBlockHead);
    std::memcpy(&frame[6], &b, 4);
    std::memcpy(&frame[10], &length, 4);
    frame.resize(kModemBlockHead + length + 2);
    std::memcpy(&frame[kModemBlockHead], number.data(), number.size());
    std::memcpy(&frame[kModemBlockHead + number.size()], rest.data(), rest.size());
    std::memcpy(&frame[kModemBlockHead + length], tail.data(), 2);
    out.clear();
    r.Feed(frame, true, &out);
    if (b + 1 < blocks) {
      ASSERT_EQ(Kinds(out), std::vector<Kind>{Kind::kAnswer}) << "block " << b;
    }
  }
  // The last block completes the list and is not answered.
  ASSERT_EQ(Kinds(out), std::vector<Kind>{Kind::kIndexList});
  const Bytes& list = out[0].data;
  ASSERT_EQ(list.size(), size_t{kModemMaxPayload});
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint8_t* at = list.data() + size_t(b) * kModemBlockBytes;
    const size_t n = ModemBlockLength(kModemMaxPayload, b);
    ASSERT_EQ(std::memcmp(at, &b, 4), 0) << "block " << b;
    ASSERT_EQ(std::memcmp(at + 4, base.data() + 4, n - 4), 0) << "block " << b;
  }
  EXPECT_FALSE(r.transferInProgress());
}

// --- The engine on a line the test plays -------------------------------------------------

// The other side of the viewer's port: the modem and, through it, the
// server. A pseudo-terminal named as COM3 in the machine root's ports.ini.
class FakeLine {
 public:
  explicit FakeLine(const std::filesystem::path& root) {
    master_ = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) return;
    path_ = ::ptsname(master_.get());
    // Held open so the line never reads as hung up between the viewer's opens.
    slave_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ProfileFile map(root / "ports.ini");
    (void)map.WriteString("Ports", "COM3", path_);
  }
  bool ok() const { return slave_.valid(); }
  int device() const { return slave_.get(); }
  void Send(const Bytes& b) {
    size_t at = 0;
    while (at < b.size()) {
      const ssize_t n = ::write(master_.get(), b.data() + at, b.size() - at);
      if (n > 0) at += size_t(n);
      else ::usleep(1000);
    }
  }
  // The next `n` bytes the viewer wrote (deadline), running what the
  // engine's threads posted meanwhile; fewer when the deadline passed.
  Bytes Take(size_t n, PollLoop& loop, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got_.size() < n && std::chrono::steady_clock::now() < end) {
      loop.RunPosted();
      Pull(5);
    }
    const size_t k = std::min(n, got_.size());
    Bytes out(got_.begin(), got_.begin() + long(k));
    got_.erase(got_.begin(), got_.begin() + long(k));
    return out;
  }
  // Nothing more was written within `ms`.
  bool Quiet(PollLoop& loop, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      loop.RunPosted();
      Pull(5);
    }
    return got_.empty();
  }

 private:
  void Pull(int ms) {
    pollfd p{master_.get(), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return;
    uint8_t buf[4096];
    const ssize_t n = ::read(master_.get(), buf, sizeof buf);
    if (n > 0) got_.insert(got_.end(), buf, buf + n);
  }

  UniqueFd master_, slave_;
  std::string path_;
  Bytes got_;
};

// Live frames of the simulated cameras (352 x 240, kind 1).
class LiveFrames {
 public:
  Bytes Next(int camera) {
    EncoderHandle& enc = enc_[camera];
    if (!enc) {
      enc.reset(CreateEncoder(1));
      enc->SetOption(15);
      enc->Open(352, 240, 20, kPictureUyvy, 1);
    }
    Bytes pic(352 * 240 * 2);
    sim::PictureRow row;
    row.camera = camera + 1;
    row.frame = frame_++;
    sim::DrawCameraPicture(row, 352, 240, pic.data());
    Bytes out(256 * 1024);
    uint32_t size = 0;
    uint8_t k = 0;
    const int v = enc->Encode(pic.data(), out.data(), out.size(), &size, &k, 0);
    enc->EndEncode(v);
    out.resize(size);
    return out;
  }

 private:
  std::map<int, EncoderHandle> enc_;
  int64_t frame_ = 0;
};

// Runs the engine's posts until `done` holds (deadline).
bool Until(EngineRig& rig, const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;  // not looked at again after more posts ran
    rig.loop.RunPosted();
    ::usleep(2000);
  }
  rig.loop.RunPosted();
  return done();
}

class DialUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    rig.model.connKind = kConnPstn;
    SelectedSite& s = rig.engine.site();
    s.selected = 1;
    s.comPort = 3;
    s.baud = 10;
    s.dataBits = 4;
    s.parity = 1;
    s.stopBits = 0;
    s.initCommand = "ATZ";
    s.phone = "0,W123 (45) A#";
    s.userId = "admin";
    s.password = "1234";
  }
  void TearDown() override { rig.engine.DisconnectServer(-1); }

  // Dials and answers: the init line, the dial line, CONNECT, then the login.
  void DialAndConnect() {
    int pending = 0;
    rig.engine.ConnectServer(0, &pending);
    ASSERT_TRUE(rig.engine.dialupActive());
    // The site's line settings: 56000 and mark parity on the device, 8 data
    // bits as the port applied them (a pseudo-terminal keeps none).
    const LineProbe probe = ProbeLine(line.device());
    EXPECT_EQ(probe.baud, 56000u);
    EXPECT_EQ(probe.parity, 'M');
    EXPECT_EQ(rig.engine.dialLink()->applied().data_bits, 8);
    EXPECT_EQ(rig.engine.dialLink()->applied().parity, serial::Parity::Mark);
    ASSERT_EQ(line.Take(5 + 21, rig.loop), Text("ATZ\r\nATDT 0,W123 (45) A#\r\n"));
    line.Send(Text("ATZ\r\r\nOK\r\n\r\nCONNECT 56000\r\n"));
    ASSERT_EQ(line.Take(27, rig.loop), LoginFrame(rig.engine.site().userId, rig.engine.site().password));
  }
  void LogIn() {
    ASSERT_NO_FATAL_FAILURE(DialAndConnect());
    line.Send(Header(ModemKind::kLoginReply, 0));
    ASSERT_EQ(line.Take(14, rig.loop), CameraMaskFrame(false, 0, static_cast<uint16_t>(rig.model.visiblePanes)));
    EXPECT_TRUE(rig.engine.dialupLoggedIn());
    EXPECT_GE(rig.view.refreshStarts, 1);
    EXPECT_EQ(rig.view.connectionImage, 1);
  }
  // Sends a transfer's frames, each after the viewer's answer to the one
  // before; the answers the viewer gave, in order.
  std::vector<Bytes> SendTransfer(const std::vector<Bytes>& frames, size_t answerBytes = 7) {
    std::vector<Bytes> answers;
    for (const Bytes& f : frames) {
      line.Send(f);
      answers.push_back(line.Take(answerBytes, rig.loop));
    }
    return answers;
  }
  bool Until(const std::function<bool()>& done, int timeoutMs = 30000) {
    return test::Until(rig, done, timeoutMs);
  }

  testing::ScopedMachineRoot root;
  FakeLine line{root.path()};
  EngineRig rig;
  LiveFrames frames;
};

TEST_F(DialUp, DialLogInLiveFramesPtzQueuedRequestsAndHangUp) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  // The refresh timer's Monitoring asks for live video.
  rig.engine.OnMonitoring();
  ASSERT_EQ(line.Take(7, rig.loop), ViewerFrame(ModemKind::kLive));
  // A key frame: the header and every block answered.
  const Bytes frame = frames.Next(0);
  const std::vector<Bytes> t = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, frame, 0);
  for (const Bytes& answer : SendTransfer(t)) EXPECT_EQ(answer, ModemAckFrame());
  ASSERT_TRUE(Until([&] { return !rig.view.pictures.empty(); }));
  ASSERT_FALSE(rig.view.captions.empty());
  EXPECT_EQ(rig.view.captions.back(), "0:0:0");  // pane 0, server 0, camera 0
  // PTZ of pane 1's camera.
  rig.engine.SendPtzCommand(9, 1);
  EXPECT_EQ(line.Take(10, rig.loop), PtzFrame(1, 9, 1));
  // Two requests while a transfer runs wait, in order: the first goes in
  // place of the answer that ends the transfer, the second at the next.
  const std::vector<Bytes> t2 = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, frames.Next(1), 1);
  line.Send(t2[0]);
  EXPECT_EQ(line.Take(7, rig.loop), ModemAckFrame());
  rig.engine.SendPtzCommand(4, 0);
  rig.model.modemRequest = kModemLive;
  rig.engine.SendCommands();
  EXPECT_TRUE(line.Quiet(rig.loop, 100));
  for (size_t i = 1; i + 1 < t2.size(); ++i) {
    line.Send(t2[i]);
    EXPECT_EQ(line.Take(7, rig.loop), ModemAckFrame());
  }
  line.Send(t2.back());
  EXPECT_EQ(line.Take(10, rig.loop), PtzFrame(1, 4, 0));
  const std::vector<Bytes> t3 = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, Bytes(50, 1), 1);
  line.Send(t3[0]);
  EXPECT_EQ(line.Take(7, rig.loop), ModemAckFrame());
  line.Send(t3[1]);
  EXPECT_EQ(line.Take(7, rig.loop), ViewerFrame(ModemKind::kLive));
  // Hanging up in the middle of a transfer sends the close request at once
  // and closes the port.
  line.Send(t2[0]);
  EXPECT_EQ(line.Take(7, rig.loop), ModemAckFrame());
  rig.engine.DisconnectServer(-1);
  EXPECT_EQ(line.Take(7, rig.loop), ViewerFrame(ModemKind::kStop));
  EXPECT_FALSE(rig.engine.dialupActive());
  EXPECT_EQ(rig.model.Server(0), nullptr);
  EXPECT_EQ(rig.model.CountConnections(), 0);
  // Its panes are empty, the shown one drawn so.
  for (int p = 0; p < kPaneCount; ++p) EXPECT_FALSE(rig.model.panes[size_t(p)].Shows()) << p;
  EXPECT_FALSE(rig.view.emptied.empty());
}

TEST_F(DialUp, AWrongPasswordShowsTheMessageAndHangsUp) {
  ASSERT_NO_FATAL_FAILURE(DialAndConnect());
  line.Send(Header(ModemKind::kLoginReply, 0, kModemNak));
  ASSERT_TRUE(Until([&] { return !rig.view.messages.empty(); }));
  EXPECT_EQ(rig.view.messages.back(), (std::pair<std::string, std::string>{"Incorrect ID or Password", "Client"}));
  EXPECT_FALSE(rig.engine.dialupActive());
  EXPECT_EQ(rig.model.Server(0), nullptr);
  EXPECT_EQ(rig.view.connectionImage, 0);
  // A phone number that would add a command to the dial line is refused
  // before anything is written.
  rig.view.messages.clear();
  rig.engine.site().phone = "123;H";
  int pending = 0;
  rig.engine.ConnectServer(0, &pending);
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].first, "The telephone number cannot hold line breaks, other control characters or ';'");
  EXPECT_FALSE(rig.engine.dialupActive());
  EXPECT_TRUE(line.Quiet(rig.loop, 100));
}

TEST_F(DialUp, ACarrierDropMidTransferResetsAndTheNextCallWorks) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  Bytes big(3 * kModemBlockBytes, 0x7B);
  const std::vector<Bytes> t = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, big, 0);
  for (const Bytes& answer : SendTransfer({t[0], t[1]})) EXPECT_EQ(answer, ModemAckFrame());
  // The modem's result comes in the middle of the next block, where the rest
  // of the block's bytes should be.
  line.Send(Cat({Bytes(t[2].begin(), t[2].begin() + long(t[2].size() / 2)), Text("\r\nNO CARRIER\r\n")}));
  ASSERT_TRUE(Until([&] { return !rig.engine.dialupActive(); }));
  EXPECT_EQ(rig.model.Server(0), nullptr);
  EXPECT_EQ(rig.view.connectionImage, 0);
  for (int p = 0; p < kPaneCount; ++p) EXPECT_FALSE(rig.model.panes[size_t(p)].Shows()) << p;
  // The rest of the old transfer is not answered: the port is closed.
  EXPECT_TRUE(line.Quiet(rig.loop, 50));
  // The next call logs in afresh.
  ASSERT_NO_FATAL_FAILURE(LogIn());
  line.Send(Header(ModemKind::kVideoHeader, 0));
  EXPECT_EQ(line.Take(7, rig.loop), ModemAckFrame());
}

// Local recording of the dial-up server's pictures: only the marked pane's
// frames, from its first key frame, each record titled "Ch : <camera>" (a
// dial-up server sends no names) and holding the frame whole.
TEST_F(DialUp, AMarkedPaneIsRecordedLocallyWithChannelTitles) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  rig.engine.recorder().FindFixedDrives();
  rig.model.OnSplitButton(1);  // 4 panes: cameras 1-4
  rig.engine.OnMonitoring();
  ASSERT_EQ(line.Take(7, rig.loop), ViewerFrame(ModemKind::kLive));
  const PaneRect pane1 = rig.model.panes[1].rect();
  rig.model.HitTestPane((pane1.left + pane1.right) / 2, (pane1.top + pane1.bottom) / 2);
  ASSERT_EQ(rig.model.paneRecord[1], 1);
  std::vector<Bytes> camera1;
  for (int round = 0; round < 3; ++round)
    for (int camera : {0, 1}) {
      const Bytes f = frames.Next(camera);
      if (camera == 1) camera1.push_back(f);
      std::vector<Bytes> t = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, f, static_cast<uint8_t>(camera));
      t[0][offsetof(ModemFrame, key)] = round == 0;  // a key frame, then frames said to be inter frames
      for (const Bytes& answer : SendTransfer(t)) ASSERT_EQ(answer, ModemAckFrame());
    }
  ASSERT_TRUE(Until([&] { return rig.engine.framesDrawn() >= 6; }));
  // Every entry of the minute files (a minute may have turned meanwhile).
  std::vector<std::pair<IdxEntry, std::filesystem::path>> entries;
  for (const auto& it : std::filesystem::recursive_directory_iterator(root.path() / "drives")) {
    if (it.path().extension() != ".IDX") continue;
    std::ifstream in(it.path(), std::ios::binary);
    const Bytes idx{std::istreambuf_iterator<char>(in), {}};
    for (size_t o = kBoxHeaderSize; o + kIdxEntrySize <= idx.size(); o += kIdxEntrySize) {
      IdxEntry e{};
      std::memcpy(&e, idx.data() + o, sizeof e);
      entries.emplace_back(e, std::filesystem::path(it.path()).replace_extension(".BOX"));
    }
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first.offset) < std::tie(b.second, b.first.offset);
  });
  ASSERT_EQ(entries.size(), camera1.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const IdxEntry& e = entries[i].first;
    EXPECT_EQ(e.camera, 1) << i;  // the pane
    std::ifstream in(entries[i].second, std::ios::binary);
    const Bytes box{std::istreambuf_iterator<char>(in), {}};
    ASSERT_LE(size_t{e.offset} + e.recordLength, box.size()) << i;
    FrameHeader h{};
    std::memcpy(&h, box.data() + e.offset, sizeof h);
    EXPECT_STREQ(h.title, "Ch : 1") << i;
    EXPECT_EQ(h.keyFrame, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(Bytes(box.begin() + e.offset + kFrameHeaderSize, box.begin() + e.offset + e.recordLength), camera1[i]) << i;
  }
}

BoxCatalogRecord Record(uint32_t frames) {
  BoxCatalogRecord r{};
  r.head.magic = kIndexMagic;
  r.head.recordCount = frames;
  r.firstEntry.time = {2026, 3, 0, 14, 10, 0, 0, 0};
  r.head.lastEntry.time = {2026, 3, 0, 14, 10, 0, 9, 0};
  r.head.audioFile[0] = 1;
  return r;
}

class DialUpSearch : public DialUp {
 protected:
  // Logs in, lists two records and plays the first row's.
  void ListTwoRecordsAndPlayTheFirst() {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    rig.engine.EnterRemoteSearch();
    rig.model.allServers = 0;
    ASSERT_EQ(line.Take(7, rig.loop), ViewerFrame(ModemKind::kIndexRequest));
    // Two records; the list's last block is not answered.
    const BoxCatalogRecord records[2] = {Record(25), Record(40)};
    const Bytes list(reinterpret_cast<const uint8_t*>(records), reinterpret_cast<const uint8_t*>(records) + sizeof records);
    const std::vector<Bytes> t = Transfer(ModemKind::kIndexHeader, ModemKind::kIndexBlock, list);
    line.Send(t[0]);
    EXPECT_EQ(line.Take(7, rig.loop), ModemAckFrame());
    line.Send(t[1]);
    ASSERT_TRUE(Until([&] { return rig.view.rows.size() > 0; }));
    EXPECT_TRUE(line.Quiet(rig.loop, 100));
    EXPECT_EQ(rig.view.panels.back(), 2);
    ASSERT_NE(rig.engine.recordList(0), nullptr);
    EXPECT_EQ(rig.engine.recordList(0)->count(), 2u);
    // The first row: its record selected, then played.
    rig.engine.StartRemotePlayback(0, false, 0);
    const uint32_t record = rig.engine.recordIndex();
    EXPECT_EQ(line.Take(11, rig.loop), RecordSelectFrame(record));
    rig.engine.OnPlay();
    EXPECT_EQ(line.Take(12, rig.loop), PlayControlFrame(0x8E, 0));
  }
  // Recorded frames of camera 0 with entries `from` on, four a second,
  // each transfer answered; `sent` is called after each.
  void SendRecorded(uint32_t from, uint32_t count, const std::function<void(uint32_t)>& sent = nullptr) {
    for (uint32_t entry = from; entry < from + count; ++entry) {
      std::vector<Bytes> f = Transfer(ModemKind::kVideoHeader, ModemKind::kPlaybackBlock, recorded.Next(0), 0);
      ModemFrame h = ReadModemFrame(f[0]);
      h.entry = entry;
      h.second = static_cast<uint8_t>(entry / 4);
      h.millisecond = static_cast<uint16_t>(entry % 4 * 250);
      std::memcpy(f[0].data(), &h, sizeof h);
      for (const Bytes& answer : SendTransfer(f)) ASSERT_EQ(answer, ModemAckFrame()) << entry;
      if (sent) sent(entry);
    }
  }

  LiveFrames recorded;
};

TEST_F(DialUpSearch, RecordListAndPlaybackFromTwentyQueuedFrames) {
  ASSERT_NO_FATAL_FAILURE(ListTwoRecordsAndPlayTheFirst());
  // Nothing plays before 20 frames are queued; then they play in order.
  ASSERT_NO_FATAL_FAILURE(SendRecorded(0, 25, [&](uint32_t entry) {
    if (entry == 18) {
      EXPECT_EQ(rig.engine.recordedFramesPlayed(), 0);
    }
  }));
  ASSERT_TRUE(Until([&] { return rig.engine.recordedFramesPlayed() >= 25; }, 30000));
  const auto drawn = rig.engine.DrawnRecords();
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].second, i);
  // The end of the recording: the next row is selected and played.
  line.Send(Header(ModemKind::kPlaybackEnd, 0));
  EXPECT_EQ(line.Take(11 + 12, rig.loop), Cat({RecordSelectFrame(rig.engine.recordIndex()), PlayControlFrame(0x8E, 0)}));
  EXPECT_EQ(rig.engine.currentRow(), 1);
  // A frame of that row, then its end saying its box was recorded over:
  // that is said and the list shows again, stopped; no row follows.
  for (const Bytes& answer : SendTransfer(Transfer(ModemKind::kVideoHeader, ModemKind::kPlaybackBlock, recorded.Next(0))))
    ASSERT_EQ(answer, ModemAckFrame());
  const size_t messages = rig.view.messages.size();
  Bytes gone = Header(ModemKind::kPlaybackEnd, 0);
  gone[24] = kModemEndRecordedOver;
  line.Send(gone);
  ASSERT_TRUE(Until([&] { return rig.view.messages.size() > messages; }));
  EXPECT_EQ(rig.view.messages.back().first, "Image Not Found.");
  EXPECT_EQ(rig.view.panels.back(), 2);
  EXPECT_EQ(line.Take(12, rig.loop), PlayControlFrame(0x8C, 0));
  EXPECT_EQ(rig.engine.currentRow(), 1);
  EXPECT_FALSE(rig.engine.playing());
}

// The page's cameras changed while a record plays that the server has
// ended already (its end came while frames of it were still queued): the
// camera mask goes out with the slider's position, and, as the server sends
// nothing more of an ended record, the end it told of moves on to the next
// row.
TEST_F(DialUpSearch, ALayoutChangeAfterTheServersEndMovesOnToTheNextRow) {
  ASSERT_NO_FATAL_FAILURE(ListTwoRecordsAndPlayTheFirst());
  CViewerEngine& e = rig.engine;
  ASSERT_NO_FATAL_FAILURE(SendRecorded(0, 25));
  ASSERT_TRUE(Until([&] { return e.recordedFramesPlayed() >= 2; }));
  {
    // The playout waits for its next step: frames stay queued behind the end.
    std::lock_guard<std::mutex> playoutWaits(e.drawLock());
    line.Send(Header(ModemKind::kPlaybackEnd, 0));
    ASSERT_TRUE(Until([&] { return e.playbackEnded(); }));
  }
  WindowView window(e);
  rig.model.SetView(&window);
  rig.model.OnSplitButton(3);  // sixteen panes
  rig.model.SetView(&rig.view);
  const Bytes mask = line.Take(14, rig.loop);
  ASSERT_EQ(mask.size(), 14u);
  EXPECT_EQ(Bytes(mask.begin(), mask.begin() + 6), (Bytes{0x02, 0x43, 0x86, 0x89, 0x82, 0x8A}));
  EXPECT_EQ(line.Take(11 + 12, rig.loop), Cat({RecordSelectFrame(e.recordIndex()), PlayControlFrame(0x8E, 0)}));
  EXPECT_EQ(e.currentRow(), 1);
  EXPECT_TRUE(e.playing());
}

// --- Through the simulated modem line ---------------------------------------------------

// The answering end of the line, played by the test as a server would.
class Answerer {
 public:
  bool Open(const std::string& path) {
    return port_.Open(path) && port_.Apply({56000, 8, serial::Parity::None, 1});
  }
  void Write(const Bytes& b) { (void)port_.Write(b); }
  // Reads and cuts what came, running the engine's posts, until a frame of
  // `kind` (or the word `word`) came; false at the deadline.
  bool WaitFor(PollLoop& loop, std::optional<ModemKind> kind, int word = -1, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      for (size_t i = 0; i < items_.size(); ++i) {
        const ModemItem& m = items_[i];
        const bool hit = kind ? m.type == ModemItem::Type::kFrame && m.kind == *kind
                              : m.type == ModemItem::Type::kWord && m.word == word;
        if (!hit) continue;
        items_.erase(items_.begin(), items_.begin() + long(i) + 1);
        return true;
      }
      loop.RunPosted();
      if (port_.Wait(-1, 5).readable) {
        uint8_t buf[4096];
        const ssize_t n = port_.Read(buf);
        if (n > 0) split_.Feed({buf, size_t(n)}, &items_);
      }
    }
    return false;
  }

 private:
  serial::SerialPort port_;
  ModemSplitter split_{kFromViewer, 4096};
  std::vector<ModemItem> items_;
};

TEST(DialUpLine, CallLiveFrameCarrierDropAndCallAgainThroughTheSimulatedModem) {
  testing::ScopedMachineRoot root;
  sim::ModemSimProcess line;
  std::string error;
  ASSERT_TRUE(line.Start(&error)) << error;
  ProfileFile ports(root.path() / "ports.ini");
  ASSERT_TRUE(ports.WriteString("Ports", "COM3", line.end_a()));
  Answerer server;
  ASSERT_TRUE(server.Open(line.end_b()));
  EngineRig rig;
  server.Write(Text("ATS0=1\r\n"));
  ASSERT_TRUE(server.WaitFor(rig.loop, std::nullopt, kWordOk));
  rig.model.connKind = kConnPstn;
  SelectedSite& s = rig.engine.site();
  s.selected = 1;
  s.comPort = 3;
  s.baud = 10;
  s.dataBits = 4;
  s.parity = 2;
  s.initCommand = "ATZ";
  s.phone = "5551234";
  s.userId = "admin";
  s.password = "1234";
  for (int call = 0; call < 2; ++call) {
    LiveFrames frames;  // each call's stream starts at a key frame
    int pending = 0;
    rig.engine.ConnectServer(0, &pending);
    ASSERT_TRUE(rig.engine.dialupActive()) << "call " << call;
    ASSERT_TRUE(line.WaitReport("connect", 30000)) << "call " << call;
    ASSERT_TRUE(server.WaitFor(rig.loop, ModemKind::kLogin)) << "call " << call;
    server.Write(Header(ModemKind::kLoginReply, 0));
    ASSERT_TRUE(server.WaitFor(rig.loop, ModemKind::kCameraMask)) << "call " << call;
    // A live frame, every block acknowledged, drawn in pane 0.
    const size_t drawn = rig.view.pictures.size();
    std::vector<Bytes> t = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, frames.Next(0), 0);
    t[0][offsetof(ModemFrame, second)] = static_cast<uint8_t>(call);  // a frame of its own time
    for (const Bytes& f : t) {
      server.Write(f);
      ASSERT_TRUE(server.WaitFor(rig.loop, ModemKind::kBlockAck)) << "call " << call;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rig.view.pictures.size() == drawn && std::chrono::steady_clock::now() < end) {
      rig.loop.RunPosted();
      ::usleep(2000);
    }
    EXPECT_GT(rig.view.pictures.size(), drawn) << "call " << call;
    if (call == 0) {
      // The first call drops in the middle of a block: the block's first
      // half has reached the viewer (its receive lamp went on and off again
      // after the header's), and the modem's "NO CARRIER" follows it inside
      // the bytes the block announced.
      const std::vector<Bytes> next = Transfer(ModemKind::kVideoHeader, ModemKind::kLiveBlock, frames.Next(1), 1);
      server.Write(next[0]);
      ASSERT_TRUE(server.WaitFor(rig.loop, ModemKind::kBlockAck));
      // The header's lamp is posted before its answer is sent: run it, then
      // wait for the quiet that turns the lamp off.
      rig.loop.RunPosted();
      const auto lampOff = [&] { return !rig.view.receiveLamp.empty() && !rig.view.receiveLamp.back(); };
      ASSERT_TRUE(Until(rig, lampOff));
      const size_t lampSeen = rig.view.receiveLamp.size();
      server.Write(Bytes(next[1].begin(), next[1].begin() + long(next[1].size() / 2)));
      ASSERT_TRUE(Until(rig, [&] { return rig.view.receiveLamp.size() > lampSeen + 1 && lampOff(); }));
    }
    // The line drops: the viewer hangs up and is ready for the next call.
    ASSERT_TRUE(line.DropCarrier());
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rig.engine.dialupActive() && std::chrono::steady_clock::now() < gone) {
      rig.loop.RunPosted();
      ::usleep(2000);
    }
    ASSERT_FALSE(rig.engine.dialupActive()) << "call " << call;
    EXPECT_EQ(rig.model.Server(0), nullptr);
    ASSERT_TRUE(server.WaitFor(rig.loop, std::nullopt, kWordNoCarrier));
  }
}

}  // namespace
}  // namespace dvr::client::test
