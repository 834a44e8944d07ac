#include "cmd/recovery/sample_drive.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace recovery {

extern const unsigned char kSampleDriveGz[];
extern const size_t kSampleDriveGzSize;

namespace {

constexpr size_t kMaxImage = 64 << 20;  // far above the image's real size

base::Result<std::vector<char>> inflateGzip(const unsigned char* data, size_t size) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return base::Error("zlib could not start");
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::vector<char> out;
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < kMaxImage) {
    size_t have = out.size();
    out.resize(have + (1 << 20));
    z.next_out = reinterpret_cast<unsigned char*>(out.data() + have);
    z.avail_out = 1 << 20;
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return base::Error("the built-in sample drive is damaged");
  return out;
}

}  // namespace

base::Result<std::string> WriteSampleDrive(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = dir.empty() ? fs::temp_directory_path(ec) : fs::path(dir);
  fs::create_directories(folder, ec);
  base::Result<std::vector<char>> img = inflateGzip(kSampleDriveGz, kSampleDriveGzSize);
  if (!img) return img.error();
  fs::path path = folder / "sample-drive.img", tmp = folder / "sample-drive.img.tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(img->data(), std::streamsize(img->size()));
    if (!f.flush()) return base::Error("the sample drive could not be written to " + folder.string());
  }
  fs::rename(tmp, path, ec);
  if (ec) return base::Error("the sample drive could not be written to " + folder.string() + ": " + ec.message());
  return path.string();
}

}  // namespace recovery
