// The remote viewer program.
#include "console/client_app.h"

int main(int argc, char** argv) { return dvr::client::RunClient(argc, argv); }
