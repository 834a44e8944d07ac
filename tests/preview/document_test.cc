// Documents, e-books, archives and PDF files made by pandoc, zip and
// ghostscript (files_prepare.cc), and their damaged variants.
#include "fixtures/prepared.h"
#include "helpers.h"

namespace preview_test {
namespace {

class DocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set = &fixtures::Prepared("preview-documents"); }
  void SetUp() override {
    if (!set->skip.empty()) GTEST_SKIP() << set->skip;
    ASSERT_EQ(set->error, "");
  }
  static Bytes File(const std::string& name) { return fixtures::ReadFile(set->file(name)); }
  static inline const fixtures::PreparedSet* set = nullptr;
};

// The offset of an entry's data in a ZIP file, found by its local header.
size_t EntryData(const Bytes& zip, const std::string& name) {
  for (size_t at = Find(zip, "PK\x03\x04"); at != std::string::npos; at = Find(zip, "PK\x03\x04", at + 4)) {
    size_t n = base::U16le(zip, at + 26), m = base::U16le(zip, at + 28);
    if (std::string(zip.begin() + long(at) + 30, zip.begin() + long(at + 30 + n)) == name) return at + 30 + n + m;
  }
  return std::string::npos;
}

TEST_F(DocumentTest, OfficeDocumentsShowTheirFirstText) {
  preview::Preview p = MakeOf(File("a.docx"), "docx");
  EXPECT_EQ(p.Type, "text");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The document looks whole. Shown: the text of its first page.");
  EXPECT_NE(p.Text.find("Heading One\nFirst paragraph with emphasis and more words.\nSecond paragraph."),
            std::string::npos)
      << p.Text;

  // OpenDocument paragraphs hold their text directly, and headings end a line.
  p = MakeOf(File("a.odt"), "odt");
  EXPECT_EQ(p.Type, "text");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_NE(p.Text.find("Heading One\nFirst paragraph with emphasis and more words.\nSecond paragraph."),
            std::string::npos)
      << p.Text;

  p = MakeOf(File("a.xlsx"), "xlsx");
  EXPECT_EQ(p.Message, "The workbook looks whole. Shown: text from its cells.");
  EXPECT_EQ(p.Text, "Name\nTotal sum");

  // Slides 1 and 2 are read, slide 3 never.
  p = MakeOf(File("s.pptx"), "pptx");
  EXPECT_EQ(p.Message, "The presentation looks whole. Shown: the text of its first slides.");
  EXPECT_EQ(p.Text, "Alpha slide\nalpha text\nBeta slide\nbeta text");

  // An e-book shows no text.
  p = MakeOf(File("a.epub"), "epub");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The document looks whole (it has no text to show).");

  // Long text stops at 1,800 bytes.
  p = MakeOf(File("long.docx"), "docx");
  EXPECT_LE(p.Text.size(), preview::FirstPage + 4);
  EXPECT_TRUE(p.Text.ends_with(" \u2026")) << p.Text.substr(p.Text.size() - 20);
  EXPECT_TRUE(p.Text.starts_with("Sentence number 0 of many.\nSentence number 1 of many."));
}

TEST_F(DocumentTest, DamagedDocuments) {
  // A checksum error in the picture entry: damaged, but the text still shows.
  Bytes img = File("img.docx");
  size_t media = EntryData(img, "word/media/rId20.png");
  ASSERT_NE(media, std::string::npos);
  img[media + 40] ^= 0x55;
  preview::Preview p = MakeOf(img, "docx");
  EXPECT_EQ(p.Type, "text");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "Parts of this document are damaged: it may not open, or open with missing content.");
  EXPECT_NE(p.Text.find("Text before the picture."), std::string::npos);

  // A broken text part with no text left to show.
  Bytes doc = File("a.docx");
  size_t text = EntryData(doc, "word/document.xml");
  ASSERT_NE(text, std::string::npos);
  std::fill(doc.begin() + long(text), doc.begin() + long(text) + 200, 0x5A);
  p = MakeOf(doc, "docx");
  EXPECT_EQ(p.Status, "damaged");

  // Without its central directory the document cannot be opened.
  Bytes cut = File("a.docx");
  p = MakeOf(Truncated(cut, cut.size() - 40), "docx");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message,
            "The document is damaged: its end (the table of its parts) is missing or was overwritten.");
}

