// The configuration program.
#include "setup_app.h"

int main(int argc, char** argv) { return dvr::setup::RunSetup(argc, argv); }
