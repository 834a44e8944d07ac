// Folder over Win32 directory handles. Every name is opened relative to its
// folder's handle (NtCreateFile with a root directory: the Windows form of
// openat), never through path text, and with FILE_OPEN_REPARSE_POINT so no
// symbolic link or junction is followed; a name that turns out to be a
// reparse point is refused. Folder handles do not share delete access, so a
// held folder cannot be renamed or removed underneath the recovery.
#include <windows.h>
#include <winternl.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "base/wintext.h"
#include "restore/folder.h"

namespace restore {

namespace {

HANDLE handleOf(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

base::Error winError(std::string_view op, const std::string& path, DWORD code) {
  return base::Error(std::string(op) + " " + path + ": " + base::SystemMessage(code));
}

constexpr ULONG kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens name relative to the folder handle dir. On failure the handle is
// INVALID_HANDLE_VALUE and the Win32 error code is returned.
DWORD openAt(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
             ULONG options, HANDLE& out) {
  out = INVALID_HANDLE_VALUE;
  std::wstring w = base::Wide(name);
  // A name with a separator or a stream suffix would leave the folder.
  if (w.empty() || w.find_first_of(L"\\/:") != std::wstring::npos || w.size() > 32767) return ERROR_INVALID_NAME;
  UNICODE_STRING us;
  us.Buffer = w.data();
  us.Length = USHORT(w.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  NTSTATUS st = NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                             disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                             nullptr, 0);
  if (st < 0) return RtlNtStatusToDosError(st);
  out = h;
  return ERROR_SUCCESS;
}

// Whether an opened name is a reparse point (a link, a junction, a mount).
bool isReparse(HANDLE h) {
  FILE_BASIC_INFO bi{};
  return !GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi) ||
         (bi.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Opens a file of dir for writing; refuses reparse points.
DWORD openFileAt(HANDLE dir, const std::string& name, ULONG disposition, HANDLE& out) {
  DWORD e = openAt(dir, name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, disposition,
                   FILE_NON_DIRECTORY_FILE, out);
  if (e != ERROR_SUCCESS) return e;
  if (isReparse(out)) {
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    return ERROR_CANT_ACCESS_FILE;
  }
  return ERROR_SUCCESS;
}

// A C runtime descriptor in binary mode that owns h.
int crtDescriptor(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace

base::Result<Folder> Folder::Create(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(base::Wide(path)), ec);
  if (ec) return SysError("mkdir", path, ec.value());
  HANDLE h = CreateFileW(base::Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                         kShareFolder, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("open", path, GetLastError());
  return Folder(reinterpret_cast<intptr_t>(h), path);
}

Folder& Folder::operator=(Folder&& o) noexcept {
  if (this != &o) {
    if (fd_ != -1) CloseHandle(handleOf(fd_));
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ != -1) CloseHandle(handleOf(fd_));
}

std::string Folder::PathOf(const std::string& name) const {
  if (path_.empty() || path_.back() == '\\' || path_.back() == '/') return path_ + name;
  return path_ + "\\" + name;
}

base::Result<Folder> Folder::Sub(const std::vector<std::string>& parts, bool create) const {
  HANDLE self = GetCurrentProcess(), cur = nullptr;
  if (!DuplicateHandle(self, handleOf(fd_), self, &cur, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return winError("open", path_, GetLastError());
  std::string path = path_;
  for (const std::string& p : parts) {
    std::string next = Folder(-1, path).PathOf(p);
    HANDLE h;
    DWORD e = openAt(cur, p, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShareFolder,
                     create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE, h);
    CloseHandle(cur);
    if (e != ERROR_SUCCESS) return winError(create ? "mkdir" : "open", next, e);
    if (isReparse(h)) {
      CloseHandle(h);
      return winError("open", next, ERROR_CANT_ACCESS_FILE);
    }
    cur = h;
    path = std::move(next);
  }
  return Folder(reinterpret_cast<intptr_t>(cur), std::move(path));
}

bool Folder::Exists(const std::string& name) const {
  HANDLE h;
  DWORD e = openAt(handleOf(fd_), name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   FILE_OPEN, 0, h);
  if (e == ERROR_SUCCESS) CloseHandle(h);
  return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

bool Folder::IsFolder(const std::string& name) const {
  HANDLE h;
  if (openAt(handleOf(fd_), name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
             FILE_OPEN, FILE_DIRECTORY_FILE, h) != ERROR_SUCCESS)
    return false;
  bool folder = !isReparse(h);
  CloseHandle(h);
  return folder;
}

base::Result<int> Folder::CreateNew(const std::string& name) const {
  HANDLE h;
  if (DWORD e = openFileAt(handleOf(fd_), name, FILE_CREATE, h); e != ERROR_SUCCESS)
    return winError("open", PathOf(name), e);
  int fd = crtDescriptor(h);
  if (fd < 0) return winError("open", PathOf(name), ERROR_TOO_MANY_OPEN_FILES);
  return fd;
}

base::Error Folder::Remove(const std::string& name) const {
  HANDLE h;
  DWORD e = openAt(handleOf(fd_), name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                   FILE_NON_DIRECTORY_FILE, h);
  if (e != ERROR_SUCCESS) return winError("remove", PathOf(name), e);
  FILE_DISPOSITION_INFO di{};
  di.DeleteFile = TRUE;
  bool ok = SetFileInformationByHandle(h, FileDispositionInfo, &di, sizeof di);
  e = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (!ok) return winError("remove", PathOf(name), e);
  return {};
}

base::Error Folder::SetTimes(const std::string& name, base::Time t) const {
  HANDLE h;
  DWORD e = openAt(handleOf(fd_), name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, 0, h);
  if (e != ERROR_SUCCESS) return winError("chtimes", PathOf(name), e);
  // FILETIME: 100 ns units since 1601-01-01 UTC, 11644473600 s before 1970.
  uint64_t ft = uint64_t((t.sec + 11644473600LL) * 10000000LL + t.nsec / 100);
  FILETIME f{DWORD(ft & 0xffffffffu), DWORD(ft >> 32)};
  bool ok = SetFileTime(h, nullptr, &f, &f);
  e = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (!ok) return winError("chtimes", PathOf(name), e);
  return {};
}

base::Result<int> Folder::Replace(const std::string& name) const {
  std::string path = PathOf(name);
  HANDLE h;
  // Opened without truncating, so that a reparse point is refused untouched.
  if (DWORD e = openFileAt(handleOf(fd_), name, FILE_OPEN_IF, h); e != ERROR_SUCCESS)
    return winError("open", path, e);
  if (!SetEndOfFile(h)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    return winError("open", path, e);
  }
  int fd = crtDescriptor(h);
  if (fd < 0) return winError("open", path, ERROR_TOO_MANY_OPEN_FILES);
  return fd;
}

base::Error Folder::WriteWhole(const std::string& name, std::string_view data) const {
  std::string path = PathOf(name);
  base::Result<int> opened = Replace(name);
  if (!opened) return opened.error();
  int fd = *opened;
  base::Error err = WriteAll(fd, reinterpret_cast<const uint8_t*>(data.data()), data.size(), path);
  if (_close(fd) != 0 && !err) err = winError("close", path, GetLastError());
  return err;
}

}  // namespace restore