TEST(XmlTextTest, ReadsTextRunsLeniently) {
  struct Case {
    const char* xml;
    int64_t limit;
    const char* text;
    bool err;
  } cases[] = {
      {"<w:document xmlns:w='x'><w:p><w:r><w:t>One</w:t><w:tab/><w:t>two</w:t></w:r></w:p>"
       "<w:p><w:r><w:t>A</w:t><w:br/><w:t>B</w:t></w:r></w:p></w:document>",
       1800, "One\ttwo\nA\nB\n", false},
      // Prefixes that were never declared still name their elements.
      {"<a:p><a:t>undeclared</a:t></a:p>", 1800, "undeclared\n", false},
      // Text outside text elements is not collected.
      {"<root>loose<t>kept</t>loose</root>", 1800, "kept", false},
      // Entities are never expanded; unclosed tags are tolerated.
      {"<!DOCTYPE r [<!ENTITY e 'EXPANDED'>]><r><t>a&e;b &amp; c</t></r>", 1800, "ab & c", false},
      {"<r><t>open <t>nested", 1800, "open nested", false},
      {"<r><t>cut here", 5, "cut h \u2026", false},
      {"<r><t>\u00e9\u00e9\u00e9</t></r>", 3, "\u00e9 \u2026", false},
      {"<r><t>anything</t></r>", 0, "", false},
  };
  for (const Case& c : cases) {
    preview::XmlText t = preview::xmlText(c.xml, c.limit);
    EXPECT_EQ(t.text, c.text) << c.xml;
  }
  // A part that is not XML at all reports an error.
  EXPECT_TRUE(preview::xmlText("\x01\x02<<<>>>\xff", 100).err);

  // Nested entities (the "billion laughs") stay unexpanded and cheap, and
  // so do undeclared ones.
  std::string bomb = "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'>";
  for (char e = 'b'; e <= 'j'; e++) {
    std::string refs;
    for (int i = 0; i < 10; i++) refs += std::string("&") + char(e - 1) + ";";
    bomb += std::string("<!ENTITY ") + e + " '" + refs + "'>";
  }
  bomb += "]><r><t>x&j;y&undeclared;z</t></r>";
  preview::XmlText t = preview::xmlText(bomb, 1800);
  EXPECT_EQ(t.text, "xyz");
  EXPECT_FALSE(t.err);
}

TEST_F(DocumentTest, ArchivesListTheirNames) {
  preview::Preview p = MakeOf(File("many.zip"), "zip");
  EXPECT_EQ(p.Type, "text");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "ZIP archive with 31 file(s). Shown: the names inside.");
  std::string want;
  for (int i = 1; i <= 30; i++) want += "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt\n";
  EXPECT_EQ(p.Text, want + "\u2026 and 1 more\n");

  Bytes zip = File("many.zip");
  p = MakeOf(Truncated(zip, zip.size() - 30), "jar");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The archive is damaged: its table of contents is missing or was overwritten.");
}

TEST_F(DocumentTest, PdfPagesTitleAndEnd) {
  Bytes pdf = File("three.pdf");
  preview::Preview p = MakeOf(pdf, "pdf");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The PDF looks whole (its start and end are in place).");
  EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Pages", "3"}, {"Title", "Quarterly Figures"}}));

  // Without "%%EOF" in its last 2 KiB: damaged, with its facts kept.
  size_t eof = Find(pdf, "%%EOF");
  ASSERT_NE(eof, std::string::npos);
  p = MakeOf(Truncated(pdf, eof), "pdf");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The end of this PDF is missing or was overwritten: it may not open.");
  EXPECT_EQ(FactOf(p, "Pages"), "3");
  EXPECT_EQ(FactOf(p, "Title"), "Quarterly Figures");
}

TEST(PdfTest, CountsPagesFromTheTreeOrThePages) {
  auto pages = [](const std::string& body) {
    return FactOf(MakeOf(B("%PDF-1.4\n" + body + "\n%%EOF\n"), "pdf"), "Pages");
  };
  EXPECT_EQ(pages("1 0 obj << /Type /Pages /Kids [3 0 R] /Count 12 >> endobj"), "12");
  EXPECT_EQ(pages("1 0 obj << /Count 7 /Kids [] /Type/Pages >> endobj"), "7");
  EXPECT_EQ(pages("<< /Type /Pages /Count 2 >> << /Type /Pages /Count 9 >>"), "9");
  // No count: the /Type /Page objects are counted, not /Type /Pages.
  EXPECT_EQ(pages("<< /Type /Pages /Kids [] >> << /Type /Page >> << /Type/Page >> << /Type /Page >>"), "3");
  EXPECT_EQ(pages("<< /Type /Catalog >>"), "<none>");

  auto title = [](const std::string& body) {
    return FactOf(MakeOf(B("%PDF-1.4\n" + body + "\n%%EOF\n"), "pdf"), "Title");
  };
  EXPECT_EQ(title("<< /Title (Gr\xc3\xbc\xc3\x9f""e) >>"), "Grüße");
  EXPECT_EQ(title("<< /Title (\xfe\xff\x00T) >>"), "<none>");  // not UTF-8
  EXPECT_EQ(title("<< /Title (" + std::string(201, 'x') + ") >> << /Title (Second) >>"), "Second");
  EXPECT_EQ(title("<< /Title (" + std::string(100, '\xc3') + ") >>"), "<none>");
}

}  // namespace
}  // namespace preview_test
