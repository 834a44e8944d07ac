// The command line's own surface: help, bad usage and an unknown source, each
// with its exit code, and the pieces of its output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/progress.h"
#include "cli/tsv.h"
#include "fixtures/fat_image.h"

namespace cli {
namespace {

using ::testing::HasSubstr;

fixtures::RunResult Exe(const std::string& args) { return fixtures::Run(std::string(VM_RECOVERY_EXE) + " " + args); }

TEST(Usage, ExitCodesAndMessages) {
  fixtures::TempDir tmp;
  std::string img = tmp / "blank.img";
  fixtures::WriteFile(img, std::vector<uint8_t>(1 << 20, 0));
  std::string fifo = tmp / "fifo", file = tmp / "file";
  ASSERT_EQ(fixtures::Run("mkfifo " + fifo).code, 0);
  fixtures::WriteFile(file, {1});
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"help", 0, "  recover   scan, filter and recover"},
      {"list --help", 0, "usage: velmarine-recovery list SOURCE"},
      {"recover -h", 0, "Exit codes: 0 every chosen file recovered intact"},
      {"drives --help", 0, "usage: velmarine-recovery drives"},
      {"list", 2, "list: SOURCE is missing"},
      {"list " + img + " --bogus", 2, "unknown option --bogus"},
      {"list " + img + " extra", 2, "unexpected argument extra"},
      {"list " + img + " --size huge", 2, "--size must be s, m or l"},
      {"list " + img + " --age 2d", 2, "--age must be"},
      {"list " + img + " --view pictures", 2, "--view must be one of"},
      {"list " + img + " --deep=yes", 2, "--deep takes no value"},
      {"recover " + img, 2, "--to DIR is missing"},
      {"recover " + img + " --to", 2, "--to needs a value"},
      {"list " + tmp / "missing.img", 3, "is neither an image file nor a drive id"},
      {"recover no-such-drive --to " + tmp / "out", 3, "no-such-drive is neither"},
      // A pipe is no source: refused at once, never waited on.
      {"list " + fifo, 3, "is neither a drive nor a disk image file"},
      {"recover " + fifo + " --to " + tmp / "out", 3, "is neither a drive nor a disk image file"},
      {"image " + fifo + " " + tmp / "copy.img", 3, "is neither a drive nor a disk image file"},
      // A target that cannot work is bad usage, told before the source is read.
      {"recover " + img + " --to " + file, 2, "This is a file, not a folder."},
      {"recover " + img + " --to " + fifo, 2, "This is a file, not a folder."},
      {"recover " + img + " --to " + file + "/below", 2, "Part of this path is a file, not a folder."},
      {"recover " + img + " --to " + tmp / std::string(5000, 'n'), 2, "A folder name in this path is too long."},
      {"recover " + img + " --to /proc/self", 2, "This folder cannot be written to."},
      {"image " + img + " " + fifo, 2, "This is not a regular file."},
      {"image " + img + " " + file + "/copy.img", 2, "Part of this path is a file, not a folder."},
  };
  for (const Case& c : cases) {
    fixtures::RunResult r = Exe(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.says)) << c.args;
  }
}

TEST(Usage, ABlankImageListsNothingAndRecoversNothing) {
  fixtures::TempDir tmp;
  std::string img = tmp / "blank.img";
  fixtures::WriteFile(img, std::vector<uint8_t>(1 << 20, 0));
  fixtures::RunResult list = Exe("list " + img);
  EXPECT_EQ(list.code, 0) << list.out;
  // Standard output and standard error together: the header line, and what was scanned.
  EXPECT_THAT(list.out, HasSubstr("id\tname\tdir\tsize\tmodified\tcreated\tdeleted\tsource\tchance\tkind\text\tsystem\tnote\tstatus\n"));
  EXPECT_THAT(list.out, HasSubstr("Scanned: no partition with a known file system was found.\n"));
  fixtures::RunResult rec = Exe("recover " + img + " --to " + tmp / "out");
  EXPECT_EQ(rec.code, 0) << rec.out;
  EXPECT_THAT(rec.out, HasSubstr("nothing was recovered"));
}

TEST(Usage, TheDrivesOfThisMachineOneALine) {
  fixtures::RunResult r = Exe("drives");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "id\tkind\tbytes\tsize\tfs\tlabel\tmodel\thealth");
  fixtures::RunResult j = Exe("drives --json");
  ASSERT_EQ(j.code, 0) << j.out;
  // One drive a line in both forms.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') - 1, std::count(j.out.begin(), j.out.end(), '\n'));
}

TEST(Output, FieldsAndTheBar) {
  EXPECT_EQ(TsvField("a\tb\nc"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  EXPECT_EQ(TsvField(std::string("bad\xff")), "bad\xEF\xBF\xBD");
  EXPECT_EQ(TsvField("0001-01-01T00:00:00Z"), "");
  EXPECT_EQ(TsvField(nlohmann::json(12345)), "12345");
  EXPECT_EQ(TsvField(nlohmann::json(false)), "false");
  EXPECT_EQ(BarLine("Scanning", 50, 200, "deep", 80), "Scanning [######------------------]  25%  deep");
  EXPECT_EQ(BarLine("Scanning", 3, 0, "quick  10 files", 80), "Scanning  quick  10 files");
  EXPECT_EQ(BarLine("Recovering", 10, 10, "1/1 files  \xc3\xa9t\xc3\xa9.jpg", 20), "Recovering [#######");
  EXPECT_EQ(SizeText(15600000000), "16 GB");
  EXPECT_EQ(SizeText(1500000), "1.5 MB");
  EXPECT_EQ(SizeText(999), "999 bytes");
}

}  // namespace
}  // namespace cli
