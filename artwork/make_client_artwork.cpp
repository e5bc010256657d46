// Draws the remote viewer's skin resources and pictures into the folder given
// on the command line.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "client_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Client folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  art::MakeClientArtwork(std::filesystem::path(argv[1]));
  return 0;
}
