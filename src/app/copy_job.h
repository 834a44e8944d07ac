// A copy of a drive into an image file, as the core keeps it in its copy
// slot. copier, dev, drive, cancel, done and started are set before the
// copy is published and never change; state, err and finished are written
// by the copy's task under App::mu.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/rec_job.h"
#include "base/error.h"
#include "base/time.h"
#include "vol/device.h"
#include "vol/drive.h"

namespace imaging {
class Copier;
}

namespace app {

struct copyJob {
  std::shared_ptr<imaging::Copier> copier;  // the work itself
  vol::DevicePtr dev;                       // the source, closed by the task at its end
  vol::Drive drive;                         // what is copied
  std::stop_source cancel;                  // stops the copy
  doneSignal done;                          // raised when the copy's task has ended
  std::string state = "running";            // "running", "done", "stopped", "failed"
  std::optional<base::ErrorView> err;       // set with "failed"
  base::Time started;
  base::Time finished;  // zero while the copy runs
};

}  // namespace app
