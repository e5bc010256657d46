// The network server: started by the recorder with its window's handle.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "server_window.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  dvr::server::ServerWindow window(dvr::server::ParseServerArgs(argc, argv));
  std::string message;
  if (!window.Start(&message)) {
    std::fprintf(stderr, "INFO: %s\n", message.c_str());
    return 1;
  }
  return app.exec();
}
