// The recorder program.
#include "app/main_app.h"

int main(int argc, char** argv) { return dvr::recorder::RunRecorder(argc, argv); }
