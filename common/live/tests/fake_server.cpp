// A stand-in server for the recorder-side tests: records itself in the
// server's pid file as the real one does, announces itself, takes frames and
// audio, answers the connection-table request, ends on WM_CLOSE. The table
// it answers tells what it took: record 2's port the frames, record 3's the
// first frame's lParam, records 16 + c the frames of camera c and records
// 32 + c the first four bytes of camera c's last frame.
// FAKE_SERVER_MODE: "noack" never releases a frame; "stubborn" ignores
// WM_CLOSE; "stray" (one left behind by an earlier recorder) only records
// itself and waits until a signal ends it.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bus/bus.h"
#include "live/live_messages.h"
#include "net/records.h"
#include "process/process_list.h"
#include "shm/shared_memory.h"

using namespace dvr;

int main(int argc, char** argv) {
  // A test that dies leaves no fake behind (it would hold the test's output open).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 3) return 2;
  const bus::Handle recorder = bus::Handle(std::strtoul(argv[1], nullptr, 10));
  const int fd = std::atoi(argv[2] + std::strlen(live::kMapFdArg));
  const char* mode_env = std::getenv("FAKE_SERVER_MODE");
  const std::string mode = mode_env ? mode_env : "";
  Status st;
  std::optional<PidFile> record = PidFile::Create("Server", &st);
  if (!record) return 4;
  if (mode == "stray")
    for (;;) pause();
  auto memory = SharedMemory::FromFd(fd, live::kMapFileSize, &st);
  auto endpoint = bus::Endpoint::Create(std::getenv("FAKE_SERVER_DIR"), &st);
  if (!memory || !endpoint) return 3;
  bool quit = false;
  uint32_t frames = 0;
  int64_t first_lparam = -1;
  uint32_t camera_frames[16] = {};
  uint32_t camera_head[16] = {};
  endpoint->SetHandler([&](const bus::BusMessage& m) -> int64_t {
    if (m.pid != getppid()) return 0;
    switch (m.msg) {
      case live::WM_LIVE_VIDEO:
        if (frames++ == 0) first_lparam = m.lparam;
        ++camera_frames[m.lparam & 15];
        std::memcpy(&camera_head[m.lparam & 15], memory->data() + live::kVideoOffset, 4);
        if (mode != "noack") endpoint->Post(recorder, live::WM_LIVE_VIDEO_DONE, 0, m.lparam & 15);
        return 1;
      case live::WM_LIVE_AUDIO:
        endpoint->Post(recorder, live::WM_LIVE_AUDIO_DONE, 0, m.lparam);
        return 1;
      case live::WM_SERVER_CONNLIST: {
        net::ConnListInfo table[net::kSlotCount] = {};
        table[2].in_use = 1;
        std::strcpy(table[2].address, "127.0.0.1");
        std::strcpy(table[2].login_id, "admin");
        table[2].port = frames;
        table[3].port = uint32_t(first_lparam);  // camera + 16 x state of the first frame
        for (int c = 0; c < 16; ++c) {
          table[16 + c].port = camera_frames[c];
          table[32 + c].port = camera_head[c];
        }
        std::memcpy(memory->data(), table, sizeof(table));
        return 1;
      }
      case live::WM_CLOSE:
        if (mode != "stubborn") quit = true;
        return 0;
    }
    return 0;
  });
  endpoint->Post(recorder, live::WM_SERVER_HWND, endpoint->handle(), 0);
  while (!quit) endpoint->Dispatch(100);
  return 0;
}
