// Folder paths and Recycle Bin names as the NTFS scan builds them. Paths
// are relative to the volume root, joined by backslashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ntfs {

// dir\name, or name when dir is empty.
std::string joinPath(std::string_view dir, std::string_view name);

// Splits a former full path into (folder, name): "/" become backslashes,
// a drive ("D:\") is dropped, a network path \\server\share\x becomes
// Network\server\share\x; no backslash gives an empty folder.
std::pair<std::string, std::string> splitPath(std::string_view p);

// Whether name is a Recycle Bin item name of the kind 'I' (index record)
// or 'R' (data item): "$", the letter in either case, then exactly six
// characters before the first "." or the end ($IAB12CD.docx, $rab12cd).
bool isRecycleName(std::string_view name, char kind);

// "<parent>|<NAME without its first two characters, upper case>": an index
// record and its data item in the same folder share the key.
std::string recycleKey(int64_t parent, std::string_view name);

}  // namespace ntfs
