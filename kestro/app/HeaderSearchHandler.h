#pragma once
// The "検索" button, and Enter in the search field: the next article of the header index that
// holds the search text, found by CHeaderSearch and selected in the header tree, which shows it;
// "最後まで検索しました" after the last, and the walk from the top again at the next press.
#include <QString>

#include "kestro/app/HandlerHost.h"

namespace kestro {

class CHeaderSearchHandler {
public:
    explicit CHeaderSearchHandler(IHandlerHost& host) : m_host(host) {}

    // "検索" for typed in the header lines (bHeader) and the bodies (bBody) of the cached
    // articles, the subjects always; true when an article was found and selected. Nothing for
    // an empty text, while the window closes or while another operation runs.
    bool OnSearch(const QString& typed, bool bHeader, bool bBody);

private:
    IHandlerHost& m_host;
};

}  // namespace kestro
