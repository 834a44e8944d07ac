// The volumes of the lost-folder and split-file tests, shared by their maker
// (lost_split_prepare.cc) and the tests.
#pragma once

#include <string>

#include "real_volume_scene.h"

namespace fatfs_split {

using fatfs_real::Case;
using fatfs_real::kCases;

// The prepared set of a kind holds the volume as volume.img.
inline std::string SetName(const std::string& kind) { return "fat-split-" + kind; }
constexpr const char* kImage = "volume.img";
// Two JPEGs made by ImageMagick: the photo spans several clusters and is
// written around live files; the beach lies in the lost folder.
constexpr const char* kPhoto = "Split\\Photo.jpg";
constexpr const char* kBeach = "Trip\\Day1\\Beach.jpg";

}  // namespace fatfs_split
