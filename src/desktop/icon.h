// The program's icon (scalable, the same file as the one installed in the
// icon theme), kept inside the executable for the window.
#pragma once

#include <string_view>

namespace desktop {

std::string_view IconSVG();

}  // namespace desktop
