// The folder picker shown in the program's own process: a GTK folder
// chooser owned by the program's window (transient for it, modal), shown on
// the GTK thread. Any other thread may ask, and waits for the answer. Once
// the window's run has ended, an open chooser answers "none chosen" and so
// does every later ask, at once: shutdown never waits on a dialog.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace desktop {

class FolderPicker {
 public:
  FolderPicker();
  ~FolderPicker();
  FolderPicker(const FolderPicker&) = delete;
  FolderPicker& operator=(const FolderPicker&) = delete;

  // From any thread but the GTK thread: shows the chooser at start (when it
  // is a folder) and waits. The chosen folder, or empty when none was chosen.
  base::Result<std::string> Pick(const std::string& start, const std::string& title);

  // On the GTK thread. The window the choosers belong to; choosers are
  // shown only while it is set.
  void SetOwner(void* gtkWindow);
  // Whether a chooser is on screen (on the GTK thread).
  bool Showing() const;
  // Answers every open or waiting ask with "none chosen", closes the
  // choosers, and answers later asks so at once.
  void Close();

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace desktop
