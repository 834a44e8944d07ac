// Folders deleted after they outgrew their first cluster, whose root entry
// or first cluster was then reused, and files written around each other
// (lost_later_prepare.cc): what survives comes back once, and nothing whose
// bytes are wrong is called good. Checked against what was written and
// against The Sleuth Kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "fixtures/prepared.h"
#include "lost_later_scene.h"
#include "scan_helpers.h"

namespace {

using fatfs_test::Bytes;
using namespace fatfs_later;

struct Param {
  Case c;
  std::string form;
};

std::vector<Param> Params() {
  std::vector<Param> out;
  for (const Case& c : kCases)
    for (std::string form : kForms) out.push_back({c, form});
  return out;
}

// The written file's name as a deleted entry may give it back: a short name
// lost its first letter; a long name whose first parts were lost with a
// cluster comes back as its short alias, which keeps the extension.
bool SameName(const std::string& found, const std::string& written) {
  if (found.find('~') != std::string::npos) {
    std::string a = found.substr(found.rfind('.') + 1), b = written.substr(written.rfind('.') + 1);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
  }
  if (found.size() != written.size() || found.empty()) return false;
  if (found[0] != '_' && std::tolower(found[0]) != std::tolower(written[0])) return false;
  for (size_t i = 1; i < found.size(); i++)
    if (std::tolower(uint8_t(found[i])) != std::tolower(uint8_t(written[i]))) return false;
  return true;
}

class LaterClusters : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    set_ = &fixtures::Prepared(SetName(GetParam().c.kind, GetParam().form));
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
    image_ = set_->file(kImage);
    std::ifstream in(set_->file(kSurvivors));
    for (std::string line; std::getline(in, line);) survivors_.insert(line);
  }
  const fixtures::PreparedSet* set_ = nullptr;
  std::string image_;
  std::set<std::string> survivors_;
};

TEST_P(LaterClusters, EverySurvivorComesBackOnceAndNoWrongBytesAreGood) {
  auto s = fatfs_test::ScanImage(image_);
  ASSERT_TRUE(s.status) << s.status.error().text();
  std::map<std::vector<uint8_t>, std::vector<const found::File*>> byBytes;
  std::set<std::string> paths;
  for (const auto& f : s.files) {
    EXPECT_TRUE(paths.insert(f.Path()).second) << "listed twice: " << f.Path();
    byBytes[Bytes(*s.dev, f)].push_back(&f);
  }
  // Most of the folders' files survive; of the three written around each
  // other, the one in the middle too.
  EXPECT_GT(survivors_.size(), 40u);
  EXPECT_TRUE(survivors_.count("second.dat"));
  int back = 0;
  for (const std::string& path : survivors_) {
    const fixtures::Entry* e = set_->find(path);
    ASSERT_NE(e, nullptr) << path;
    std::string name = path.substr(path.rfind('\\') + 1);
    auto it = byBytes.find(e->data);
    if (it == byBytes.end()) {
      ADD_FAILURE() << "not back: " << path;
      continue;
    }
    back++;
    EXPECT_EQ(it->second.size(), 1u) << "the same file listed twice: " << path;
    EXPECT_TRUE(SameName(it->second[0]->Name.str(), name)) << it->second[0]->Path() << " for " << path;
  }
  std::printf("[ %s %s ] %d of %zu surviving deleted files back byte-identical\n", GetParam().c.kind.c_str(),
              GetParam().form.c_str(), back, survivors_.size());

  // A file called good holds what was written under its name.
  for (const auto& f : s.files) {
    if (f.Chance != found::Chance::Good || f.Size == 0) continue;
    bool right = false;
    for (const auto& [key, e] : set_->entries)
      if (!e.dir && SameName(f.Name.str(), key.substr(key.rfind('\\') + 1)))
        right = right || Bytes(*s.dev, f) == e.data;
    EXPECT_TRUE(right) << f.Path() << " is rated good with wrong bytes";
  }
}

// Every deleted file The Sleuth Kit reads as it was written (orphans
// included) comes back with those bytes.
TEST_P(LaterClusters, EveryFileTheSleuthKitRecoversComesBack) {
  if (GetParam().c.kind == "exFAT") GTEST_SKIP() << "fls does not read exFAT orphans";
  auto s = fatfs_test::ScanImage(image_);
  ASSERT_TRUE(s.status);
  std::set<std::vector<uint8_t>> ours;
  for (const auto& f : s.files) ours.insert(Bytes(*s.dev, f));
  auto tsk = fatfs_test::TskRecovers(image_, *set_);
  for (const auto& [path, bytes] : tsk) EXPECT_TRUE(ours.count(bytes)) << path;
  EXPECT_GT(tsk.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, LaterClusters, ::testing::ValuesIn(Params()), [](const auto& info) {
  return info.param.c.kind + "_" + info.param.form;
});

}  // namespace
