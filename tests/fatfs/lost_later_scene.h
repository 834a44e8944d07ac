// The volumes of the later-folder-cluster and overlapping-run tests, shared
// by their maker (lost_later_prepare.cc) and the tests.
#pragma once

#include <string>

#include "real_volume_scene.h"

namespace fatfs_later {

using fatfs_real::Case;
using fatfs_real::kCases;

// Two volumes per kind. "slot": the deleted folders' entries in the root
// are taken by new empty files, their clusters stay free. "cluster": new
// folders take the deleted folders' entries and first clusters.
inline const char* const kForms[] = {"slot", "cluster"};
inline std::string SetName(const std::string& kind, const std::string& form) {
  return "fat-later-" + kind + "-" + form;
}
constexpr const char* kImage = "volume.img";
// One line per deleted file whose bytes still lie where they were written
// when the volume was finished (the path as in entries.tsv).
constexpr const char* kSurvivors = "survivors.txt";

}  // namespace fatfs_later
