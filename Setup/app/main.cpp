// The configuration program.
#include "setup_app.h"
#include "drives/drive_map.h"

// Anchors the machine root first, then returns RunSetup's result as exit code.
int main(int argc, char** argv) {
  dvr::AnchorMachineRoot();
  return dvr::setup::RunSetup(argc, argv);
}
