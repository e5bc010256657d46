// Draws the recorder's skins, button pictures and English texts into the
// folder given on the command line.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "recorder_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <recorder folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  art::MakeRecorderArtwork(std::filesystem::path(argv[1]));
  return 0;
}
