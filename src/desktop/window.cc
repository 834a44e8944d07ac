/*
 * Builds a WebKitGTK window around the page and runs it in its own GLib main loop until it is
 * closed, or until the web process dies before the first load finishes. Create loads the WebKit
 * entry points, gives the view its own website data manager, sets the window's size limits and
 * icon, and connects GTK and WebKit signals to free functions that all receive the shared Impl.
 * Run loads the address and publishes the window as detail::owner and its loop as
 * detail::windowLoop. It then installs a global event filter and undoes all of that when the loop
 * returns. Without VM_HAVE_WEBKIT, Create always fails and the other members are stubs.
 */
#include "desktop/window.h"

#include "desktop/desktop.h"
#include "desktop/gtk_state.h"
#include "desktop/icon.h"
#include "desktop/navigation.h"
#include "desktop/webkit.h"

#ifdef VM_HAVE_WEBKIT
#include "app/version.h"

namespace desktop {

namespace {
constexpr int kWidth = 1240, kHeight = 840;
// Passed as a GDK_HINT_MIN_SIZE geometry hint in Create, so the user cannot shrink the window
// below this.
constexpr int kMinWidth = 980, kMinHeight = 660;
}  // namespace

// State shared by every signal handler through a raw pointer; it lives as long as the Window that
// owns it.
struct Window::Impl {
  WindowOptions opt;
  // Table of WebKit functions loaded at run time; every WebKit call in this file goes through it.
  const WebKit* wk = nullptr;
  // OriginOf(opt.address), computed once in Create; RouteOf compares each navigation target with
  // it.
  std::string origin;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  // Shared so a caller may keep it past the window; Run sets its owner before the loop and closes
  // it afterwards.
  std::shared_ptr<FolderPicker> picker = std::make_shared<FolderPicker>();
  bool shown = false;     // the page finished loading once
  bool failed = false;    // the web process ended before that
  // The message Run returns when failed is set.
  std::string failure;

  template <class... A>
  void logf(std::string_view fmt, const A&... args) {
    base::Logf(opt.log, fmt, args...);
  }
};

namespace {

using Impl = Window::Impl;

// Returning TRUE always keeps GTK from destroying the window here; the handler either keeps the
// window open or hides it and ends Run's loop.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* w = static_cast<Impl*>(p);
  // busy is not consulted once quitting has begun, so a quit never waits on a question.
  std::string busy = w->opt.busy && !Quitting() ? w->opt.busy() : "";
  // Quitting is checked again after the modal question, so a quit that starts while the question
  // is open still closes the window.
  if (!busy.empty() && Msg(busy + "\n\nStop and close?", Box::Question) != Answer::Yes && !Quitting())
    return TRUE;
  gtk_widget_hide(w->win);
  if (detail::windowLoop) g_main_loop_quit(detail::windowLoop);
  return TRUE;  // destroyed by ~Window, after the core has shut down
}

// Every event of the program passes here first. While the modal folder
// chooser holds the grab, GTK drops a close request for the window; the
// window manager's close button (or the end of the session) must still
// reach the close guard, and closing then cancels the chooser.
void onEvent(GdkEvent* e, gpointer p) {
  auto* w = static_cast<Impl*>(p);
  // Only a delete on this window while the chooser shows is taken out; onDelete is called directly
  // and the event is not passed on to GTK.
  if (e->type == GDK_DELETE && e->any.window == gtk_widget_get_window(w->win) && w->picker->Showing()) {
    onDelete(w->win, e, w);
    return;
  }
  gtk_main_do_event(e);
}

// Decides navigation and new-window requests; any other decision type returns FALSE and gets
// WebKit's default handling. For example, an Inside target in a new window is refused here and
// opened in the browser, while a Nowhere target is refused and only logged.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer p) {
  auto* w = static_cast<Impl*>(p);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* a =
      w->wk->webkit_navigation_policy_decision_get_navigation_action(reinterpret_cast<WebKitNavigationPolicyDecision*>(d));
  // A missing action or URI gives an empty target, which RouteOf then judges.
  const char* uri = a ? w->wk->webkit_uri_request_get_uri(w->wk->webkit_navigation_action_get_request(a)) : nullptr;
  std::string target = uri ? uri : "";
  Route r = RouteOf(w->origin, target);
  // A new window would leave the program's window: it opens in the browser.
  if (r == Route::Inside && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  w->wk->webkit_policy_decision_ignore(d);
  // about:blank is refused without reaching the browser, and with no browse callback a refused
  // link is simply dropped.
  if (r != Route::Nowhere && target != "about:blank" && w->opt.browse) w->opt.browse(target);
  if (r == Route::Nowhere) w->logf("window: address refused: %q", target);
  return TRUE;
}

// Returning TRUE suppresses WebKit's context menu every time.
gboolean onContextMenu(WebKitWebView*, gpointer, GdkEvent*, gpointer, gpointer) { return TRUE; }

void onLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer p) {
  // shown is never reset, so after the first finished load any later web-process end reloads the
  // page instead of failing Run.
  if (e == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(p)->shown = true;
}

void onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer p) {
  auto* w = static_cast<Impl*>(p);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                      : "was ended";
  w->logf("window: web process %s", why);
  if (!w->shown) {
    w->failed = true;
    w->failure = std::string("the web process ") + why + " before the page was shown";
    // If Run has not started its loop yet, windowLoop is null; Run checks failed before running
    // the loop, so the loop is skipped.
    if (detail::windowLoop) g_main_loop_quit(detail::windowLoop);
    return;
  }
  // The program itself is fine: show the page again in a new web process.
  w->wk->webkit_web_view_load_uri(view, w->opt.address.c_str());
}

