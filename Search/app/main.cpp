// The search and playback program.
#include "search_app.h"

int main(int argc, char** argv) { return dvr::search::RunSearch(argc, argv); }
