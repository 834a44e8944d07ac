#include "desktop/webkit.h"

#ifdef VM_HAVE_WEBKIT
#include <dlfcn.h>

namespace desktop {

namespace {

constexpr const char kLibrary[] = "libwebkit2gtk-4.1.so.0";

base::Result<const WebKit*> load() {
  // Kept loaded for the life of the process: its threads outlive the window.
  void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!h) return base::Error(std::string(kLibrary) + " could not be loaded: " + dlerror());
  static WebKit wk;
#define VM_WEBKIT_LOAD(name)                                                             \
  wk.name = reinterpret_cast<decltype(wk.name)>(dlsym(h, #name));                        \
  if (!wk.name) return base::Error(std::string(kLibrary) + " lacks " #name);
  VM_WEBKIT_FUNCTIONS(VM_WEBKIT_LOAD)
#undef VM_WEBKIT_LOAD
  return &wk;
}

}  // namespace

base::Result<const WebKit*> LoadWebKit() {
  static const base::Result<const WebKit*> loaded = load();
  return loaded;
}

}  // namespace desktop
#endif
