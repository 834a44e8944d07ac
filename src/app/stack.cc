#include "app/stack.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cxxabi.h>
#include <execinfo.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace app {

#ifndef _WIN32
namespace {

// "binary(_ZN3app3FooEv+0x12) [0x4011]" with the symbol demangled.
std::string demangleFrame(const std::string& frame) {
  size_t open = frame.find('('), plus = frame.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return frame;
  std::string mangled = frame.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !name) return frame;
  return frame.substr(0, open + 1) + name.get() + frame.substr(plus);
}

}  // namespace
#endif

#ifdef _WIN32
// Windows keeps no symbol names in a static executable without debug files:
// each frame is its module and the offset in it, which the map file or
// addr2line turns back into a function.
std::string callStack() {
  void* frames[64];
  USHORT n = RtlCaptureStackBackTrace(1, 64, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; i++) {
    HMODULE mod = nullptr;
    char name[MAX_PATH] = "?";
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(frames[i]), &mod);
    if (mod) GetModuleFileNameA(mod, name, sizeof name);
    const char* base = std::strrchr(name, '\\');
    char line[MAX_PATH + 48];
    std::snprintf(line, sizeof line, "\t%s+0x%llx\n", base ? base + 1 : name,
                  (unsigned long long)(static_cast<char*>(frames[i]) - reinterpret_cast<char*>(mod)));
    out += line;
  }
  return out;
}
#else
std::string callStack() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::unique_ptr<char*, void (*)(void*)> names(backtrace_symbols(frames, n), std::free);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; i++) {
    out += "\t";
    out += names ? demangleFrame(names.get()[i]) : "?";
    out += "\n";
  }
  return out;
}
#endif

std::string describe(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "unknown exception";
}

}  // namespace app
