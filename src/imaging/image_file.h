// The files a copy writes: the image (sparse where the file system allows)
// and its map (replaced whole, so that a crash leaves the old or the new
// map, never a mix).
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace imaging {

// Opens the image for writing (creating it when create is set, failing if
// it exists then) and makes it exactly size bytes long; a new part is a
// hole where the file system allows. Anything but a regular file fails.
base::Result<int> OpenImage(const std::string& path, int64_t size, bool create);
// Writes len bytes at pos. Runs of zeros of whole 4 KiB pages are skipped
// when skipZeros is set (the place is a hole already), else punched out.
base::Status WriteSparse(int fd, const uint8_t* p, int64_t len, int64_t pos, bool skipZeros);
// Starts writing [pos, pos+len) of the file to its drive without waiting,
// so that the flush before each map save finds little left to write.
void StartWriteback(int fd, int64_t pos, int64_t len);
// Makes [pos, pos+len) of the file read as zeros, as a hole where possible.
base::Status ZeroRange(int fd, int64_t pos, int64_t len);

base::Result<std::string> ReadMapFile(const std::string& path);
// Writes the map through a temporary file renamed over it, keeping some
// room allocated beyond its end. When the drive is too full for that, a
// text that fits the old map's room is written over it in place; otherwise
// the old map stays (it still matches the image, only older).
base::Status WriteMapFile(const std::string& path, const std::string& text);

// Flushes the image's bytes to its drive.
base::Status SyncImage(int fd);
void CloseImage(int fd);
// The bytes a file takes on its drive (less than its size when sparse); 0
// when it cannot be read.
int64_t AllocatedBytes(const std::string& path);

// Within the image writers (image_file*.cc): writes all len bytes at pos,
// and the error text for a C library error number.
base::Status WriteAt(int fd, const uint8_t* p, int64_t len, int64_t pos);
base::Error WriteError(int err);
// Writes len zero bytes at pos (where no hole can be made).
base::Status WriteZeros(int fd, int64_t pos, int64_t len);

}  // namespace imaging
