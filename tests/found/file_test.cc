#include "found/file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "found/kinds.h"

namespace found {
namespace {

TEST(ExtOf, Table) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"Photo.JPG", "jpg"},   {"archive.tar.gz", "gz"}, {"README", ""},
      {"x.verylongext", ""},  {"x.abcdefgh", "abcdefgh"}, {"a.b/c", ""},
      {"ends.", ""},          {"dir.x\\file", "x\\file"}, {".bashrc", "bashrc"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtOf(c.name), c.want) << c.name;
}

TEST(KindOf, TableAndFallback) {
  EXPECT_EQ(KindOf("jpg"), "photo");
  EXPECT_EQ(KindOf("xlsm"), "document");
  EXPECT_EQ(KindOf("m2ts"), "video");
  EXPECT_EQ(KindOf("midi"), "audio");
  EXPECT_EQ(KindOf("7z"), "archive");
  EXPECT_EQ(KindOf("msi"), "program");
  EXPECT_EQ(KindOf("dll"), "other");
  EXPECT_EQ(KindOf(""), "other");
  EXPECT_EQ(KindOf("JPG"), "other");  // extensions arrive lower-cased
}

TEST(IsSystem, Table) {
  struct Case {
    const char* dir;
    const char* name;
    bool want;
  };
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
  };
  for (const Case& c : cases) EXPECT_EQ(IsSystem(c.dir, c.name), c.want) << c.dir << " \\ " << c.name;
}

TEST(File, FinishSettlesExtKindAndSystem) {
  File carved;
  carved.Name = "f123.zip";
  carved.Dir = "Deep scan\\Documents";
  carved.Source = "deep";
  carved.Kind = "document";
  carved.Finish();
  EXPECT_EQ(carved.Kind, "document");
  EXPECT_EQ(carved.Ext, "zip");
  EXPECT_FALSE(carved.System);

  File temp;
  temp.Name = "Setup.TMP";
  temp.Dir = "Users\\Ann";
  temp.Source = "deleted";
  temp.Chance = "partial";
  temp.Finish();
  EXPECT_EQ(temp.Ext, "tmp");
  EXPECT_EQ(temp.Kind, "other");
  EXPECT_TRUE(temp.System);
  EXPECT_EQ(temp.Chance, "partial");

  File deepTemp = temp;
  deepTemp.Source = "deep";
  deepTemp.System = false;
  deepTemp.Finish();
  EXPECT_FALSE(deepTemp.System);
}

TEST(File, PathAndJSONKeys) {
  File f;
  f.ID = 4;
  f.Name = "a.jpg";
  f.Size = 10;
  f.Source = "deleted";
  f.Chance = "good";
  f.Modified = base::Time::FromUnix(1700000000, 500000000);
  f.Extents = {{0, 10}};
  f.Finish();
  EXPECT_EQ(f.Path(), "a.jpg");
  f.Dir = "Pictures\\2023";
  EXPECT_EQ(f.Path(), "Pictures\\2023\\a.jpg");

  nlohmann::json j = f;
  EXPECT_EQ(j, nlohmann::json::parse(R"({
    "id": 4, "name": "a.jpg", "dir": "Pictures\\2023", "size": 10,
    "modified": "2023-11-14T22:13:20.5Z", "created": "0001-01-01T00:00:00Z",
    "deleted": "0001-01-01T00:00:00Z", "source": "deleted", "chance": "good",
    "kind": "photo", "ext": "jpg", "system": false})"));
  f.Note = "Taken with a camera.";
  EXPECT_EQ(nlohmann::json(f)["note"], "Taken with a camera.");
}

}  // namespace
}  // namespace found
