// The search and playback program.
#include "search_app.h"
#include "drives/drive_map.h"

int main(int argc, char** argv) {
  dvr::AnchorMachineRoot();
  return dvr::search::RunSearch(argc, argv);
}
