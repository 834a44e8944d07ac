// The core of the program run in-process for one command: the same drive
// list, scan, file filters and recovery job that the page drives, called
// through the core's own endpoints so that the command line answers exactly
// what the API answers.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/result.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "scan/sink.h"

namespace cli {

using Params = std::multimap<std::string, std::string>;

// An endpoint's answer: its JSON, or its error view's code and a text for
// the command line ("Title. Text Hint").
struct Reply {
  bool ok = false;
  nlohmann::json value;
  std::string code;  // the error view's code ("open", "target", "none", "error" ...)
  std::string text;
};

// This machine's platform (platform_*.cc), with the image files given
// listed after its drives.
std::shared_ptr<vol::Platform> HostPlatform(std::vector<std::string> images = {});

// Whether SOURCE is a path to a file (read as a disk image) rather than a
// drive id.
bool IsImageSource(const std::string& source);
// Why SOURCE cannot be read when it is a path to something that is neither
// a regular file nor a block device (a pipe, a socket, a character
// device), which would block or never end; empty otherwise. Nothing is
// opened.
std::string SpecialSource(const std::string& source);

class Session {
 public:
  // The core over the host's platform for SOURCE: an image file alone (no
  // machine drive is listed or opened), or this machine's drives.
  static Session ForSource(const std::string& source);
  static Session ForMachine();
  ~Session();
  Session(Session&&) = default;

  // The drive list after the first listing; an error when the listing
  // failed or a stop signal came.
  base::Result<nlohmann::json> Drives(StopSignals& sig);
  // The id of the source's drive (after Drives), or empty.
  const std::string& SourceID() const { return sourceID_; }

  // Runs an endpoint with query parameters and a JSON body.
  Reply Call(app::Answer (app::App::*fn)(app::Request&), const Params& params = {},
             const nlohmann::json& body = nullptr);
  nlohmann::json State() { return core_->state(); }
  // The current scan's files that pass the filter, as the file list shows them.
  nlohmann::json Matching(const Params& params);
  // How many of them there are.
  int64_t Count(const Params& params);
  // What the current scan read: its partitions or its volume.
  std::vector<scan::Scanned> Scanned();

 private:
  Session(std::shared_ptr<vol::Platform> pf, std::string sourceID);
  std::shared_ptr<app::App> core_;
  std::string sourceID_;  // "img:1" for an image; the id given otherwise
};

// The scan of the source from start to end with the progress bar. Returns
// the exit code that ends the command early (3 when the drive could not be
// opened or the scan failed, 130 when stopped), or kOK when it ended.
struct ScanEnd {
  int code = 0;
  std::string message;  // for standard error; empty when none
  bool started = false; // a scan ran (its files can be listed)
};
ScanEnd RunScan(Session& s, bool deep, StopSignals& sig, Bar& bar);

// Tells on standard error which partitions and file systems the scan read
// (start, size, file system), as the log does.
void TellScanned(Session& s);
// Tells on standard error how many files the filter left out only because
// they are system files, and that --system includes them; nothing when the
// filter has --system or none were left out.
void TellHiddenSystem(Session& s, const Params& params);

// The file-list query parameters of the filter flags; an error text when a
// value is not one of the choices.
base::Result<Params> FilterParams(const Args& a);

}  // namespace cli
