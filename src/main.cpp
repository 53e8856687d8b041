#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vabix 0.1.0\n");
      return 0;
    }
  }
  std::printf("usage: vabix [--headless] [--help] [--version] [DOCUMENT.NUT] [/U] [/E]\n");
  return 0;
}
