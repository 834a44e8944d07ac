/*
 * Table tests for the found-file helpers. ExtOf takes a lower-cased extension from a name, KindOf
 * maps an extension to a Kind, IsSystem flags system and temporary locations, and File::Finish
 * fills Ext, Kind and System using them. The remaining tests cover File::Path, the JSON a File
 * turns into, and the Source, Chance and Kind texts, which must map back to their values.
 */
#include "found/file.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "found/kinds.h"

namespace found {
namespace {

TEST(ExtOf, Table) {
  struct Case {
    const char* name;
    const char* want;
  };
  // The cases show the rules. The extension is the text after the last dot, lower-cased. A '/'
  // after that dot gives none, but a backslash does not stop it. An 8-letter extension is kept and
  // an 11-letter one is not, a trailing dot gives none, and a leading dot still counts.
  const Case cases[] = {
      {"Photo.JPG", "jpg"},   {"archive.tar.gz", "gz"}, {"README", ""},
      {"x.verylongext", ""},  {"x.abcdefgh", "abcdefgh"}, {"a.b/c", ""},
      {"ends.", ""},          {"dir.x\\file", "x\\file"}, {".bashrc", "bashrc"},
      {"", ""},
      // NTFS streams: the extension of the stream's own name only.
      {"photo.jpg:notes", ""}, {"a.txt:thumb.PNG", "png"}, {"a.txt:Zone.Identifier", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtOf(c.name), c.want) << c.name;
}

TEST(KindOf, TableAndFallback) {
  // KindOf matches exactly: upper-case "JPG" gives Other, as do the empty extension and "dll", so
  // callers must pass a lower-cased extension as ExtOf returns it.
  EXPECT_EQ(KindOf("jpg"), Kind::Photo);
  EXPECT_EQ(KindOf("xlsm"), Kind::Document);
  EXPECT_EQ(KindOf("m2ts"), Kind::Video);
  EXPECT_EQ(KindOf("midi"), Kind::Audio);
  EXPECT_EQ(KindOf("7z"), Kind::Archive);
  EXPECT_EQ(KindOf("msi"), Kind::Program);
  EXPECT_EQ(KindOf("dll"), Kind::Other);
  EXPECT_EQ(KindOf(""), Kind::Other);
  EXPECT_EQ(KindOf("JPG"), Kind::Other);  // extensions arrive lower-cased
}

TEST(IsSystem, Table) {
  struct Case {
    const char* dir;
    const char* name;
    bool want;
  };
  // Folder rules match whole path components without regard to case: "Cache" matches but "Cachet"
  // does not, and "node_modules" matches but "node_modules_old" does not. Name rules cover the
  // "~$" and "~WRL" prefixes, .tmp and the Zone.Identifier stream, while other streams are not
  // system.
  const Case cases[] = {
      {"Windows\\System32", "x.txt", true},
      {"WINDOWS", "notes.txt", true},
      {"", "report.TMP", true},
      {"Documents", "~$budget.xlsx", true},
      {"Documents", "budget.xlsx", false},
      {"Documents", "~WRL0001.tmp", true},
      {"Users\\Ann\\AppData\\Local\\Temp", "a.txt", true},
      {"Users\\Ann\\Cachet", "a.txt", false},
      {"Users\\Ann\\Cache", "a.txt", true},
      {"src\\node_modules\\lib", "index.js", true},
      {"src\\node_modules_old", "index.js", false},
      {"$Recycle.Bin\\S-1-5-21", "$IABC123.docx", true},
      {"$Recycle.Bin\\S-1-5-21", "$I1.txt", true},   // the Recycle Bin folder itself is system
      {"Backup", "$IABC123.docx", false},            // $I names only count inside the Recycle Bin
      {"Games", "save.dat", true},
      {"Games", "save.DLL", true},
      {"Program Files (x86)\\App", "readme.txt", true},
      {"Programs", "readme.txt", false},
      {"Downloads", "setup.exe:Zone.Identifier", true},
      {"Downloads", "setup.exe:notes", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSystem(c.dir, c.name), c.want) << c.dir << " \\ " << c.name;
}

TEST(File, FinishSettlesExtKindAndSystem) {
  File carved;
  carved.Name = "f123.zip";
  carved.Dir = "Deep scan\\Documents";
  carved.Source = found::Source::Deep;
  carved.Kind = Kind::Document;
  carved.Finish();
  EXPECT_EQ(carved.Kind, Kind::Document);
  EXPECT_EQ(carved.Ext, "zip");
  EXPECT_FALSE(carved.System);

  File temp;
  temp.Name = "Setup.TMP";
  temp.Dir = "Users\\Ann";
  temp.Source = found::Source::Deleted;
  temp.Chance = found::Chance::Partial;
  // For a deleted Setup.TMP, Finish sets the lower-cased ext "tmp", Kind Other and System true,
  // and leaves Chance as it was.
  temp.Finish();
  EXPECT_EQ(temp.Ext, "tmp");
  EXPECT_EQ(temp.Kind, Kind::Other);
  EXPECT_TRUE(temp.System);
  EXPECT_EQ(temp.Chance, Chance::Partial);

  File deepTemp = temp;
  deepTemp.Source = found::Source::Deep;
  deepTemp.System = false;
  // For a Deep copy, Finish does not set System back to true, although the same name is system for
  // the Deleted original.
  deepTemp.Finish();
  EXPECT_FALSE(deepTemp.System);
}

TEST(File, PathAndJSONKeys) {
  File f;
  f.ID = 4;
  f.Name = "a.jpg";
  f.Size = 10;
  f.Source = found::Source::Deleted;
  f.Chance = found::Chance::Good;
  f.Modified = base::Time::FromUnix(1700000000, 500000000);
  f.Extents = {{0, 10}};
  f.Finish();
  // Path joins Dir and Name with a backslash, and is just the Name when Dir is empty.
  EXPECT_EQ(f.Path(), "a.jpg");
  f.Dir = "Pictures\\2023";
  EXPECT_EQ(f.Path(), "Pictures\\2023\\a.jpg");

  nlohmann::json j = f;
  // The JSON holds no extents. Unset Created and Deleted times print as the zero time, half a
  // second prints as a .5 fraction, and "note" is absent while Note is empty.
  EXPECT_EQ(j, nlohmann::json::parse(R"({
    "id": 4, "name": "a.jpg", "dir": "Pictures\\2023", "size": 10,
    "modified": "2023-11-14T22:13:20.5Z", "created": "0001-01-01T00:00:00Z",
    "deleted": "0001-01-01T00:00:00Z", "source": "deleted", "chance": "good",
    "kind": "photo", "ext": "jpg", "system": false})"));
  f.Note = "Taken with a camera.";
  // Setting Note adds the "note" key.
  EXPECT_EQ(nlohmann::json(f)["note"], "Taken with a camera.");
}

// The JSON texts are the page's words: each value has its own and reads back.
TEST(File, VocabularyTextsRoundTrip) {
  // Each text must name its value back; the set also checks that the six Source texts are
  // distinct.
  std::set<std::string_view> seen;
  for (auto s : {Source::Deleted, Source::Recycle, Source::RecycleEmpty, Source::Partition, Source::Deep,
                 Source::Restore}) {
    EXPECT_EQ(SourceNamed(TextOf(s)), s);
    seen.insert(TextOf(s));
  }
  for (auto c : {Chance::Good, Chance::Partial, Chance::Lost, Chance::Unknown}) EXPECT_EQ(ChanceNamed(TextOf(c)), c);
  for (auto k : {Kind::Photo, Kind::Document, Kind::Video, Kind::Audio, Kind::Archive, Kind::Program, Kind::Other})
    EXPECT_EQ(KindNamed(TextOf(k)), k);
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(TextOf(Source::RecycleEmpty), "recycle-empty");
  EXPECT_EQ(KindNamed(""), std::nullopt);  // None is no kind the page can ask for
  // Names are matched exactly, so the capitalised "Deleted" gives no Source.
  EXPECT_EQ(SourceNamed("Deleted"), std::nullopt);
}

}  // namespace
}  // namespace found
