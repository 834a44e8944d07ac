/*
 * Windows start-up helpers, each independent and calling the system directly. env reads
 * environment variables into UTF-8. The elevated relaunch and the message box load their shell32
 * and user32 functions from the system folder at run time. Msg has a test mode, switched on by an
 * environment variable, that writes to standard error instead of showing a box.
 */
#include "winplat/startup.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "base/wintext.h"

namespace winplat {

namespace {

std::string env(const wchar_t* name) {
  std::wstring buf(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(name, buf.data(), DWORD(buf.size()));
  // GetEnvironmentVariableW returns 0 for a missing variable and the needed size when the value
  // does not fit; both give an empty string, as does an empty value.
  return n > 0 && n < buf.size() ? base::Narrow(std::wstring_view(buf.data(), n)) : "";
}

// A function of the system's user32, loaded from the system folder.
FARPROC user32(const char* name) {
  // A function-local static, so the load happens once, on the first call, and the module stays
  // loaded; LOAD_LIBRARY_SEARCH_SYSTEM32 searches only the system folder.
  static HMODULE mod = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return mod ? GetProcAddress(mod, name) : nullptr;
}

}  // namespace

std::string DataDir() {
  std::string pd = env(L"ProgramData");
  if (pd.empty()) pd = "C:\\ProgramData";
  return pd + "\\Velmarine\\File Recovery";
}

bool IsElevated() {
  HANDLE token = nullptr;
  // A token that cannot be opened or queried counts as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION e{};
  DWORD n = 0;
  bool elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}

bool RelaunchElevated() {
  std::wstring exe(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, exe.data(), DWORD(exe.size()));
  // A result equal to the buffer size means the path was cut off.
  if (n == 0 || n >= exe.size()) return false;
  exe.resize(n);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.lpVerb = L"runas";
  sei.lpFile = exe.c_str();
  // lpParameters is left empty, so the elevated copy starts without command-line arguments.
  sei.nShow = SW_SHOWNORMAL;
  using Fn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
  static HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto run = shell ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW"))) : nullptr;
  return run && run(&sei);
}

bool SingleInstance(const std::string& name) {
  // Kept open for the life of the process.
  HANDLE m = CreateMutexW(nullptr, FALSE, base::Wide("Global\\" + name).c_str());
  // CreateMutexW sets ERROR_ALREADY_EXISTS when it opened an existing mutex; a failed create (null
  // handle) also returns true.
  return !(m && GetLastError() == ERROR_ALREADY_EXISTS);
}

base::Error EnablePrivileges(const std::vector<std::string>& names) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return base::Error(base::SystemMessage(GetLastError()));
  base::Error first;
  for (const std::string& name : names) {
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD e = ERROR_SUCCESS;
    if (!LookupPrivilegeValueW(nullptr, base::Wide(name).c_str(), &tp.Privileges[0].Luid))
      e = GetLastError();
    else if (!AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr))
      e = GetLastError();
    else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
      e = ERROR_NOT_ALL_ASSIGNED;
    // Only the first failure is kept, and the remaining privileges are still tried.
    if (e != ERROR_SUCCESS && !first) first = base::Error(name + ": " + base::SystemMessage(e));
  }
  CloseHandle(token);
  return first;
}

int Msg(const std::string& text, unsigned flags, void* owner) {
  if (env(L"VELMARINE_TEST_ANSWERS") == "1") {
    std::cerr << "message: " << text << std::endl;
    // The low four flag bits pick the buttons. Yes/No boxes are answered Yes. A plain OK box with
    // the next four bits clear waits for end of file on standard input, so a test decides when it
    // returns.
    if ((flags & 0xF) == MB_YESNO) return IDYES;
    if ((flags & 0xF) == MB_OK && (flags & 0xF0) == 0) {
      char c;
      while (std::cin.get(c)) {
      }
    }
    return IDOK;
  }
  using Fn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  auto box = reinterpret_cast<Fn>(reinterpret_cast<void*>(user32("MessageBoxW")));
  // 0 when MessageBoxW cannot be loaded.
  if (!box) return 0;
  return box(static_cast<HWND>(owner), base::Wide(text).c_str(), L"Velmarine File Recovery", flags);
}

}  // namespace winplat
