/*
 * Makes a top-level window with a WebView2 browser inside it and returns only once the browser is
 * ready. Create loads the runtime loader, registers the class, makes the window and stores the
 * Window pointer in its user data. It then pumps messages while two completion Handlers chain
 * environment creation into controller creation. The static proc finds the Window through that
 * user data to keep the browser sized to the client area, apply the minimum size and ask the close
 * guard. Impl holds the controller and view references that the destructor closes and releases.
 */
#include "winplat/window.h"

#include <windows.h>

#include "base/wintext.h"
#include "winplat/webview2.h"

namespace winplat {

namespace {

// A completion handler object over a function; COM keeps it alive by count.
template <class Iface, class Arg>
class Handler final : public Iface {
 public:
  // The count starts at one, owned by the creator, which releases it when done; the runtime adds
  // and drops its own references.
  Handler(const GUID& iid, std::function<void(HRESULT, Arg*)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Only IUnknown and the interface id given at construction are answered.
    if (riid == IID_IUnknown || riid == iid_) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT err, Arg* result) override {
    fn_(err, result);
    return S_OK;
  }

 private:
  GUID iid_;
  std::function<void(HRESULT, Arg*)> fn_;
  ULONG refs_ = 1;
};

using EnvHandler = Handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, wv2::ICoreWebView2Environment>;
using CtlHandler = Handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, wv2::ICoreWebView2Controller>;

constexpr wchar_t kClass[] = L"VelmarineFileRecoveryWindow";

}  // namespace

struct Window::Impl {
  wv2::ICoreWebView2Controller* controller = nullptr;
  wv2::ICoreWebView2* view = nullptr;
  // Sizes the browser to the whole client area; does nothing until the controller exists.
  void fit(HWND h) {
    RECT r;
    if (controller && GetClientRect(h, &r)) controller->put_Bounds(r);
  }
};

long long __stdcall Window::proc(void* hwnd, unsigned msg, unsigned long long wp, long long lp) {
  HWND h = static_cast<HWND>(hwnd);
  // Null for messages sent inside CreateWindowExW, before Create stores the pointer, and after the
  // destructor clears it; those go straight to DefWindowProcW.
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (self) {
    switch (msg) {
      case WM_SIZE:
        self->impl_->fit(h);
        return 0;
      case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        // Only a minimum set through SetSize applies; with 0 the system's own limit stays.
        if (self->minW_) mm->ptMinTrackSize = {self->minW_, self->minH_};
        return 0;
      }
      case WM_CLOSE:
        // A guard that answers false swallows the close; otherwise DefWindowProcW destroys the
        // window.
        if (self->guard_ && !self->guard_()) return 0;
        break;
      case WM_DESTROY:
        // Ends Run's loop. ~Window clears the user data before DestroyWindow, so a destruction
        // from there does not post a quit.
        PostQuitMessage(0);
        return 0;
    }
  }
  return DefWindowProcW(h, msg, WPARAM(wp), LPARAM(lp));
}

std::unique_ptr<Window> Window::Create(const Options& opt) {
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  if (!loader) return nullptr;
  auto create = reinterpret_cast<wv2::CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return nullptr;

  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&Window::proc));
  wc.hInstance = inst;
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(opt.icon));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  // Centred and clamped at 0: a 1240-wide window on a 1920-wide screen gets x = 340, while on a
  // 1024-wide screen x = -108 becomes 0.
  int x = (GetSystemMetrics(SM_CXSCREEN) - opt.width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - opt.height) / 2;
  HWND h = CreateWindowExW(0, kClass, base::Wide(opt.title).c_str(), WS_OVERLAPPEDWINDOW, x > 0 ? x : 0, y > 0 ? y : 0,
                           opt.width, opt.height, nullptr, nullptr, inst, nullptr);
  if (!h) return nullptr;
  std::unique_ptr<Window> w(new Window());
  w->hwnd_ = h;
  w->impl_ = std::make_unique<Impl>();
  SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));

  // The environment and the controller arrive through the message loop.
  bool done = false, ok = false;
  Impl* impl = w->impl_.get();
  // The lambdas capture done, ok and impl by reference; the loop below keeps Create running until
  // done is set.
  auto* onController = new CtlHandler(wv2::IID_ControllerCompleted, [&](HRESULT err, wv2::ICoreWebView2Controller* c) {
    done = true;
    if (FAILED(err) || !c) return;
    // The argument is borrowed, so a reference is taken to keep the controller after the callback.
    c->AddRef();
    impl->controller = c;
    if (SUCCEEDED(c->get_CoreWebView2(&impl->view)) && impl->view) {
      wv2::ICoreWebView2Settings* s = nullptr;
      if (SUCCEEDED(impl->view->get_Settings(&s)) && s) {
        s->put_AreDevToolsEnabled(FALSE);
        s->Release();
      }
      ok = true;
    }
    impl->fit(h);
  });
  auto* onEnvironment = new EnvHandler(wv2::IID_EnvironmentCompleted, [&](HRESULT err, wv2::ICoreWebView2Environment* e) {
    // A failure at either step sets done so the loop stops; on success done waits for the
    // controller handler.
    if (FAILED(err) || !e || FAILED(e->CreateCoreWebView2Controller(h, onController))) done = true;
  });
  HRESULT hr = create(nullptr, base::Wide(opt.dataDir).c_str(), nullptr, onEnvironment);
  // The creator's reference is dropped at once; the runtime holds its own while it still needs the
  // handler.
  onEnvironment->Release();
  MSG m;
  // The loop also stops at once when create failed, and on WM_QUIT.
  while (SUCCEEDED(hr) && !done && GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  onController->Release();
  if (!ok) return nullptr;  // the destructor closes what was made
  SetForegroundWindow(h);
  return w;
}

Window::~Window() {
  if (impl_) {
    if (impl_->view) impl_->view->Release();
    if (impl_->controller) {
      impl_->controller->Close();
      impl_->controller->Release();
    }
  }
  if (hwnd_) {
    SetWindowLongPtrW(static_cast<HWND>(hwnd_), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(hwnd_));
  }
}

void Window::SetSize(int width, int height, bool minimum) {
  // A minimum is only stored; it takes effect at the next WM_GETMINMAXINFO, and the current size
  // is left as it is.
  if (minimum) {
    minW_ = width;
    minH_ = height;
    return;
  }
  SetWindowPos(static_cast<HWND>(hwnd_), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void Window::Navigate(const std::string& url) {
  // Does nothing before the view exists, for example in a Window whose browser never started.
  if (impl_->view) impl_->view->Navigate(base::Wide(url).c_str());
}

void Window::Run() {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace winplat
