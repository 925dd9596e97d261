#pragma once
// Settings of the main window kept in kestro.ini, section "KESTRO".
#include <filesystem>
#include <string>

#include "textcodec/Utf8.h"

namespace kestro {

// The address "ﾎｰﾑ" shows (key "HOME"); its path is "/bellcove/".
std::string HomeAddress(const std::filesystem::path& iniPath);

// The news server host the registration dialog offers (key "SERVER"), "localhost" by default.
std::string DefaultNewsServer(const std::filesystem::path& iniPath);

// Whether encoded words and text bodies in UTF-8 are decoded: on unless key "UTF8" of section
// "TEXT" is "0".
textcodec::Utf8Decoding Utf8Decoding(const std::filesystem::path& iniPath);

// Where the main window was left, kept in section "WINDOW": its place and size ("X", "Y",
// "WIDTH", "HEIGHT", "MAXIMIZED" 0 or 1), how far the two splitters were moved from their places
// on the template ("SPLITX": the group tree's column wider by so many pixels, "SPLITY": the header
// tree taller), and the HTML view's zoom in percent ("ZOOM"). An absent section is the window as
// it first opens (bStored false, no offsets, zoom 100).
struct WindowPlacement {
    bool bStored = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool bMaximized = false;
    int splitX = 0, splitY = 0;
    int zoom = 100;

    bool operator==(const WindowPlacement&) const = default;
};
WindowPlacement ReadWindowPlacement(const std::filesystem::path& iniPath);
bool WriteWindowPlacement(const std::filesystem::path& iniPath, const WindowPlacement& placement);

}  // namespace kestro
