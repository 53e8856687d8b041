#include "gui/app/gui_main.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int RunGuiApplication(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Vabix");
  window.setCentralWidget(new QLabel("The Vabix window is being built; use --headless for now."));
  window.resize(640, 200);
  window.show();
  return application.exec();
}