// Rasterizes the embedded SVG through a pixbuf loader. close runs even after a failed write so the
// loader is finished before unref, and any failure leaves the default icon in place.
void setIcon(GtkWindow* win) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  std::string_view svg = IconSVG();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  if (GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(win, pb);
  g_object_unref(loader);
}

}  // namespace

// Fails before any widget is made when there is no display or WebKit cannot be loaded.
base::Result<std::unique_ptr<Window>> Window::Create(WindowOptions opt) {
  if (!DisplayOpen()) return base::Error("the display is not open");
  base::Result<const WebKit*> wk = LoadWebKit();
  if (!wk) return wk.error();
  auto w = std::make_unique<Impl>();
  w->opt = std::move(opt);
  w->wk = *wk;
  w->origin = OriginOf(w->opt.address);

  // The browser's cookies, caches and storage stay apart from the program's
  // data folder.
  std::string dir = BrowserDataDir();
  // An empty BrowserDataDir passes null for both directories; otherwise the cache goes to
  // dir/cache. The temporary string lives to the end of this full expression, so its c_str stays
  // valid for the call.
  GObject* mgr = G_OBJECT(g_object_new(w->wk->webkit_website_data_manager_get_type(), "base-data-directory",
                                       dir.empty() ? nullptr : dir.c_str(), "base-cache-directory",
                                       dir.empty() ? nullptr : (dir + "/cache").c_str(), nullptr));
  WebKitWebContext* ctx =
      w->wk->webkit_web_context_new_with_website_data_manager(reinterpret_cast<WebKitWebsiteDataManager*>(mgr));
  g_object_unref(mgr);
  // No type-checking casts: their type functions are not linked.
  w->view = reinterpret_cast<WebKitWebView*>(w->wk->webkit_web_view_new_with_context(ctx));
  g_object_unref(ctx);
  w->wk->webkit_settings_set_enable_developer_extras(w->wk->webkit_web_view_get_settings(w->view), FALSE);

  w->win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(w->win);
  gtk_window_set_title(gw, app::kTitle);
  gtk_window_set_default_size(gw, kWidth, kHeight);
  GdkGeometry min{};
  min.min_width = kMinWidth;
  min.min_height = kMinHeight;
  gtk_window_set_geometry_hints(gw, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  setIcon(gw);
  gtk_container_add(GTK_CONTAINER(w->win), GTK_WIDGET(w->view));
  // Realized now, so that its native id is known before it is shown.
  gtk_widget_realize(w->win);

  // The same Impl pointer is the user data of every handler; it stays valid because ~Window
  // destroys the widget before Impl is freed.
  Impl* p = w.get();
  g_signal_connect(w->win, "delete-event", G_CALLBACK(onDelete), p);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), p);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(onContextMenu), p);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(onLoadChanged), p);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(onProcessTerminated), p);
  // The constructor is private, so make_unique cannot be used here.
  return std::unique_ptr<Window>(new Window(std::move(w)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  // The shared owner is cleared only if it still points at this window.
  if (detail::owner == GTK_WINDOW(impl_->win)) detail::owner = nullptr;
  // Pending events are drained after the destroy so queued callbacks run while Impl still exists.
  gtk_widget_destroy(impl_->win);
  while (gtk_events_pending()) gtk_main_iteration();
}

std::shared_ptr<FolderPicker> Window::Picker() const { return impl_->picker; }

// The owner, picker owner, event filter and loop are set before the loop and undone after it, so
// nothing global refers to this window once Run returns.
base::Error Window::Run() {
  Impl& w = *impl_;
  w.wk->webkit_web_view_load_uri(w.view, w.opt.address.c_str());
  gtk_widget_show_all(w.win);
  gtk_window_present(GTK_WINDOW(w.win));
  detail::owner = GTK_WINDOW(w.win);
  w.picker->SetOwner(w.win);
  gdk_event_handler_set(onEvent, &w, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  detail::windowLoop = loop;
  // A quit, or a web-process failure before this point, skips the loop entirely.
  if (!Quitting() && !w.failed) g_main_loop_run(loop);
  detail::windowLoop = nullptr;
  g_main_loop_unref(loop);
  // Restores plain GTK dispatch, so onEvent, which holds &w, is no longer called.
  gdk_event_handler_set([](GdkEvent* e, gpointer) { gtk_main_do_event(e); }, nullptr, nullptr);
  w.picker->Close();
  detail::owner = nullptr;
  gtk_widget_hide(w.win);
  // Off the screen now: the core's shutdown runs without the GTK loop.
  while (gtk_events_pending()) gtk_main_iteration();
  // On failure the window is hidden but still exists until the Window is destroyed.
  if (w.failed) return base::Error(w.failure);
  return {};
}

}  // namespace desktop

#else

namespace desktop {

struct Window::Impl {
  std::shared_ptr<FolderPicker> picker = std::make_shared<FolderPicker>();
};

// Always fails in a build without VM_HAVE_WEBKIT.
base::Result<std::unique_ptr<Window>> Window::Create(WindowOptions) {
  return base::Error("this build has no WebKitGTK");
}
Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;
std::shared_ptr<FolderPicker> Window::Picker() const { return impl_->picker; }
base::Error Window::Run() { return {}; }

}  // namespace desktop

#endif
