#include "desktop/picker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#ifdef VM_HAVE_GTK
#include <gtk/gtk.h>
#endif

namespace desktop {

namespace {

constexpr const char kNotOnDrive[] = "this place is not a folder on a drive – choose a folder on a drive";

struct Request {
  std::string start, title;
  bool done = false;                          // under State::mu
  base::Result<std::string> result = std::string();
  void* dialog = nullptr;                     // the chooser, on the GTK thread
};

}  // namespace

struct FolderPicker::State {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;                            // under mu
  std::vector<std::shared_ptr<Request>> waiting;  // under mu
  void* owner = nullptr;                          // GTK thread only

  // Hands the answer to the asking thread; the first answer counts.
  void finish(const std::shared_ptr<Request>& r, base::Result<std::string> result) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (r->done) return;
      r->done = true;
      r->result = std::move(result);
      waiting.erase(std::remove(waiting.begin(), waiting.end(), r), waiting.end());
    }
    cv.notify_all();
  }
};

FolderPicker::FolderPicker() : st_(std::make_shared<State>()) {}
FolderPicker::~FolderPicker() = default;

#ifdef VM_HAVE_GTK

namespace {

// What a chooser's callbacks hold: the request and the state it answers to.
struct Hand {
  std::shared_ptr<FolderPicker::State> st;
  std::shared_ptr<Request> r;
};

void freeHand(gpointer p, GClosure* = nullptr) { delete static_cast<Hand*>(p); }

void onResponse(GtkDialog* d, gint response, gpointer p) {
  auto* h = static_cast<Hand*>(p);
  base::Result<std::string> result = std::string();
  if (response == GTK_RESPONSE_ACCEPT) {
    // Places without a local path (a phone, a network share through gvfs)
    // give none.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    result = name ? base::Result<std::string>(std::string(name)) : base::Error(kNotOnDrive);
    g_free(name);
  }
  h->r->dialog = nullptr;
  h->st->finish(h->r, std::move(result));
  gtk_widget_destroy(GTK_WIDGET(d));  // frees h
}

gboolean show(gpointer p) {
  auto* h = static_cast<Hand*>(p);
  FolderPicker::State& st = *h->st;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    if (h->r->done) return G_SOURCE_REMOVE;
  }
  if (!st.owner) {
    st.finish(h->r, std::string());
    return G_SOURCE_REMOVE;
  }
  GtkWidget* d = gtk_file_chooser_dialog_new(h->r->title.c_str(), GTK_WINDOW(st.owner),
                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
                                             "Save here", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_file_chooser_set_create_folders(fc, TRUE);
  struct stat sb {};
  if (!h->r->start.empty() && stat(h->r->start.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))
    gtk_file_chooser_set_current_folder(fc, h->r->start.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
  h->r->dialog = d;
  g_signal_connect_data(d, "response", G_CALLBACK(onResponse), new Hand{h->st, h->r}, freeHand, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(d));
  return G_SOURCE_REMOVE;
}

}  // namespace

base::Result<std::string> FolderPicker::Pick(const std::string& start, const std::string& title) {
  auto r = std::make_shared<Request>();
  r->start = start;
  r->title = title;
  {
    std::lock_guard<std::mutex> lock(st_->mu);
    if (st_->closed) return std::string();
    st_->waiting.push_back(r);
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, show, new Hand{st_, r}, [](gpointer p) { freeHand(p); });
  std::unique_lock<std::mutex> lock(st_->mu);
  st_->cv.wait(lock, [&] { return r->done; });
  return r->result;
}

void FolderPicker::SetOwner(void* gtkWindow) { st_->owner = gtkWindow; }

bool FolderPicker::Showing() const {
  std::lock_guard<std::mutex> lock(st_->mu);
  return std::any_of(st_->waiting.begin(), st_->waiting.end(), [](const auto& r) { return r->dialog != nullptr; });
}

void FolderPicker::Close() {
  std::vector<std::shared_ptr<Request>> open;
  {
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->closed = true;
    open = st_->waiting;
  }
  st_->owner = nullptr;
  for (const auto& r : open) {
    if (r->dialog) {
      // Its response handler answers and destroys it.
      gtk_dialog_response(GTK_DIALOG(r->dialog), GTK_RESPONSE_CANCEL);
    } else {
      st_->finish(r, std::string());
    }
  }
}

#else

base::Result<std::string> FolderPicker::Pick(const std::string&, const std::string&) { return std::string(); }
void FolderPicker::SetOwner(void*) {}
bool FolderPicker::Showing() const { return false; }
void FolderPicker::Close() {
  std::lock_guard<std::mutex> lock(st_->mu);
  st_->closed = true;
}

#endif

}  // namespace desktop
