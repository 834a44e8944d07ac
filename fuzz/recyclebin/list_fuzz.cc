// Lists a Recycle Bin folder whose index records hold arbitrary bytes: one
// record beside a data item that is a file, one beside a folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "recyclebin/recyclebin.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const uint8_t* data, size_t size) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The folder is made once per process and removed at exit.
const fs::path& Root() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "vmfuzz-bin-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    fs::path r = fs::path(tmpl) / "$Recycle.Bin";
    fs::create_directories(r / "S-1-5-21" / "$RFOLDER1" / "sub");
    Write(r / "S-1-5-21" / "$RFILE0001.txt", reinterpret_cast<const uint8_t*>("x"), 1);
    Write(r / "S-1-5-21" / "$RFOLDER1" / "sub" / "a.txt", reinterpret_cast<const uint8_t*>("y"), 1);
    static const std::string base = tmpl;
    std::atexit([] { fs::remove_all(base); });
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Root();
  size_t half = size / 2;
  Write(root / "S-1-5-21" / "$IFILE0001.txt", data, half);
  Write(root / "S-1-5-21" / "$IFOLDER1", data + half, size - half);
  (void)recyclebin::List(root.string(), 100);
  return 0;
}
