#pragma once

// Starts the program with its window: builds the application on a Qt Ui,
// runs start-up with the command line and then the event loop. Returns the
// process's exit code.
int RunGuiApplication(int argc, char** argv);
