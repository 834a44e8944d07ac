// Host services through the running system: free space, the volume that
// holds a folder, the default target, the shell, reading host files, the
// Recycle Bin folder and whether a path exists on a drive.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "base/wintext.h"
#include "vol/image_platform.h"
#include "winplat/listing.h"
#include "winplat/platform.h"

namespace winplat {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

// The parent of a Windows path, or the path itself at its root.
std::string parentOf(const std::string& p) {
  size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos) return p;
  std::string up = p.substr(0, cut);
  if (up.size() == 2 && up[1] == ':') up += "\\";  // "E:" -> "E:\"
  return up.size() < p.size() ? up : p;
}

bool exists(const std::string& p) { return GetFileAttributesW(base::Wide(p).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The volume name of the file system holding an existing place.
std::string volumeOf(const std::string& place) {
  HANDLE h = CreateFileW(base::Wide(place).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::wstring buf(4096, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), VOLUME_NAME_GUID);
    CloseHandle(h);
    if (n > 0 && n < buf.size()) {
      std::string v = VolumeOfFinalPath(base::Narrow(std::wstring_view(buf.data(), n)));
      if (!v.empty()) return v;
    }
  }
  wchar_t mount[1024];
  if (!GetVolumePathNameW(base::Wide(place).c_str(), mount, 1024)) return "";
  return volumeGUID(base::Narrow(mount));
}

}  // namespace

vol::Where Platform::Where(const std::string& path) {
  std::string p = trim(path);
  if (p.empty()) return {};
  if (p.starts_with("\\\\") && !p.starts_with("\\\\?\\")) return {};  // a network path
  for (int depth = 0; depth < 4096 && !exists(p); depth++) {
    std::string up = parentOf(p);
    if (up == p) break;
    p = up;
  }
  std::string volume = volumeOf(p);
  if (volume.empty()) return {};
  std::lock_guard lock(mu_);
  for (const vol::Drive& d : drives_)
    if (d.Kind == "volume" && d.GUID == volume) return {d.ID, d.Disks};
  return {};
}

int64_t Platform::FreeSpace(const std::string& path) {
  std::string p = path;
  for (int depth = 0; depth < 4096 && !p.empty(); depth++) {
    ULARGE_INTEGER avail;
    if (GetDiskFreeSpaceExW(base::Wide(p).c_str(), &avail, nullptr, nullptr)) return int64_t(avail.QuadPart);
    std::string up = parentOf(p);
    if (up == p) break;
    p = up;
  }
  return -1;
}

std::string Platform::DefaultTarget(const vol::Drive& scanned) {
  std::vector<vol::Drive> drives;
  {
    std::lock_guard lock(mu_);
    drives = drives_;
  }
  return PickDefaultTarget(drives, scanned, [this](const std::string& root) { return FreeSpace(root); },
                           base::Time::Now());
}

base::Error Platform::OpenPath(const std::string& path) {
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", base::Wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success with a value above 32.
  if (r <= 32) return base::Error("open " + path + ": " + base::SystemMessage(GetLastError()));
  return {};
}

base::Result<std::unique_ptr<vol::ReaderAt>> Platform::OpenHost(const std::string& path) {
  return vol::OpenHostFile(path);
}

std::string Platform::RecycleBinRoot(const vol::Drive& d) {
  if (d.Kind != "volume" || d.Letter.empty()) return "";
  if (d.FS != "NTFS" && d.FS != "exFAT" && !d.FS.starts_with("FAT")) return "";
  return d.Letter + "\\$Recycle.Bin";
}

bool Platform::Exists(const vol::Drive& d, const std::string& path) {
  if (d.Letter.empty()) return false;
  // Attributes of the name itself: a final link is not followed.
  WIN32_FILE_ATTRIBUTE_DATA a;
  return GetFileAttributesExW(base::Wide(d.Letter + "\\" + path).c_str(), GetFileExInfoStandard, &a) != 0;
}

}  // namespace winplat
