// Draws the configuration program's skins, button pictures and loss picture
// into the folder given on the command line.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "setup_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Setup folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  art::MakeSetupArtwork(std::filesystem::path(argv[1]));
  return 0;
}
