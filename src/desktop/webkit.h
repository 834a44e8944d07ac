// WebKitGTK 4.1, loaded when the window is made rather than linked, so that
// the program still starts (and offers the web browser) on a computer
// without it, as it would without the embedded browser anywhere else.
#pragma once

#ifdef VM_HAVE_WEBKIT
#include <webkit2/webkit2.h>

#include "base/result.h"

namespace desktop {

// The functions the window calls, typed by the library's own declarations.
struct WebKit {
#define VM_WEBKIT_FUNCTIONS(X)                            \
  X(webkit_website_data_manager_get_type)                 \
  X(webkit_web_context_new_with_website_data_manager)     \
  X(webkit_web_view_new_with_context)                     \
  X(webkit_web_view_get_settings)                         \
  X(webkit_settings_set_enable_developer_extras)          \
  X(webkit_web_view_load_uri)                             \
  X(webkit_navigation_policy_decision_get_navigation_action) \
  X(webkit_navigation_action_get_request)                 \
  X(webkit_uri_request_get_uri)                           \
  X(webkit_policy_decision_ignore)
#define VM_WEBKIT_POINTER(name) decltype(&::name) name = nullptr;
  VM_WEBKIT_FUNCTIONS(VM_WEBKIT_POINTER)
#undef VM_WEBKIT_POINTER
};

// Loads the library once; later calls return the same table or error.
base::Result<const WebKit*> LoadWebKit();

}  // namespace desktop
#endif
