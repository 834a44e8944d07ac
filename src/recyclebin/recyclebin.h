// The files in a volume's Recycle Bin now, read through the host file
// system. Each index record ($I...) names the former full path and the
// deletion time of its data item ($R... with the same suffix), which is a
// file or a whole folder. The items come back as found files with source
// "recycle", chance "good" and their host path to read them from; Finish is
// left to the caller.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "found/file.h"

namespace recyclebin {

// The items of the Recycle Bin folder root (one subfolder per user), at most
// about limit files. Never fails: unreadable folders and records, records
// above 64 KiB or that do not parse, and missing data items are skipped.
// Links, devices and other special files are never followed or listed.
std::vector<found::File> List(const std::string& root, int limit);

// A former full path as (folder, name) relative to its volume: "/" becomes
// "\", a drive ("D:\") is dropped, network paths stay as they are.
std::pair<std::string, std::string> split(std::string p);

// name alone when dir is empty, dir alone when name is empty, else dir\name.
std::string join(const std::string& dir, const std::string& name);

}  // namespace recyclebin
