#include <atomic>
#include <iostream>

#include "app/version.h"
#include "desktop/desktop.h"
#include "desktop/gtk_state.h"

namespace desktop {

namespace {
std::atomic<bool> quitting{false};
}  // namespace

bool Quitting() { return quitting.load(); }

#ifdef VM_HAVE_GTK

namespace detail {
GtkWindow* owner = nullptr;
GMainLoop* windowLoop = nullptr;
}  // namespace detail

namespace {

bool displayOpen = false;
GtkDialog* openBox = nullptr;  // the box being shown, on the GTK thread

gboolean onQuit(gpointer) {
  if (openBox) gtk_dialog_response(openBox, GTK_RESPONSE_NO);
  if (detail::windowLoop) g_main_loop_quit(detail::windowLoop);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool OpenDisplay(std::string& why) {
  if (displayOpen) return true;
  if (!gtk_init_check(nullptr, nullptr)) {
    why = "the display could not be opened";
    return false;
  }
  displayOpen = true;
  return true;
}

bool DisplayOpen() { return displayOpen; }

Answer Msg(const std::string& text, Box kind) {
  std::cerr << text << std::endl;
  bool question = kind == Box::Question;
  if (!displayOpen || quitting) return question ? Answer::No : Answer::OK;
  GtkMessageType type = kind == Box::Error     ? GTK_MESSAGE_ERROR
                        : kind == Box::Warning ? GTK_MESSAGE_WARNING
                        : question             ? GTK_MESSAGE_WARNING
                                               : GTK_MESSAGE_INFO;
  GtkWidget* w = gtk_message_dialog_new(detail::owner, detail::owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                        question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(w), app::kTitle);
  // As the system's own Yes/No boxes: Yes is the default button.
  if (question) gtk_dialog_set_default_response(GTK_DIALOG(w), GTK_RESPONSE_YES);
  if (!detail::owner) gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  openBox = GTK_DIALOG(w);
  gint r = gtk_dialog_run(openBox);
  openBox = nullptr;
  gtk_widget_destroy(w);
  // Let the box disappear from the screen before the caller's next step.
  while (gtk_events_pending()) gtk_main_iteration();
  if (!question) return Answer::OK;
  return r == GTK_RESPONSE_YES && !quitting ? Answer::Yes : Answer::No;
}

void Quit() {
  quitting = true;
  g_idle_add(onQuit, nullptr);
}

#else

bool OpenDisplay(std::string& why) {
  why = "this build has no GTK";
  return false;
}

bool DisplayOpen() { return false; }

Answer Msg(const std::string& text, Box kind) {
  std::cerr << text << std::endl;
  return kind == Box::Question ? Answer::No : Answer::OK;
}

void Quit() { quitting = true; }

#endif

}  // namespace desktop
