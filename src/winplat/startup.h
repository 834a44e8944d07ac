// The Windows start-up pieces: the data folder, elevation and the "runas"
// relaunch, the single-instance mutex, the privileges raw reads need, and
// message boxes.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace winplat {

// ProgramData (or C:\ProgramData) \Velmarine\File Recovery.
std::string DataDir();
// Whether the process token is elevated.
bool IsElevated();
// Asks the shell to start this executable again with the verb "runas";
// true when the shell accepted.
bool RelaunchElevated();
// Creates or opens the mutex "Global\" + name and keeps it for the process's
// life; false only when it existed already.
bool SingleInstance(const std::string& name);
// Enables each privilege alone, trying every one; the first error met.
base::Error EnablePrivileges(const std::vector<std::string>& names);

// A system message box with the program's title and no owner unless given;
// the button pressed (6 is Yes). MessageBoxW is loaded from the system's
// user32 at run time.
//
// Tests set VELMARINE_TEST_ANSWERS=1: nothing is shown, the text goes to
// standard error as "message: TEXT", questions are answered Yes, and a box
// with only OK returns once standard input is closed.
int Msg(const std::string& text, unsigned flags, void* owner = nullptr);

}  // namespace winplat
