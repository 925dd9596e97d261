#pragma once
// Saving an attachment of a cached article into the file the user chose. Its own name only ever
// offers a name: it never makes a path.
#include <filesystem>
#include <string>
#include <string_view>

// The name an attachment is offered under, from the name its header gives (Shift-JIS): the last
// component (after the last "/" or "\"), without control characters, without blanks around it
// and without leading dots (never a hidden file such as ".bashrc"); empty when nothing usable is
// left ("." and ".." included).
std::string SafeAttachmentName(std::string_view name);

// Writes the body of part number (as the part list numbers it) of the cached article into
// target, created or emptied, decoded from its transfer encoding: base64, uuencode,
// quoted-printable (the cache decoded its lines already: soft line breaks are joined, other line
// breaks are CR LF), or as it stands (lines joined by CR LF). False, and no file left behind,
// when the article does not open, holds no such part, or target cannot be written.
bool SaveAttachment(const std::filesystem::path& article, int number,
                    const std::filesystem::path& target);
