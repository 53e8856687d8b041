#include <cstdio>

#include "gui/app/gui_main.h"

// The program built without its window (VABIX_BUILD_GUI=OFF).
int RunGuiApplication(int, char**) {
  std::fprintf(stderr, "vabix was built without its window; run it with --headless.\n");
  return 1;
}
