#include "talux/TaluxDoc.h"

#include <QFile>
#include <QFileInfo>

namespace {
const char* const kUntitled = "無題";
}

void CTaluxDoc::OnNewDocument() {
    m_strPathName.clear();
    m_strTitle = QString::fromUtf8(kUntitled);
}

bool CTaluxDoc::OnOpenDocument(const QString& strPath) {
    QFile file(strPath);
    QFileInfo info(strPath);
    // Only a regular file: opening a named pipe would wait for a writer.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return false;
    m_strPathName = info.absoluteFilePath();
    m_strTitle = info.fileName();
    return true;
}
