/*
 * Holds the table of subcommands with their flags, help texts and run functions, and routes a
 * command line to one of them. Main looks at argv[1]: a help word prints the overview, and a
 * command name hands the rest of argv to Parse. Parse turns those arguments into Args, a help
 * request or the first error. Only a clean parse reaches the command's run function. UsageError
 * and TargetError print to standard error and return 2; when nothing matches, Main returns nothing
 * so the caller can start the window.
 */
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "cli/command.h"

namespace cli {

namespace {

// The filter words of the results page, shared by list and recover.
#define VM_FILTER_FLAGS                                                                      \
  Flag{"--view", true}, Flag{"--good"}, Flag{"--system"}, Flag{"--search", true},           \
      Flag{"--folder", true}, Flag{"--size", true}, Flag{"--age", true}

// The help macros are bare string pieces, so adjacent literals join them into one help text at
// compile time.
#define VM_FILTER_HELP                                                                       \
  "  --view V       only one part of the results: all, deleted, recycle, restore,\n"         \
  "                 partition, deep, or a kind (photo, document, video, audio,\n"            \
  "                 archive, program, other)\n"                                              \
  "  --good         only files with a good (or unknown) chance\n"                            \
  "  --system       include system files (left out otherwise)\n"                             \
  "  --search TEXT  only files whose name contains TEXT (any case)\n"                        \
  "  --folder PATH  only files directly in this folder (\\ or / between parts)\n"           \
  "  --size s|m|l   under 1 MiB, 1 MiB up to 100 MiB, or 100 MiB and more\n"                \
  "  --age 1d|7d|30d|1y|old\n"                                                               \
  "                 changed within a day, 7 days, 30 days, a year, or before a year ago\n"

#define VM_SOURCE_HELP                                                                       \
  "SOURCE is a drive id as \"velmarine-recovery drives\" prints it, or the path of a\n"       \
  "disk or volume image file (read only, never written).\n"

#define VM_EXIT_HELP                                                                         \
  "Exit codes: 0 every chosen file recovered intact, 1 some files damaged or\n"              \
  "failed, 2 bad usage, 3 the source could not be read, 130 stopped by Ctrl-C.\n"

// Each command's flags come from its own array, and list and recover take the filter flags from
// one macro so both accept the same set.
constexpr Flag kDrivesFlags[] = {{"--json"}};
constexpr Flag kListFlags[] = {{"--deep"}, {"--json"}, VM_FILTER_FLAGS};
constexpr Flag kRecoverFlags[] = {{"--to", true}, {"--deep"}, {"--keep-folders"}, VM_FILTER_FLAGS};

// The table's order is the order the overview prints. Positional counts are 0, 1, 1 and 2; image
// passes an empty flag span, so any option other than help is an unknown option.
constexpr Command kCommands[] = {
    {"drives", "list the drives with their sizes, file systems and health",
     "usage: velmarine-recovery drives [--json]\n"
     "\n"
     "Lists the drives of this computer, one a line: id, kind, size in bytes, size,\n"
     "file system, label, model and health, separated by tabs after a header line.\n"
     "\n"
     "  --json         one JSON object a line, as the page's drive list has them\n",
     kDrivesFlags, 0, RunDrives},
    {"list", "scan a drive or an image and list the files found",
     "usage: velmarine-recovery list SOURCE [--deep] [--json] [filters]\n"
     "\n"
     "Scans SOURCE and prints the files found: tab-separated with a header line\n"
     "(unknown times are empty), or one JSON object a line with the same fields as\n"
     "the page's file list. A progress bar goes to standard error on a terminal.\n"
     "Ctrl-C stops the scan and lists what was found so far.\n"
     "\n" VM_SOURCE_HELP
     "\n"
     "  --deep         also search the free space for files by their content\n"
     "  --json         JSON lines instead of tab-separated lines\n" VM_FILTER_HELP
     "\n"
     "Exit codes: 0 the scan ended, 2 bad usage, 3 the source could not be read,\n"
     "130 stopped by Ctrl-C.\n",
     kListFlags, 1, RunList},
    {"recover", "scan, filter and recover files into a folder with reports",
     "usage: velmarine-recovery recover SOURCE --to DIR [--deep] [--keep-folders]\n"
     "                              [filters]\n"
     "\n"
     "Scans SOURCE, chooses the files that pass the filters (as the page's filter\n"
     "words do) and recovers them into DIR, which must be on another drive. DIR\n"
     "gets \"Velmarine Recovery report.txt\", \".xml\" (DFXML) and \".csv\" with the\n"
     "SHA-256 of every written file. Ctrl-C stops the scan or the recovery; the\n"
     "files recovered so far and the reports stay.\n"
     "\n" VM_SOURCE_HELP
     "\n"
     "  --to DIR       the folder to recover into (made when missing)\n"
     "  --deep         also search the free space for files by their content\n"
     "  --keep-folders recreate each file's folders below DIR\n" VM_FILTER_HELP
     "\n" VM_EXIT_HELP,
     kRecoverFlags, 1, RunRecover},
    {"image", "copy a failing drive into an image file first, with a map of its bad areas",
     "usage: velmarine-recovery image SOURCE DEST\n"
     "\n"
     "Copies SOURCE, a drive or a disk image file, into the image file DEST on\n"
     "another drive, gently: the readable areas first, then the areas around read\n"
     "errors, then single sectors. Unreadable sectors stay zeros. DEST.map keeps\n"
     "which areas were copied, in GNU ddrescue's mapfile format; running the same\n"
     "command again continues a stopped copy. SOURCE is a drive id as\n"
     "\"velmarine-recovery drives\" prints it, a device path, or an image file; it\n"
     "is only read. A progress bar goes to standard error on a terminal.\n"
     "\n"
     "Exit codes: 0 every byte was read, 1 some stayed unreadable or the copy could\n"
     "not go on, 2 bad usage or a target that cannot be used, 3 the source could\n"
     "not be read, 130 stopped by Ctrl-C.\n",
     {}, 2, RunImage},
};

// The name is padded to 9 columns, and "%.*s" with an explicit length is needed because
// string_view data is not null-terminated.
void printOverview(std::FILE* to) {
  std::fprintf(to,
               "usage: velmarine-recovery [--image DISK.img ...]   start the window\n"
               "       velmarine-recovery COMMAND [--help | ARGS]\n\nCommands:\n");
  for (const Command& c : kCommands)
    std::fprintf(to, "  %-9.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.summary.size()),
                 c.summary.data());
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

// The usage line is the first line of the command's help text; an unknown command name leaves it
// empty.
int UsageError(std::string_view command, const std::string& message) {
  std::string_view usage;
  for (const Command& c : kCommands)
    if (c.name == command) usage = c.help.substr(0, c.help.find('\n'));
  std::cerr << "velmarine-recovery " << command << ": " << message << "\n"
            << usage << "\n(see velmarine-recovery " << command << " --help)" << std::endl;
  return kUsage;
}

int TargetError(std::string_view command, const std::string& error, const std::string& hint) {
  // The hint gets its own line only when it is non-empty.
  std::cerr << "velmarine-recovery " << command << ": " << error << (hint.empty() ? "" : "\n" + hint) << std::endl;
  return kUsage;
}

// Walks argv once, from left to right.
Parsed Parse(const Command& c, std::span<char* const> argv) {
  Parsed p;
  bool onlyPositional = false;
  for (size_t i = 0; i < argv.size(); i++) {
    std::string a = argv[i];
    // A lone "-" counts as a positional argument, and after "--" every argument does, even ones
    // that start with a dash.
    if (onlyPositional || a == "-" || !a.starts_with("-")) {
      p.args.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    // Help returns at once, even after an earlier error, and the remaining arguments are never
    // read.
    if (a == "--help" || a == "-h") {
      p.help = true;
      return p;
    }
    // Splits at the first '=': "--to=a=b" gives the name "--to" and the value "a=b".
    std::string name = a, value;
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    const Flag* f = nullptr;
    for (const Flag& cand : c.flags)
      if (cand.name == name) f = &cand;
    // Only the first error is kept; the loop goes on, so the positional count still gets checked.
    if (!f) {
      if (p.error.empty()) p.error = "unknown option " + name;
      continue;
    }
    // A value flag without '=' takes the next argument as it is, so "--to --deep" sets --to to
    // "--deep".
    if (f->value && eq == std::string::npos) {
      if (i + 1 >= argv.size()) {
        if (p.error.empty()) p.error = name + " needs a value";
        continue;
      }
      value = argv[++i];
    } else if (!f->value && eq != std::string::npos) {
      if (p.error.empty()) p.error = name + " takes no value";
      continue;
    }
    // A repeated flag keeps its last value.
    p.args.flags[name] = value;
  }
  // The count is checked only when no flag error came first. With too few arguments, none gives
  // "SOURCE is missing" and one gives "DEST is missing"; with too many, "list a b" gives
  // "unexpected argument b".
  if (p.error.empty() && p.args.positional.size() != c.positional) {
    if (p.args.positional.size() < c.positional)
      p.error = p.args.positional.empty() ? "SOURCE is missing" : "DEST is missing";
    else
      p.error = "unexpected argument " + p.args.positional[c.positional];
  }
  return p;
}

std::optional<int> Main(int argc, char** argv) {
  // With no argv[1] there is no subcommand, so the window starts.
  if (argc < 2) return std::nullopt;
  std::string_view first = argv[1];
  if (first == "help" || first == "--help" || first == "-h") {
    printOverview(stdout);
    return kOK;
  }
  for (const Command& c : kCommands) {
    if (c.name != first) continue;
    // The span skips the program name and the command name.
    Parsed p = Parse(c, std::span<char* const>(argv + 2, size_t(argc - 2)));
    if (p.help) {
      std::cout << c.help << std::flush;
      return kOK;
    }
    if (!p.error.empty()) return UsageError(c.name, p.error);
    return c.run(p.args);
  }
  // An argv[1] that is no command name also starts the window, where it is read as the window's
  // own arguments.
  return std::nullopt;
}

}  // namespace cli
