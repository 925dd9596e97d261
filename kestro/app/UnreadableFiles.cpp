/*
 * Turns the database files the store noted as unreadable into one message. TakeUnreadableFilesText
 * builds one paragraph per file, giving the reason for its kind. ReportUnreadableFiles shows that
 * text in a warning box only when it is not empty.
 */
#include "kestro/app/UnreadableFiles.h"

#include <QFile>
#include <QStringList>

#include "kestro/store/ForeignFiles.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

QString TakeUnreadableFilesText() {
    QStringList paragraphs;
    for (const store::UnreadableDbFile& noted : store::TakeUnreadableDbFiles()) {
        const QString file = QFile::decodeName(QByteArray::fromStdString(noted.file.string()));
        QString why;
        switch (noted.kind) {
        case store::DbFileKind::Jet:
            why = QStringLiteral(
                "Windows 版で作られた Jet (Access) のデータベースで、"
                "このプログラムのデータベース (SQLite) ではありません。");
            break;
        case store::DbFileKind::Unreadable:
            why = QStringLiteral("ファイルを読むことができません。");
            break;
        // Every kind other than Jet and Unreadable gets the not-SQLite reason.
        default:
            why = QStringLiteral("SQLite のデータベースではありません。");
            break;
        }
        paragraphs.push_back(QStringLiteral("%1 を読み込めません。\n%2\n"
                                            "このファイルは書き換えも削除もしません。"
                                            "別の場所へ移すと、次に使うときに新しく作られます。")
                                 .arg(file, why));
    }
    // Paragraphs are separated by a blank line; with no noted files the text is empty, and
    // ReportUnreadableFiles shows nothing.
    return paragraphs.join(QStringLiteral("\n\n"));
}

void ReportUnreadableFiles(QWidget* parent) {
    const QString text = TakeUnreadableFilesText();
    if (!text.isEmpty()) ShowMessage(parent, text);
}

}  // namespace kestro
