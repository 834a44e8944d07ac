// The folder dialog (on a thread of its own, in a single-threaded COM
// apartment) and the shadow-copy listing through the system's PowerShell.
#include <windows.h>
#include <shobjidl.h>

#include <future>
#include <thread>

#include "base/wintext.h"
#include "winplat/listing.h"
#include "winplat/platform.h"

namespace winplat {

namespace {

// Show's result is compared with this value; on a match fileDialog returns an empty path instead
// of an error, so a cancel differs from a failure only by the empty string.
constexpr HRESULT kCancelled = HRESULT(0x800704C7);
// 40 seconds; capture kills PowerShell when it runs longer and reports a timeout.
constexpr DWORD kShadowWaitMs = 40000;

// Releases a COM object at the end of the scope.
template <class T>
struct Released {
  T* p = nullptr;
  // Only a non-null pointer is released, so a Released whose creation call failed can be destroyed
  // without any call.
  ~Released() {
    if (p) p->Release();
  }
};

// Expects COM to be initialised on the calling thread as a single-threaded apartment, which
// PickFolder arranges. Returns the chosen path in UTF-8, an empty string on cancel, or an error
// naming the step that failed.
base::Result<std::string> fileDialog(const std::string& start, HWND owner) {
  Released<IFileOpenDialog> dlg;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dlg.p))) ||
      !dlg.p)
    return base::Error("the folder dialog could not be opened");
  // If GetOptions fails, opts stays 0 and only the three picker flags below are set.
  FILEOPENDIALOGOPTIONS opts = 0;
  dlg.p->GetOptions(&opts);
  dlg.p->SetOptions(opts | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dlg.p->SetTitle(L"Where should the recovered files go?");
  dlg.p->SetOkButtonLabel(L"Save here");
  // A start folder that cannot be parsed into a shell item is skipped, and the dialog opens at its
  // own default place.
  if (!start.empty()) {
    Released<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(base::Wide(start).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&folder.p))) &&
        folder.p)
      dlg.p->SetFolder(folder.p);
  }
  HRESULT hr = dlg.p->Show(owner);
  if (hr == kCancelled) return std::string();
  if (FAILED(hr)) return base::Error("the folder dialog failed");
  Released<IShellItem> item;
  if (FAILED(dlg.p->GetResult(&item.p)) || !item.p) return base::Error("no folder was chosen");
  wchar_t* name = nullptr;
  // SIGDN_FILESYSPATH fails for places that have no file-system path, such as virtual shell
  // folders, so they get their own message.
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name)
    return base::Error("this place is not a folder on a drive \u2013 choose a folder on a drive");
  std::string out = base::Narrow(name);
  // The shell allocates the name with the COM task allocator, so it is freed here, after
  // narrowing.
  CoTaskMemFree(name);
  return out;
}

// Runs a program with its window hidden and collects its standard output;
// an error when it cannot start, fails or outlives the wait.
base::Result<std::string> capture(const std::wstring& exe, const std::wstring& args, DWORD waitMs) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return base::Error(base::SystemMessage(GetLastError()));
  // Only the write end is passed to the child; the read end is made not inheritable.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdOutput = wr;
  si.hStdError = wr;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  // The path is quoted so spaces in it survive. CreateProcessW may write into the command-line
  // buffer, hence the mutable cmd.data().
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &si, &pi);
  // Saved before CloseHandle, which may change the thread's last error.
  DWORD startErr = GetLastError();
  // The parent's copy of the write end is closed at once, so ReadFile reports the end once the
  // child's handles close, and that ends the reader loop.
  CloseHandle(wr);
  if (!started) {
    CloseHandle(rd);
    return base::Error(base::SystemMessage(startErr));
  }
  // The output is read on its own thread so a full pipe cannot stall the wait.
  std::string out;
  std::thread reader([&] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  });
  DWORD w = WaitForSingleObject(pi.hProcess, waitMs);
  // Killing the child on timeout closes its end of the pipe, so the reader thread can finish
  // before the join.
  if (w != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  reader.join();
  // Stays 1, which reads as a failure, if GetExitCodeProcess fails.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(rd);
  if (w != WAIT_OBJECT_0) return base::Error("timed out after 40s");
  if (code != 0) return base::Error("exit status " + std::to_string(code));
  return out;
}

}  // namespace

// Whatever the caller's COM apartment, the dialog gets a fresh thread. join blocks until the
// dialog closes, which also keeps the reference to slot valid.
base::Result<std::string> Platform::PickFolder(const std::string& start) {
  std::promise<base::Result<std::string>> slot;
  std::future<base::Result<std::string>> done = slot.get_future();
  HWND owner = static_cast<HWND>(Owner);
  std::thread([&slot, start, owner] {
    bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    slot.set_value(fileDialog(start, owner));
    if (com) CoUninitialize();
  }).join();
  return done.get();
}

std::vector<vol::RestorePoint> Platform::RestorePoints(const vol::Drive& d) {
  // Only NTFS volumes that have a GUID are queried; any other drive gets an empty list without
  // PowerShell being started.
  if (d.Kind != "volume" || d.FS != "NTFS" || d.GUID.empty()) return {};
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  std::wstring dir = n > 0 && n < MAX_PATH ? std::wstring(sys, n) : L"C:\\Windows\\System32";
  std::wstring exe = dir + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
  // One output line per shadow copy: volume name, device object and install time as a round-trip
  // UTC string, joined by '|'. Output is forced to UTF-8.
  std::wstring args =
      L"-NoProfile -NonInteractive -Command \"[Console]::OutputEncoding=[Text.Encoding]::UTF8; "
      L"Get-CimInstance Win32_ShadowCopy | ForEach-Object { $_.VolumeName + '|' + $_.DeviceObject + '|' + "
      L"$_.InstallDate.ToUniversalTime().ToString('o') }\"";
  base::Result<std::string> out = capture(exe, args, kShadowWaitMs);
  // A failed or timed-out run is logged and looks like a drive with no restore points.
  if (!out) {
    logf("restore points: %v", out.error());
    return {};
  }
  return ParseShadowCopies(*out, d.GUID);
}

}  // namespace winplat
