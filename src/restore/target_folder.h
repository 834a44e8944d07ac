// Whether a folder can take recovered files (or a copy of a drive), told
// before anything is read: the path must lead to a folder, or to a place
// where one can be made, through folders only, with names the file system
// accepts; and the nearest folder that exists must let a file be written.
#pragma once

#include <string>

namespace restore {

// Why a folder cannot be used, for the user; both texts empty when it can.
struct FolderProblem {
  std::string error;
  std::string hint;
  explicit operator bool() const { return !error.empty(); }
};

// Looks at the path only (nothing is written): something other than a
// folder at the path or on the way to it, or a name too long to make. With
// inner set, path is the folder part of a longer path (an image file's).
FolderProblem FolderShape(const std::string& path, bool inner = false);

// Writes and removes a small file in the path's nearest existing folder,
// as the recovery itself will write there. Call it only for a folder that
// is not on the drive being read.
FolderProblem FolderWritable(const std::string& path);

// What to do when a target's drive cannot be told, in the system's own words.
#ifdef _WIN32
inline constexpr const char* kDriveHint =
    "Choose a folder on a drive of this computer that has a letter, such as an external drive or a "
    "USB stick (not a network folder).";
#else
inline constexpr const char* kDriveHint =
    "Choose a folder on a drive of this computer, such as an external drive or a USB stick (not a "
    "network folder).";
#endif

}  // namespace restore
