/*
 * Gives the home-based working folder and prepares a folder for use. It creates the folder, copies
 * in the bundled start page only when the folder has none, and changes into the folder, dropping
 * errors instead of throwing.
 */
#include "kestro/app/HomeWorkFolder.h"

#include <QDir>
#include <QFile>

#include <system_error>

namespace kestro {

std::filesystem::path HomeWorkFolder() {
    // QFile::encodeName turns the home path into the local file-name encoding.
    return std::filesystem::path(QFile::encodeName(QDir::homePath()).toStdString()) / "kestro";
}

void EnterWorkFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path page = folder / "kestropb.htm";
    if (!std::filesystem::exists(page, ec)) {
        // The program carries its start page; the copy is the user's to change.
        const QString target = QFile::decodeName(page.c_str());
        // Read permission for others is set only when the copy succeeds.
        if (QFile::copy(QStringLiteral(":/kestro/kestropb.htm"), target))
            QFile::setPermissions(
                target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    std::filesystem::current_path(folder, ec);
}

}  // namespace kestro
