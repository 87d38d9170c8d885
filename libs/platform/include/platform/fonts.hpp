#pragma once
// The font files installed on the machine.

#include <filesystem>
#include <vector>

namespace quorvane::platform {

// The font files fontconfig knows (the system and user font folders and
// their subfolders), each once, in fontconfig's order. Empty when fontconfig
// cannot be initialised. Blocks while fontconfig scans.
std::vector<std::filesystem::path> installed_font_files();

}  // namespace quorvane::platform
