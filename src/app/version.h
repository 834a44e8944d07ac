#pragma once

namespace app {

// The program version shown by the page and written to the log.
inline constexpr const char kVersion[] = "1.0.3";
inline constexpr const char kTitle[] = "Velmarine File Recovery";

}  // namespace app
