// Draws the backup dialogs' skins and button pictures into the search
// program's folder given on the command line.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "backup_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <search folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  art::MakeBackupArtwork(std::filesystem::path(argv[1]));
  return 0;
}
