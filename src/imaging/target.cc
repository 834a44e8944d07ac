/*
 * Validates the image path a user typed for a drive copy and returns a TargetCheck whose ok is set
 * only after every check passes; each earlier return goes through fail with texts. Cheap checks on
 * the text come first (empty, control characters, absolute, folder, name length), then identity
 * checks of the image and its map against the source, then platform queries for the path's drive,
 * the folder's writability and free space. Whether the image and its map exist decides resume,
 * which lowers the space needed by what the image already takes.
 */
#include "imaging/target.h"

#include <algorithm>
#include <filesystem>

#include "imaging/copier.h"
#include "imaging/image_file.h"
#include "restore/target_folder.h"

namespace imaging {

namespace fs = std::filesystem;

namespace {

// Example paths and drive words in the texts, in the system's own form.
#ifdef _WIN32
constexpr const char* kCopyExample = "E:\\Copies\\disk.img";
#else
constexpr const char* kCopyExample = "/media/usb/Copies/disk.img";
#endif

// Keeps the path already set in c, so the caller can show which path was refused.
TargetCheck fail(TargetCheck c, std::string error, std::string hint = "") {
  c.error = std::move(error);
  c.hint = std::move(hint);
  return c;
}

// Only leading and trailing white space goes; an all-blank input becomes empty and is refused as
// no path.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The error code keeps equivalent from throwing; on any error it returns false.
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

// Divides by 1024 up to PB, one decimal below 100 and none above: 1536 gives "1.5 KB", 150 MiB
// gives "150 MB".
std::string sizeText(int64_t n) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double v = double(n);
  int u = 0;
  while (v >= 1024 && u < 5) {
    v /= 1024;
    u++;
  }
  char s[32];
  if (u == 0) std::snprintf(s, sizeof s, "%lld B", (long long)n);
  else std::snprintf(s, sizeof s, v >= 100 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return s;
}

}  // namespace

TargetCheck CheckTarget(vol::Platform& pf, const vol::Drive& src, int64_t size, const std::string& raw) {
  TargetCheck c;
  c.path = trimmed(raw);
  if (c.path.empty())
    return fail(c, "Choose where to save the copy.",
                "Type the full path of the image file to write, on another drive, such as " +
                    std::string(kCopyExample) + ".");
  // A NUL would cut the path short where the system reads it: the image
  // and its map would both land on the shorter name, one over the other.
  if (std::any_of(c.path.begin(), c.path.end(), [](char ch) { return uint8_t(ch) < 0x20 || ch == 0x7F; }))
    return fail(c, "The path contains a control character.",
                "Type the path again, or use Choose\u2026 to pick the folder.");
  if (!fs::path(c.path).is_absolute())
    return fail(c, "Choose a full path for the copy, such as " + std::string(kCopyExample) + ".");
  std::error_code ec;
  if (fs::is_directory(c.path, ec))
    return fail(c, "This is a folder.", "Add a file name for the copy, such as disk.img.");
  fs::path folder = fs::path(c.path).parent_path();
  // '.map.tmp' adds 8 bytes to the name, which must still fit 255.
  if (restore::FolderProblem p = restore::FolderShape(folder.string(), true)) return fail(c, p.error, p.hint);
  // The longest name written there is the map's temporary file.
  if (fs::path(c.path).filename().string().size() + std::string_view(".map.tmp").size() > 255)
    return fail(c, "The file name is too long.", "Choose a shorter name for the copy, such as disk.img.");

  const char* sameText = "This file is on the drive you are copying.";
  const char* sameHint =
      "Writing there would overwrite the very data you want to save. Choose a place on another drive "
      "(an external drive or a USB stick).";
  std::string mapPath = MapPathFor(c.path);
  // Either the image or its map being the source itself is refused.
  if (sameFile(c.path, src.Path) || sameFile(mapPath, src.Path)) return fail(c, sameText, sameHint);
  // A link named like the map that leads to the image would have the map
  // written over the copy.
  if (sameFile(mapPath, c.path))
    return fail(c, "The map of this copy would be written over the copy itself.",
                "Choose another name, or remove the link named like the map.");
  // A pipe or a device would block or take the bytes somewhere else.
  auto special = [&](const std::string& p) { return fs::exists(p, ec) && !fs::is_regular_file(p, ec); };
  // ec is shared and not read; a path that does not exist is not special.
  if (special(c.path))
    return fail(c, "This is not a regular file.", "Choose a new file name for the copy, such as disk.img.");
  if (special(mapPath))
    return fail(c, "The map beside this file is not a regular file.",
                "Choose another name for the copy, such as disk.img.");
  vol::Where w = pf.Where(c.path);
  bool onSource = !w.ID.empty() && w.ID == src.ID;
  if (src.Kind == "disk")
    for (int n : w.Disks) onSource = onSource || n == src.Disk;
  if (onSource) return fail(c, sameText, sameHint);
  // Refused after the source check, so a path on an unknown drive never passes.
  if (w.ID.empty())
    return fail(c, "File Recovery cannot tell which drive this file would be on.", restore::kDriveHint);

  if (restore::FolderProblem p = restore::FolderWritable(folder.string())) return fail(c, p.error, p.hint);

  bool haveImage = fs::exists(c.path, ec), haveMap = fs::exists(mapPath, ec);
  // Only an image with its map is a copy to continue; either one alone is refused, neither means a
  // new copy.
  if (haveImage && !haveMap)
    return fail(c, "There is already a file of that name.",
                "Choose another name. A copy is continued only when its map (the same name with .map "
                "added) is beside it.");
  if (haveMap && !haveImage)
    return fail(c, "There is a map of that name, but no image beside it.",
                "Choose another name, or put the image back beside its map.");
  c.resume = haveImage;

  // Resuming subtracts what the image already takes: 500 GB with 200 GB allocated needs 300 GB. A
  // failed AllocatedBytes gives 0, so the whole size is needed.
  c.need = std::max<int64_t>(size - (c.resume ? AllocatedBytes(c.path) : 0), 0);
  c.free = pf.FreeSpace(c.path);
  // The image and 1 MiB for its map.
  if (c.free >= 0 && c.free < c.need + 1048576)
    return fail(c, "There is not enough free space there.",
                "The copy needs up to " + sizeText(c.need) + ". Choose a place on a larger drive.");
  c.ok = true;
  return c;
}

}  // namespace imaging
