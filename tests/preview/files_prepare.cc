// Makes the files of the preview tests with real tools: documents with
// pandoc, zip, ghostscript and ImageMagick, media with ffmpeg, a program
// with mingw, pictures with ImageMagick and exiftool.
#include <filesystem>

#include "fixtures/prepared.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Copies the string's bytes.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Runs the commands in order until one fails.
struct Tools {
  std::string err;
  // Once a command fails, later calls do nothing. err keeps the failing command and its output, so
  // it stays empty only if every command exited with code 0.
  void operator()(const std::string& cmd) {
    if (!err.empty()) return;
    fixtures::RunResult r = fixtures::Run(cmd);
    if (r.code != 0) err = cmd + "\n" + r.out;
  }
};

// The name must match the one DocumentTest passes to Prepared. The returned string is the error
// for the set, and empty means every tool succeeded.
fixtures::RegisterPrepared documents("preview-documents", [](const fs::path& dir, std::vector<fixtures::Entry>&) {
  const std::string d = dir.string() + "/";
  Tools Tool;
  fixtures::WriteFile(d + "a.md", B("# Heading One\n\nFirst paragraph with *emphasis* and more "
                                    "words.\n\nSecond paragraph.\n"));
  for (const char* ext : {"docx", "odt", "epub"})
    Tool("pandoc --metadata title=Sample " + (d + "a.md") + " -o " + (d + "a.") + ext);
  fixtures::WriteFile(d + "s.md", B("# Alpha slide\n\nalpha text\n\n# Beta slide\n\nbeta text\n\n"
                                    "# Gamma slide\n\ngamma text\n"));
  // Each top-level heading becomes a slide, which gives three. The test expects only the first two
  // to be read.
  Tool("pandoc " + (d + "s.md") + " -o " + (d + "s.pptx"));
  Tool("convert -size 64x64 plasma:fractal " + (d + "pic.png"));
  // The picture gives img.docx a media entry, which DamagedDocuments corrupts while the text stays
  // whole.
  fixtures::WriteFile(d + "img.md", B("# Report\n\nText before the picture.\n\n![](" + (d + "pic.png") + ")\n"));
  Tool("pandoc " + (d + "img.md") + " -o " + (d + "img.docx"));
  std::string longText;
  // 300 paragraphs run far past the 1,800 bytes at which the preview stops.
  for (int i = 0; i < 300; i++) longText += "Sentence number " + std::to_string(i) + " of many.\n\n";
  fixtures::WriteFile(d + "long.md", B(longText));
  Tool("pandoc " + (d + "long.md") + " -o " + (d + "long.docx"));
  // A workbook's shared strings (no tool here writes spreadsheets).
  Tool("mkdir -p " + (d + "xl/xl") + " && printf '%s' '<?xml version=\"1.0\"?><sst xmlns=\""
       "http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\"><si><t>Name</t>"
       "</si><si><r><t>Total </t></r><r><t>sum</t></r></si></sst>' > " + (d + "xl/xl/sharedStrings.xml") +
       " && cd " + (d + "xl") + " && zip -q -X ../a.xlsx xl/sharedStrings.xml");
  // An archive of 31 files.
  Tool("mkdir -p " + (d + "many") + " && cd " + (d + "many") +
       " && for i in $(seq -w 1 31); do echo $i > f$i.txt; done && zip -q -X ../many.zip f*.txt");
  // A three-page PDF with a title.
  Tool("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + (d + "three.pdf") +
       " -c '[ /Title (Quarterly Figures) /DOCINFO pdfmark' "
       "-c 'showpage showpage showpage'");
  return Tool.err;
});

