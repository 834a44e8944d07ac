// The table of subcommands and what each accepts. Adding a subcommand is one
// entry in the table (commands.cc) and one run function in a file of its own.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Flag {
  std::string_view name;  // "--deep"
  bool value = false;     // takes a value ("--to DIR" or "--to=DIR")
};

// The arguments of one run, checked against the command's flags.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> flags;  // "--to" -> "DIR"; "" for a switch

  bool Has(std::string_view name) const { return flags.find(name) != flags.end(); }
  std::string Get(std::string_view name) const {
    auto it = flags.find(name);
    return it == flags.end() ? "" : it->second;
  }
};

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for the program's own help
  std::string_view help;     // the whole text of "NAME --help"
  std::span<const Flag> flags;
  size_t positional;         // how many positional arguments it takes
  int (*run)(const Args& args);
};

// Every subcommand, in the order the help lists them.
std::span<const Command> Commands();

// Reads argv (after the subcommand's name) against the command: "--help" or
// "-h" anywhere sets help; otherwise an unknown flag, a missing value or the
// wrong number of positional arguments is an error text.
struct Parsed {
  Args args;
  bool help = false;
  std::string error;
};
Parsed Parse(const Command& c, std::span<char* const> argv);

// Prints the error and the command's usage line to standard error and
// returns the exit code of bad usage.
int UsageError(std::string_view command, const std::string& message);
// Prints why a target cannot be used (its hint on a line of its own) and
// returns the exit code of bad usage.
int TargetError(std::string_view command, const std::string& error, const std::string& hint);

// The run functions, one file each.
int RunDrives(const Args& args);
int RunList(const Args& args);
int RunRecover(const Args& args);
int RunImage(const Args& args);

}  // namespace cli
