// Writes its working folder, its arguments and the machine root it was given
// ($DVR_ROOT) to the file named first, then exits with the code given second.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ofstream out(argv[1]);
  char cwd[4096];
  out << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << '\n';
  for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  const char* root = std::getenv("DVR_ROOT");
  out << (root ? root : "") << '\n';
  return std::atoi(argv[2]);
}
