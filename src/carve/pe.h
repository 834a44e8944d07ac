// Windows programs (PE executables): the headers, the true file length
// (sections, Authenticode certificate table, NSIS or Inno Setup data
// appended after the sections) and the version resource's texts. Used by the
// carver and by the program preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "carve/bytes.h"

namespace carve {

struct Program {
  int64_t Size = 0;       // the file length the headers imply
  bool Signed = false;    // a well-formed certificate table is present
  std::string Installer = {};  // "NSIS", "Inno Setup" or empty
  int Bits = 0;           // 32 or 64
  bool DLL = false;
  int Subsystem = 0;      // 2 Windows GUI, 3 Windows console, ...
  std::string Product = {};      // ProductName
  std::string Version = {};      // ProductVersion
  std::string Company = {};      // CompanyName
  std::string Description = {};  // FileDescription
  std::string Original = {};     // OriginalFilename
};

// Reads a program through at (offsets from the file's first byte). Empty
// when the headers do not hold together.
std::optional<Program> ParsePE(const AtFn& at);

// A file name built from the version resource ("Example Tool 2.1.0.5.exe"),
// or empty when it has nothing usable.
std::string Name(const Program& p);
// A one-line note: "Program: <description>, <company>. Digitally signed: ..."
std::string Summary(const Program& p);

}  // namespace carve
