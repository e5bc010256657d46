// The remote viewer program.
#include "console/client_app.h"
#include "drives/drive_map.h"

int main(int argc, char** argv) {
  dvr::AnchorMachineRoot();
  return dvr::client::RunClient(argc, argv);
}
