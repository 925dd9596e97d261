/*
 * Runs one search press: it returns early when the window is closing, the host is busy or the text
 * is empty, then holds the busy and stop scopes for the whole run. It converts the typed text to
 * Shift-JIS and gives the request, with the current group's files, to CHeaderSearch. CHeaderSearch
 * walks the header pane's index lines through CHostSearchView, starting after the current line. A
 * hit moves the current line and selects the article. A stop is told on the status line. Reaching
 * the end resets the current line and shows a message.
 */
#include "kestro/app/HeaderSearchHandler.h"

#include "kestro/app/HeaderPane.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderSearch.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

namespace {

// "最後まで検索しました"
constexpr const char kSearchedToTheEnd[] =
    "\x8d\xc5\x8c\xe3\x82\xdc\x82\xc5\x8c\x9f\x8d\xf5\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

// Adapts the host to IHeaderSearchView: the index count and lines are read live from the header
// pane, and the event pump's return value is passed on unchanged.
class CHostSearchView : public IHeaderSearchView {
public:
    explicit CHostSearchView(IHandlerHost& host) : m_host(host) {}
    int GetIndexCount() override { return m_host.Headers().IndexCount(); }
    std::string GetIndexLine(int i) override { return m_host.Headers().IndexLine(i); }
    bool PumpMessages() override { return m_host.PumpEvents(); }

private:
    IHandlerHost& m_host;
};

}  // namespace

bool CHeaderSearchHandler::OnSearch(const QString& typed, bool bHeader, bool bBody) {
    if (m_host.IsClosing() || m_host.IsBusy() || typed.isEmpty()) return false;
    const CBusyScope busy(m_host);
    const CStopScope stoppable(m_host);
    HeaderSearchRequest request;
    bool lossless = true;
    request.strText = ToSjis(typed, &lossless);
    // No article holds a character Shift-JIS cannot hold (it would be searched as "?").
    if (!lossless) request.strText.clear();
    request.bHeader = bHeader;
    request.bBody = bBody;
    request.files = m_host.CurrentGroupFiles();

    m_host.DisableCommandButtons();
    CHostSearchView view(m_host);
    CHeaderSearch search(view);
    CHeaderPane& headers = m_host.Headers();
    // The walk starts after the current index line. After an end-of-search reset to -1 it starts
    // at 0, the top of the index.
    const HeaderSearchResult found = search.Run(request, headers.CurrentIndexLine() + 1);
    // The search pumps events, so the window may have begun closing meanwhile; the pane is then
    // left untouched.
    if (m_host.IsClosing()) return false;
    if (found.outcome == HeaderSearchResult::Found) {
        headers.SetCurrentIndexLine(found.nLine);
        headers.SelectHandle(found.nHandle);
        return true;
    }
    if (found.outcome == HeaderSearchResult::Stopped) {
        m_host.ShowStatusText(QStringLiteral("検索を中止しました"));
    } else {
        headers.SetCurrentIndexLine(-1);
        m_host.ShowMessageBox(FromSjis(kSearchedToTheEnd));
    }
    return false;
}

}  // namespace kestro
