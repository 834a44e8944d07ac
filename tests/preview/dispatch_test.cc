// The dispatcher: unreadable and erased content, sniffing, the table of
// extensions with its mismatches, and the text and hex fallbacks.
#include <nlohmann/json.hpp>

#include "helpers.h"

namespace preview_test {
namespace {

// Empty data counts as unreadable, even though the extension is jpg.
TEST(DispatchTest, UnreadableAndErasedContent) {
  preview::Preview p = MakeOf({}, "jpg");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The file's data could not be read.");

  // Exactly 65536 zeros, the whole window that gets judged.
  p = MakeOf(Bytes(65536, 0), "docx");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "erased");
  EXPECT_EQ(p.Message,
            "The file's space holds only zeros: its data was erased (on SSDs this happens soon "
            "after deleting) and cannot be recovered.");

  // Only the first 64 KiB are judged: zeros there are enough.
  Bytes late(65536 + 10, 0);
  // The one non-zero byte is at index 65545, past the first 65536, so it is never looked at.
  late.back() = 1;
  EXPECT_EQ(MakeOf(late, "txt").Status, "erased");
}

TEST(DispatchTest, SniffRecognisesStarts) {
  // The 16 'x' bytes make every start reach the 12 bytes sniff needs. The last case has only 4
  // bytes and so gets "", even though it begins like the first.
  auto pad = [](std::string s) { return B(s + std::string(16, 'x')); };
  struct Case {
    Bytes start;
    const char* type;
  } cases[] = {
      {pad("\xFF\xD8\xFF"), "image"}, {pad("\x89PNG"), "image"},     {pad("GIF89a"), "image"},
      {pad("BM"), "image"},           {pad("RIFF1234WEBP"), "image"}, {pad("PK\x03\x04"), "zip"},
      {pad("%PDF-1.7"), "pdf"},       {pad("1234ftyp"), "iso"},
      {pad("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), "ole"},
      {pad("RIFF1234WAVE"), "riff"},  {pad("Rar!"), "RAR archive"},  {pad("7z\xBC\xAF"), "7-Zip archive"},
      {pad("\x1A\x45\xDF\xA3"), "Matroska video"},                   {pad("MZ"), "program"},
      {pad("hello"), ""},             {B("\xFF\xD8\xFF\xE0"), ""},  // fewer than 12 bytes
  };
  // Some types come back as short keys (image, zip, pdf) and others as readable names; an unknown
  // start gives "".
  for (const Case& c : cases) EXPECT_EQ(preview::sniff(c.start), c.type) << c.type;
}

// The message shows the extension in capitals and names the type that sniff found in the bytes.
TEST(DispatchTest, ExtensionsWhoseStartDoesNotFitAreOverwritten) {
  Bytes zip = B(std::string("PK\x03\x04") + std::string(40, 'z'));
  preview::Preview p = MakeOf(zip, "jpg");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message,
            "The start of this file does not look like a .JPG file: it was probably overwritten "
            "by another file. Its space now holds a zip file.");

  // No sniffed type: the second sentence is left out.
  p = MakeOf(B("not a matroska file at all"), "mkv");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message,
            "The start of this file does not look like a .MKV file: it was probably overwritten "
            "by another file.");

  // Each extension is paired with data of another kind. The mismatch is caught even for container
  // formats, and the sniffed type is named in the message.
  Bytes pdf = B("%PDF-1.4\n" + std::string(40, ' '));
  struct Case {
    const char* ext;
    const Bytes& data;
    const char* sniffed;
  } cases[] = {{"docx", pdf, "pdf"}, {"zip", pdf, "pdf"}, {"pdf", zip, "zip"}, {"mp4", pdf, "pdf"},
               {"doc", zip, "zip"},  {"msi", pdf, "pdf"}, {"exe", zip, "zip"}, {"png", pdf, "pdf"}};
  for (const Case& c : cases) {
    p = MakeOf(c.data, c.ext);
    EXPECT_EQ(p.Status, "damaged") << c.ext;
    EXPECT_NE(p.Message.find(std::string("Its space now holds a ") + c.sniffed + " file."),
              std::string::npos)
        << c.ext << ": " << p.Message;
  }
}

// Each case gives an info preview with a single Format fact, which is the extension in capitals.
// For cr3, even bytes that sniff does not recognise pass.
TEST(DispatchTest, FormatsJudgedByTheirStartOnly) {
  Bytes junk = B("\x01\x02\x03 anything at all, even nothing known \xff");
  Bytes ole = B(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + std::string(100, '\x01'));
  Bytes mkv = B(std::string("\x1A\x45\xDF\xA3") + std::string(100, '\x02'));
  struct Case {
    const char* ext;
    const Bytes& data;
    const char* message;
    const char* format;
  } cases[] = {
      {"cr3", junk, "This photo format cannot be shown here, but its start looks right.", "CR3"},
      {"xls", ole, "Office 97\u20132003 file: its structure looks right.", "XLS"},
      {"msi", ole, "Windows Installer package: its structure looks right.", "MSI"},
      {"webm", mkv, "The start of the video looks right.", "WEBM"},
  };
  for (const Case& c : cases) {
    preview::Preview p = MakeOf(c.data, c.ext);
    EXPECT_EQ(p.Type, "info") << c.ext;
    EXPECT_EQ(p.Status, "ok") << c.ext;
    EXPECT_EQ(p.Message, c.message) << c.ext;
    ASSERT_EQ(p.Facts.size(), 1u) << c.ext;
    EXPECT_EQ(p.Facts[0], preview::Fact("Format", c.format));
  }
}

TEST(DispatchTest, OtherExtensionsFallBackToTextTypeOrHex) {
  // An extension the table does not know still gets a text preview when the bytes pass isText, and
  // CRLF becomes LF.
  preview::Preview p = MakeOf(B("plain words\r\nsecond line\n"), "log");
  EXPECT_EQ(p.Type, "text");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Text, "plain words\nsecond line\n");
  EXPECT_EQ(p.Message, "Shown: the beginning of the text.");

