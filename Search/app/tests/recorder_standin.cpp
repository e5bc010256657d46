// A stand-in for the recorder in the search program's tests: it holds the
// recorder's instance lock, publishes a window on the bus and notes every
// WM_CLOSE it gets (in <run-time folder>/standin-close) without ending.
// It runs until it is killed.
#include <cstdio>
#include <fstream>

#include "bus/bus.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "live/live_messages.h"

int main() {
  using namespace dvr;
  SingleInstance lock = SingleInstance::Acquire("MAIN");
  if (!lock.acquired()) return 2;
  Status s;
  auto window = bus::Endpoint::Create(RuntimeDir(), &s);
  if (!window) return 3;
  window->SetHandler([](const bus::BusMessage& m) -> int64_t {
    if (m.msg == live::WM_CLOSE) std::ofstream(RuntimeDir() / "standin-close", std::ios::app) << "close\n";
    return 0;
  });
  if (!lock.PublishWindow(window->handle()).ok()) return 4;
  for (;;) window->Dispatch(1000);
}
