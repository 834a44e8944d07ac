// Showing the page once the server answers, and the core's shutdown when the
// user is done with it.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "app/log.h"
#include "linuxplat/platform.h"

namespace recovery {

struct Session {
  std::shared_ptr<app::App> core;
  std::shared_ptr<linuxplat::Platform> platform;
  std::shared_ptr<app::Log> log;
  std::string address;  // the page address with the token
  std::string noDisplay;  // why the display could not be opened, when there is one
};

// Shows the page in the program's window and returns once it is closed (or
// SIGINT or SIGTERM came), after the core has shut down. When the window
// cannot be made, offers the web browser instead; without a display, serves
// until a signal.
void ShowPage(const Session& s);

}  // namespace recovery
