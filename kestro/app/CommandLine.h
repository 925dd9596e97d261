#pragma once
// kestro's command line: "--home" (the desktop entry's start, see HomeWorkFolder.h), and
// "--help" and "--version", answered before anything starts. Any other argument is ignored.
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro {

// The program's version: the file and product version of its version resource.
inline constexpr const char* kVersion = "1.0.0.1";

// The text "--help" or "--version" asks for, or nothing when the program is to start. `args` as
// main() got them, the program's name first.
std::optional<QString> CommandLineAnswer(const QStringList& args);

}  // namespace kestro
