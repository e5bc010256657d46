// Draws the watermark viewer's skins, button strips and icon into the folder
// given on the command line.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "markscope_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <viewer folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  art::MakeMarkscopeArtwork(std::filesystem::path(argv[1]));
  return 0;
}
