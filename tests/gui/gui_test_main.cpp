#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// GUI tests draw offscreen unless the caller chose a display.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