fixtures::RegisterPrepared media("preview-media", [](const fs::path& dir, std::vector<fixtures::Entry>&) {
  const std::string d = dir.string() + "/";
  Tools Tool;
  std::string ff = "ffmpeg -v error -y ";
  std::string av = "-f lavfi -i testsrc=size=320x240:rate=10 -f lavfi -i sine=frequency=440 -t 3 "
                   "-c:v libx264 -preset ultrafast -c:a aac -shortest ";
  Tool(ff + av + (d + "v.mp4"));  // index (moov) after the data
  // Faststart puts the index before the data, the opposite of v.mp4.
  Tool(ff + av + "-movflags +faststart " + (d + "fast.mp4"));
  Tool(ff + "-f lavfi -i sine=d=2 -c:a aac " + (d + "a.m4a"));
  Tool(ff + "-f lavfi -i sine=d=1 -ar 44100 -ac 2 -c:a pcm_s16le -fflags +bitexact -flags +bitexact " +
       (d + "w.wav"));
  // The same tags, including non-ASCII letters, are written once as ID3v2.3 and once as ID3v2.4.
  std::string tags = "-metadata title='Gr\u00fc\u00dfe Title' -metadata artist=Someone -metadata album=Albumname ";
  Tool(ff + "-f lavfi -i sine=d=5 -c:a libmp3lame -b:a 128k -id3v2_version 3 " + tags + (d + "a.mp3"));
  Tool(ff + "-f lavfi -i sine=d=5 -c:a libmp3lame -b:a 128k -id3v2_version 4 " + tags + (d + "v4.mp3"));
  // A console program with a version resource.
  fixtures::WriteFile(d + "hello.c", B("int main(void) { return 0; }\n"));
  // The resource script gives hello.exe a version resource with string values; windres compiles it
  // to a COFF object that is linked in.
  fixtures::WriteFile(d + "ver.rc", B(R"(1 VERSIONINFO
FILEVERSION 2,1,0,5
PRODUCTVERSION 2,1,0,5
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
  BLOCK "040904b0"
  BEGIN
    VALUE "CompanyName", "Velmar Test Works\0"
    VALUE "FileDescription", "Example Tool for tests\0"
    VALUE "OriginalFilename", "example.exe\0"
    VALUE "ProductName", "Example Tool\0"
    VALUE "ProductVersion", "2.1.0.5\0"
  END
  END
  BLOCK "VarFileInfo"
  BEGIN
  VALUE "Translation", 0x409, 1200
  END
END
)"));
  Tool("cd " + d + " && x86_64-w64-mingw32-windres ver.rc -O coff -o ver.o && "
       "x86_64-w64-mingw32-gcc -O1 -s hello.c ver.o -o hello.exe");
  return Tool.err;
});

fixtures::RegisterPrepared api("preview-api", [](const fs::path& dir, std::vector<fixtures::Entry>&) {
  const std::string d = dir.string() + "/";
  Tools Tool;
  // The 200 × 100 size is what PreviewApiTest expects among the facts.
  Tool("convert -size 200x100 gradient:red-blue -quality 90 " + (d + "p.jpg"));
  return Tool.err;
});

fixtures::RegisterPrepared pictures("preview-pictures", [](const fs::path& dir, std::vector<fixtures::Entry>&) {
  const std::string d = dir.string() + "/";
  Tools Tool;
  // Four coloured quadrants show channel order and row order mistakes.
  std::string quad = "convert -size 320x240 \\( xc:red xc:blue +append \\) "
                     "\\( xc:lime xc:yellow +append \\) -append ";
  // Each name may get options and a format prefix. The prefix goes before the path: for
  // "BMP3:q8.bmp", find gives 4, and substr(0, 5) is "BMP3:". For "q.jpg", find gives npos, and
  // npos + 1 wraps to 0, so the prefix is empty.
  for (const char* out : {"q.jpg", "q.png", "q.gif", "q.webp", "q-lossless.webp", "q.bmp",
                          "q3.bmp", "q8.bmp", "q1.bmp", "q-alpha.bmp", "q-prog.jpg", "q-grey.jpg",
                          "q-cmyk.jpg", "q-inter.gif", "q16.png", "q8.png"}) {
    std::string name = out, opts;
    if (name == "q-lossless.webp") opts = "-define webp:lossless=true ";
    if (name == "q3.bmp") name = "BMP3:" + name;
    // The comma operator sets both the options and the prefixed name.
    if (name == "q8.bmp") opts = "-type palette ", name = "BMP3:" + name;
    if (name == "q1.bmp") opts = "-monochrome ", name = "BMP3:" + name;
    if (name == "q-alpha.bmp") opts = "-alpha set -channel A -evaluate set 50% +channel ";
    if (name == "q-prog.jpg") opts = "-interlace JPEG ";
    if (name == "q-grey.jpg") opts = "-colorspace Gray ";
    if (name == "q-cmyk.jpg") opts = "-colorspace CMYK ";
    if (name == "q-inter.gif") opts = "-interlace GIF ";
    if (name == "q16.png") opts = "-depth 16 ", name = "PNG48:" + name;
    if (name == "q8.png") name = "PNG8:" + name;
    Tool(quad + opts + name.substr(0, name.find(':') + 1) + (d + out));
  }
  // A photo whose lower rows are flat mid-grey, as a JPEG and as a PNG.
  std::string grey = "convert -size 640x480 gradient:white-navy -fill 'rgb(128,128,128)' "
                     "-draw 'rectangle 0,400 640,480' ";
  Tool(grey + "-quality 90 " + (d + "grey.jpg"));
  Tool(grey + (d + "grey.png"));
  Tool("convert -size 1024x768 plasma:fractal -seed 7 -quality 85 " + (d + "photo.jpg"));
  // A 40 × 20 GIF frame at (10, 10) on a 100 × 80 screen.
  Tool("convert -size 40x20 xc:red -page 100x80+10+10 " + (d + "small.gif"));
  // A picture 10000 pixels wide and one row high.
  Tool("convert -size 10000x1 xc:orange " + (d + "line.png"));
  Tool("convert -size 420x100 xc:'rgb(40,40,40)' " + (d + "dark.png"));
  // EXIF in little-endian order, then the same in big-endian order.
  Tool("cp " + (d + "q.jpg") + " " + (d + "exif.jpg") + " && exiftool -q -overwrite_original "
       "-Model='Velmar Cam 7' -DateTimeOriginal='2021:07:04 15:30:45' " + (d + "exif.jpg"));
  Tool("cp " + (d + "exif.jpg") + " " + (d + "exif-be.jpg") + " && exiftool -q -overwrite_original "
       "-ExifByteOrder=Big-endian -Model='Velmar Cam 7' -DateTimeOriginal='2021:07:04 15:30:45' " +
       (d + "exif-be.jpg"));
  // The error of the first failing command, or empty.
  return Tool.err;
});

}  // namespace
