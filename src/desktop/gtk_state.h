// What the boxes and the window share on the GTK thread.
#pragma once

#ifdef VM_HAVE_GTK
#include <gtk/gtk.h>

namespace desktop::detail {

// The window that owns the boxes, or null.
extern GtkWindow* owner;
// Ended by Quit: the window's loop, while it runs.
extern GMainLoop* windowLoop;

}  // namespace desktop::detail
#endif
