// Where the file-system scans put what they found in a folder that the walk
// from the root no longer reaches.
#pragma once

#include <cstdint>
#include <string>

namespace found {

// "Lost folders\Folder <n>": the folder numbered n (an NTFS record number,
// a FAT folder's first cluster) whose chain to the root is broken.
std::string LostFolder(int64_t n);

}  // namespace found
