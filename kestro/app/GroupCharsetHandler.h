#pragma once
// "文字コード" in the group tree's menu: the charset the current group's articles are read in where
// they carry none, or one their bytes cannot be in — "自動" (the guess from the bytes),
// "ISO-2022-JP", "Shift_JIS", "EUC-JP" or "UTF-8". Kept in the group's header.ini
// (store::WriteGroupCharset); the header update and the article cache read it from there, so it
// applies from the next "更新" and to every article fetched for display after the change
// (articles already in the cache keep the text they were cached with).
#include <QString>

#include "kestro/app/HandlerHost.h"
#include "textcodec/CharsetGuess.h"

class QMenu;
class QWidget;

namespace kestro {

class CGroupCharsetHandler {
public:
    explicit CGroupCharsetHandler(IHandlerHost& host) : m_host(host) {}

    // The submenu "文字コード", one checkable item per choice, the group's own checked; disabled
    // without a current group or while a long operation runs. Owned by parent.
    QMenu* MakeMenu(QWidget* parent);
    // The current group's setting (None: "自動").
    textcodec::JapaneseCharset Charset() const;
    // Keeps the choice for the current group; a message when header.ini cannot be written.
    void OnCharset(textcodec::JapaneseCharset charset);

    // The menu item's text for a choice ("自動" for None).
    static QString ItemText(textcodec::JapaneseCharset charset);

private:
    IHandlerHost& m_host;
};

}  // namespace kestro
