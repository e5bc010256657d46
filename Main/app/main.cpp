// The recorder program.
#include "app/main_app.h"
#include "drives/drive_map.h"

// Anchors the machine root before running the recorder, whose result it returns.
int main(int argc, char** argv) {
  dvr::AnchorMachineRoot();
  return dvr::recorder::RunRecorder(argc, argv);
}
