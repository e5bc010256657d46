/*
 * Starts a record with placeholder names, cameras counted from Ch 0 to Ch 15, and every picture
 * wanted.
 */
#include "viewer/server_record.h"

#include <cstdio>
#include <cstring>

namespace dvr::client {

ServerRecord::ServerRecord() {
  pictureWanted.fill(1);
  std::snprintf(names.server_name, sizeof names.server_name, "None");
  for (int c = 0; c < 16; ++c) std::snprintf(names.camera_name[c], sizeof names.camera_name[c], "Ch %d", c);
}

}  // namespace dvr::client
