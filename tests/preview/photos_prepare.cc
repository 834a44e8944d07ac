// Makes the files of the camera and store previews with real tools: TIFF
// with ImageMagick and tiffcp, Photoshop pictures with ImageMagick, HEIC and
// AVIF with heif-enc, a database with sqlite3, and the camera raw files of
// exiftool's test suite.
#include <filesystem>

#include "fixtures/prepared.h"

namespace {

namespace fs = std::filesystem;

// The source tree: given by the test build, else found from this file's
// path (the Windows build's image maker is compiled from the tree's root).
std::string sourceDir() {
#ifdef VM_SOURCE_DIR
  return VM_SOURCE_DIR;
#else
  return fs::absolute(fs::path(__FILE__)).parent_path().parent_path().parent_path().string();
#endif
}

struct Tools {
  std::string err;
  void operator()(const std::string& cmd) {
    if (!err.empty()) return;
    fixtures::RunResult r = fixtures::Run(cmd);
    if (r.code != 0) err = cmd + "\n" + r.out;
  }
};

fixtures::RegisterPrepared photos("preview-photos", [](const fs::path& dir, std::vector<fixtures::Entry>&) {
  const std::string d = dir.string() + "/";
  Tools Tool;
  // Four coloured quadrants show channel order and row order mistakes.
  const std::string quad = "convert -size 320x240 \\( xc:red xc:blue +append \\) "
                           "\\( xc:lime xc:yellow +append \\) -append ";
  Tool(quad + "-compress lzw " + d + "q.tif");
  Tool("tiffcp -B -t -w 64 -l 64 " + d + "q.tif " + d + "q-tiled.tif");
  Tool(quad + "-compress RLE " + d + "q.psd");
  Tool(quad + "-compress none " + d + "q-raw.psd");
  Tool(quad + "-depth 16 -compress RLE " + d + "q16.psd");
  Tool(quad + "-colorspace CMYK " + d + "q-cmyk.psd");
  Tool(quad + "-quality 95 " + d + "q.jpg");
  Tool("heif-enc -q 90 " + d + "q.jpg -o " + d + "q.heic >/dev/null");
  Tool("heif-enc -A -q 90 " + d + "q.jpg -o " + d + "q.avif >/dev/null");
  Tool("exiftool -q -overwrite_original -Model='Phone Cam 12' -DateTimeOriginal='2023:05:06 07:08:09' " +
       d + "q.heic");
  Tool("sqlite3 " + d + "db.sqlite \"CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT); "
       "CREATE TABLE messages(id INTEGER PRIMARY KEY, body TEXT); CREATE TABLE empty(a); "
       "CREATE INDEX by_body ON messages(body); "
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
       "INSERT INTO contacts SELECT i, 'Person ' || i FROM n; "
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
       "INSERT INTO messages SELECT i, hex(randomblob(60)) FROM n;\"");
  Tool("bash " + sourceDir() + "/tests/fixtures/exiftool_samples.sh " + d + "exiftool");
  return Tool.err;
});

}  // namespace
