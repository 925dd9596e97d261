/*
 * Reads and writes kestro.ini values through the platform profile calls. The home address, default
 * server and UTF-8 switch are single keys. The main window's placement is a set of integers in
 * section WINDOW. Every window number is read through ReadNumber, which falls back on non-numeric
 * text and clamps the rest.
 */
#include "kestro/app/AppSettings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Profile.h"

namespace kestro {

std::string HomeAddress(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString(
        "KESTRO", "HOME", "http://www.bellcove.example/bellcove/", 1024, iniPath);
}

std::string DefaultNewsServer(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString("KESTRO", "SERVER", "localhost", 1024, iniPath);
}

textcodec::Utf8Decoding Utf8Decoding(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString("TEXT", "UTF8", "1", 1024, iniPath) == "0"
               ? textcodec::Utf8Decoding::Off
               : textcodec::Utf8Decoding::On;
}

namespace {

constexpr const char* kWindowSection = "WINDOW";

// A signed number, or fallback when the value is absent or not a number.
int ReadNumber(const std::filesystem::path& iniPath, const char* key, int fallback) {
    const std::string text =
        platform::GetPrivateProfileString(kWindowSection, key, "", 32, iniPath);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text, text with no digits and text with trailing characters all give fallback: "12px"
    // gives fallback, while " -40" reads as -40 because strtol skips leading spaces.
    if (text.empty() || end == text.c_str() || *end) return fallback;
    // Clamping before the cast to int keeps a strtol result that saturated on overflow from
    // wrapping: "99999999999" becomes 100000.
    return int(std::clamp(value, -100000L, 100000L));
}

}  // namespace

WindowPlacement ReadWindowPlacement(const std::filesystem::path& iniPath) {
    WindowPlacement p;
    const int width = ReadNumber(iniPath, "WIDTH", 0);
    const int height = ReadNumber(iniPath, "HEIGHT", 0);
    // Place and size are read only when both sizes are positive. Otherwise bStored stays false and
    // they keep their defaults, but the splitters and zoom are still read.
    if (width > 0 && height > 0) {
        p.bStored = true;
        p.x = ReadNumber(iniPath, "X", 0);
        p.y = ReadNumber(iniPath, "Y", 0);
        p.width = width;
        p.height = height;
        p.bMaximized = ReadNumber(iniPath, "MAXIMIZED", 0) == 1;
    }
    p.splitX = ReadNumber(iniPath, "SPLITX", 0);
    p.splitY = ReadNumber(iniPath, "SPLITY", 0);
    // Zoom is kept within 25..500: 10 reads as 25, and an absent key reads as 100.
    p.zoom = std::clamp(ReadNumber(iniPath, "ZOOM", 100), 25, 500);
    return p;
}

bool WriteWindowPlacement(const std::filesystem::path& iniPath, const WindowPlacement& p) {
    const std::pair<const char*, int> values[] = {{"X", p.x},
                                                  {"Y", p.y},
                                                  {"WIDTH", p.width},
                                                  {"HEIGHT", p.height},
                                                  {"MAXIMIZED", p.bMaximized ? 1 : 0},
                                                  {"SPLITX", p.splitX},
                                                  {"SPLITY", p.splitY},
                                                  {"ZOOM", p.zoom}};
    bool ok = true;
    // Every key is written even after one fails, because the write comes before && and is never
    // short-circuited. ok ends false if any write failed.
    for (const auto& [key, value] : values)
        ok = platform::WritePrivateProfileString(kWindowSection, key, std::to_string(value),
                                                 iniPath) &&
             ok;
    return ok;
}

}  // namespace kestro
