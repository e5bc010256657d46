#pragma once
// The real Server program started by a recorder-side link in the test, on a
// private machine root, with viewers on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "bus/bus.h"
#include "core_fixture.h"
#include "drives/drive_map.h"
#include "live/live_link.h"
#include "live/live_messages.h"
#include "profile/profile_file.h"
#include "viewer_client.h"
#include "testing/temp_folder.h"

namespace dvr::server::test {

namespace fs = std::filesystem;

// The server's dial-up settings in the machine root: a PSTN line, entry 1 of
// the list: COM5, 56000, 8 data bits, 1 stop bit, no parity, init "ATZ".
inline bool WritePstnSettings() {
  ProfileFile settings(WindowsDriveRoot() / "VelmarDvrSet.ini");
  uint8_t common[35] = {};
  common[5] = 2;  // PSTN
  uint8_t links[44] = {};
  const uint8_t pstn[6] = {4, 10, 4, 0, 2, 2};
  std::memcpy(links + 22, pstn, 6);
  std::memcpy(links + 22 + 6, "ATZ", 3);
  return settings.WriteStruct("SetupInfo", "CommonInfo", common, sizeof common).ok() &&
         settings.WriteStruct("SetupInfo", "CommunicationInfo", links, sizeof links).ok();
}

class ServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dvr::testing::NewTempFolder("server_process");
    setenv("DVR_ROOT", root_.c_str(), 1);
    fs::create_directories(root_ / "xdg");
    chmod((root_ / "xdg").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (root_ / "xdg").c_str(), 1);
    fs::create_directories(WindowsDriveRoot());
    port_ = FreePortPair();
    setenv("DVR_SERVER_STATS", (root_ / "server_stats").c_str(), 1);
  }
  void TearDown() override {
    link_.reset();
    window_.reset();
    fs::remove_all(root_);
  }

  // Cameras 352 x 240 (NTSC), codec 1; camera 1 with audio. One account.
  void WriteSettings(int size_index = 2, int quality = 20, int codec = 1) {
    ProfileFile f(WindowsDriveRoot() / "VelmarDvrSet.ini");
    std::vector<uint8_t> cams(16 * 678, 0);
    for (int c = 0; c < 16; ++c) {
      cams[c * 678 + 6] = uint8_t(size_index);
      cams[c * 678 + 7] = uint8_t(quality);
      cams[c * 678 + 652] = uint8_t(codec);
      std::snprintf(reinterpret_cast<char*>(&cams[c * 678 + 176]), 32, "Camera %02d", c + 1);
    }
    cams[1 * 678 + 649] = 1;
    // Row 0 "admin" / "1234"; rows 1-126 "v01".. with "pw".
    std::vector<uint8_t> accounts(127 * 80, 0);
    std::memcpy(&accounts[0], "admin", 5);
    std::memcpy(&accounts[16], "1234", 4);
    for (int r = 1; r < 127; ++r) {
      std::snprintf(reinterpret_cast<char*>(&accounts[r * 80]), 16, "v%02d", r);
      std::memcpy(&accounts[r * 80 + 16], "pw", 2);
    }
    ASSERT_TRUE(f.WriteStruct("SetupInfo", "CameraInfo", cams.data(), cams.size()).ok());
    ASSERT_TRUE(f.WriteStruct("SetupInfo", "AccountInfo", accounts.data(), accounts.size()).ok());
    WritePort();
    ASSERT_TRUE(f.WriteString("SETUP_DYNDNSINFO", "SERVERNAME", "Test site").ok());
  }

  // The server's port (and port + 1) in the settings.
  void WritePort() {
    uint8_t backup[800] = {};
    std::memcpy(backup + 108, &port_, 4);
    ASSERT_TRUE(ProfileFile(WindowsDriveRoot() / "VelmarDvrSet.ini")
                    .WriteStruct("SetupInfo", "BackupInfo", backup, sizeof(backup))
                    .ok());
  }

  void StartServer() {
    Status st;
    window_ = bus::Endpoint::Create(RuntimeDir(), &st);
    ASSERT_TRUE(window_) << st.message();
    live::CLiveLink::Options o;
    o.server_program = DVR_SERVER_PROGRAM;
    link_ = std::make_unique<live::CLiveLink>(*window_, o);
    link_->SetRemotePtzHandler([this](uint32_t w) { ptz_.push_back(w); });
    window_->SetHandler([this](const bus::BusMessage& m) -> int64_t {
      int64_t r = 0;
      link_->HandleMessage(m, &r);
      return r;
    });
    // Another process may take a port between the choice and the server's
    // start: then the server ends saying so and another pair is tried.
    const uint32_t port = StartOnFreePortPair([this](uint32_t p) {
      if (p != port_) {
        port_ = p;
        WritePort();
      }
      if (HasFatalFailure() || !link_->StartServerLink().ok()) return PortStart::kFailed;
      std::optional<std::string> ended;
      const bool settled = WaitFor([&] {
        if (link_->server_window() != 0) return true;
        ended = link_->TakeServerEnd();
        return ended.has_value();
      }, [&] { window_->Dispatch(20); }, 20000);
      if (!settled) ADD_FAILURE() << "the server neither came up nor ended";
      if (!settled) return PortStart::kFailed;
      if (!ended) return PortStart::kStarted;
      if (PortTaken(*ended)) return PortStart::kTaken;
      ADD_FAILURE() << *ended;
      return PortStart::kFailed;
    }, port_);
    ASSERT_NE(port, 0u) << "the server found no port pair to listen on";
  }

  // Hands over a frame whenever the previous one was released (offered only
  // then: a frame offered meanwhile would be kept and go later, uncounted).
  bool Feed(int camera, const std::vector<uint8_t>& picture) {
    window_->Dispatch(0);
    if (link_->video_pending()) return false;
    return link_->SendLiveFrame(camera, 0, picture.data(), picture.size());
  }

  uint32_t LogIn(TestViewer& v, const std::string& id = "admin", const std::string& pw = "1234") {
    if (!v.ConnectImage(port_) || !v.ConnectAudio(port_ + 1)) return 0;
    v.Login(id, pw);
    uint32_t status = 0;
    WaitFor([&] {
      for (auto& m : v.image)
        if (m.header.command == net::NETCMD_LOGIN) status = m.header.sub;
      return status != 0 || v.image_closed;
    }, [&] {
      window_->Dispatch(5);
      v.Poll();
    }, 10000);
    v.image.clear();
    return status;
  }

  // Closes the server and reads the encodes per camera it counted.
  std::vector<uint64_t> EncodesAtExit() {
    link_->StopServerLink();
    std::ifstream in(root_ / "server_stats");
    std::string word;
    std::vector<uint64_t> counts;
    if (!(in >> word) || word != "encodes") return counts;
    uint64_t n = 0;
    while (in >> n) counts.push_back(n);
    return counts;
  }

  fs::path root_;
  uint32_t port_ = 0;
  std::unique_ptr<bus::Endpoint> window_;
  std::unique_ptr<live::CLiveLink> link_;
  std::vector<uint32_t> ptz_;
};

}  // namespace dvr::server::test