  // The explicit length keeps the embedded zero bytes. With control bytes the data is not text, so
  // dll falls back to sniff, which finds a program.
  Bytes mz = B(std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff", 14));
  p = MakeOf(mz, "dll");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The start of the file looks right.");
  EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Type", "program"}}));

  // 20 bytes that nothing knows: two hex rows, the second padded so that
  // its ASCII column lines up.
  Bytes odd;
  // The bytes are i*13+1 for i from 0 to 19, so 0x01 up to 19*13+1 = 248 = 0xf8. A row holds 16
  // bytes after a four-digit hex offset. The ASCII column shows printable bytes and puts '.' for
  // the rest; 0x5c is the backslash, escaped in the literal.
  for (int i = 0; i < 20; i++) odd.push_back(uint8_t(i * 13 + 1));
  p = MakeOf(odd, "");
  EXPECT_EQ(p.Type, "text");
  EXPECT_EQ(p.Status, "unknown");
  EXPECT_EQ(p.Message, "This kind of file cannot be previewed. Shown: its first bytes.");
  EXPECT_EQ(p.Text,
            "0000  01 0e 1b 28 35 42 4f 5c 69 76 83 90 9d aa b7 c4  ...(5BO\\iv......\n"
            "0010  d1 de eb f8                                      ....\n");
}

// Worked limits: 99 'a' plus one control byte is 1 in 100, which is not text. 199 'a' plus one is
// 0.5 %, which passes only while the bytes are valid UTF-8. Latin-1 bytes with no control bytes
// pass even though they are not valid UTF-8.
TEST(TextTest, IsTextJudgesTheFirstBytes) {
  std::string hundred(99, 'a');
  struct Case {
    Bytes b;
    bool text;
    const char* why;
  } cases[] = {
      {B("\xFF\xFE\x00\x01\x02"), true, "UTF-16 LE mark"},
      {B("\xFE\xFF\x00\x01\x02"), true, "UTF-16 BE mark"},
      {B(""), false, "empty"},
      {B("tabs\tand\nlines\r\x0b\x0c\x1b"), true, "allowed controls"},
      {B(hundred + "\x01"), false, "1 % control bytes"},
      {B(hundred + hundred + "\x01"), true, "under 1 % control, valid UTF-8"},
      {B(hundred + hundred + "\x01\xff"), false, "under 1 % control, invalid UTF-8"},
      {B("caf\xe9 cr\xe8me"), true, "Latin-1 without controls"},
      {B("gr\xc3\xbc\xc3\x9f"), true, "UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(preview::isText(c.b), c.text) << c.why;
}

TEST(TextTest, LinesMarksAndLimits) {
  std::string fifty;
  for (int i = 1; i <= 50; i++) fifty += "line " + std::to_string(i) + "\n";
  preview::Preview p = preview::text(B(fifty));
  std::string want;
  // Only the first 40 lines are kept, and "…" follows with no newline.
  for (int i = 1; i <= 40; i++) want += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(p.Text, want + "\u2026");

  // UTF-16 little-endian with its mark.
  Bytes u16 = B("\xFF\xFE");
  // Each UTF-16 unit is pushed low byte first, after the FF FE mark.
  for (char16_t ch : std::u16string(u"Grüße €")) u16.push_back(uint8_t(ch)), u16.push_back(uint8_t(ch >> 8));
  EXPECT_EQ(preview::text(u16).Text, "Grüße €");

  // A UTF-8 mark is dropped; invalid bytes become U+FFFD.
  EXPECT_EQ(preview::text(B("\xEF\xBB\xBFok \xff\xfe end")).Text, "ok \uFFFD end");

  // Long text is cut at 1,800 bytes on a character boundary.
  std::string longText = std::string(1799, 'a') + "\u00e9\u00e9";
  p = preview::text(B(longText));
  EXPECT_EQ(p.Text, std::string(1799, 'a') + " \u2026");
}

TEST(DispatchTest, JsonLeavesOutEmptyTextAndFacts) {
  // Keys come out sorted, and facts and text are left out when they are empty.
  nlohmann::json j = preview::info("ok", "Fine.");
  EXPECT_EQ(j.dump(), R"({"message":"Fine.","status":"ok","type":"info"})");
  preview::Preview p = preview::info("damaged", "Bad.", {{"Pages", "3"}, {"Title", "T"}});
  p.Text = "x";
  p.Image = {1, 2, 3};
  // Image is set but never appears in the JSON.
  EXPECT_EQ(nlohmann::json(p).dump(),
            R"({"facts":[["Pages","3"],["Title","T"]],"message":"Bad.","status":"damaged","text":"x","type":"info"})");
}

}  // namespace
}  // namespace preview_test
