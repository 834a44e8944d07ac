// Opening folders and files in the desktop and the folder picker, through
// xdg-open, zenity or kdialog.
#include <sys/stat.h>

#include "linuxplat/platform.h"
#include "linuxplat/spawn.h"

namespace linuxplat {

namespace {

constexpr auto kOpenWait = std::chrono::seconds(5);
constexpr const char* kPickTitle = "Where should the recovered files go?";

}  // namespace

base::Error Platform::OpenPath(const std::string& path) {
  if (path.empty()) return base::Error("open: no path");
  // A leading "./" keeps a name that begins with "-" from being taken for
  // an option; paths and addresses go as they are.
  std::string arg = path[0] == '-' ? "./" + path : path;
  base::Result<Finished> r = RunProgram({"xdg-open", arg}, kOpenWait, false);
  if (!r) return r.error();
  if (r->exited && r->code != 0) return base::Error(base::Sprintf("xdg-open %s: exit status %d", path, r->code));
  return {};
}

void Platform::SetPicker(Picker p) {
  std::lock_guard<std::mutex> lock(mu_);
  picker_ = std::move(p);
}

void Platform::StopPicking() { stopPicking_ = true; }

namespace {

// What the user chose, checked: empty (none chosen) or an existing folder.
base::Result<std::string> chosenFolder(const std::string& path) {
  struct stat st {};
  if (!path.empty() && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return base::Error("this place is not a folder on a drive – choose a folder on a drive");
  return path;
}

}  // namespace

base::Result<std::string> Platform::PickFolder(const std::string& start) {
  if (stopPicking_) return std::string();
  Picker own;
  {
    std::lock_guard<std::mutex> lock(mu_);
    own = picker_;
  }
  if (own) {
    base::Result<std::string> r = own(start, kPickTitle);
    if (!r) return r;
    return chosenFolder(*r);
  }
  std::vector<std::string> argv;
  if (!HasDisplay()) {
    return base::Error("the folder dialog could not be opened: there is no display here; type the folder's path instead");
  }
  struct stat st {};
  bool haveStart = !start.empty() && stat(start.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!FindProgram("zenity").empty()) {
    argv = {"zenity", "--file-selection", "--directory", std::string("--title=") + kPickTitle};
    if (haveStart) argv.push_back("--filename=" + (start.back() == '/' ? start : start + "/"));
  } else if (!FindProgram("kdialog").empty()) {
    argv = {"kdialog", "--title", kPickTitle};
    argv.insert(argv.end(), {"--getexistingdirectory", haveStart ? start : std::string(".")});
  } else {
    return base::Error(
        "the folder dialog could not be opened: neither zenity nor kdialog is installed; type the folder's path "
        "instead");
  }
  base::Result<Finished> r = RunProgram(argv, std::nullopt, true, &stopPicking_);
  if (!r) return base::Error::Wrap("the folder dialog could not be opened", r.error());
  if (r->code == 1 || stopPicking_) return std::string();  // cancelled, by the user or the shutdown
  if (r->code != 0) return base::Error("the folder dialog failed");
  std::string path = r->out;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty()) return base::Error("no folder was chosen");
  return chosenFolder(path);
}

}  // namespace linuxplat
