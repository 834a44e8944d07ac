// The desktop side of the program on Linux: the display, message boxes and
// the way a stop request (SIGINT, SIGTERM) reaches whatever is on screen.
// Everything here runs on the start-up thread, which becomes the GTK
// thread, except Quit. Without GTK at build time there is no display: the
// boxes are written to standard error only.
#pragma once

#include <string>

namespace desktop {

enum class Box { Info, Error, Warning, Question };
enum class Answer { OK, Yes, No };

// Opens the display for the boxes and the window (once). False, with the
// reason, when the program was built without GTK or no display server
// answers.
bool OpenDisplay(std::string& why);
bool DisplayOpen();

// Writes text to standard error and, when the display is open, shows it in
// a box with the program's title, owned by the window when one is shown. A
// question answers Yes or No; without a display, or after Quit, it is No.
Answer Msg(const std::string& text, Box kind);

// From any thread: ends the open box (as No) and the window's run, and makes
// every later box return at once. Used for SIGINT and SIGTERM.
void Quit();
bool Quitting();

}  // namespace desktop
