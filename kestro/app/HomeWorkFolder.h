#pragma once
// The working folder of a start from the desktop menu ("kestro --home"): ~/kestro instead of
// whatever folder the desktop starts the program in.
#include <filesystem>

namespace kestro {

// The switch the desktop entry passes.
inline constexpr const char* kHomeSwitch = "--home";

// ~/kestro.
std::filesystem::path HomeWorkFolder();

// Creates `folder` when missing, puts the start page "kestropb.htm" into it when it has none
// (a page the user changed stays) and makes it the current directory. When the folder cannot
// be made or entered, the program stays in the folder it was started in.
void EnterWorkFolder(const std::filesystem::path& folder);

}  // namespace kestro
