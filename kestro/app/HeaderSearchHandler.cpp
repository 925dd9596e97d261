// The "検索" button, and Enter in the search field: the next article of the header index that
// holds the search text, found by CHeaderSearch and selected in the header tree, which shows it.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kestro/app/CKestroDlg.h"
#include "kestro/store/HeaderSearch.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

namespace {

// "最後まで検索しました"
constexpr const char kSearchedToTheEnd[] =
    "\x8d\xc5\x8c\xe3\x82\xdc\x82\xc5\x8c\x9f\x8d\xf5\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

class CDialogSearchView : public IHeaderSearchView {
public:
    explicit CDialogSearchView(CKestroDlg& dlg) : m_dlg(dlg) {}
    int GetIndexCount() override { return m_dlg.Headers().IndexCount(); }
    std::string GetIndexLine(int i) override { return m_dlg.Headers().IndexLine(i); }
    bool PumpMessages() override {
        kestro::PumpMessages();
        return !m_dlg.IsStopping();
    }

private:
    CKestroDlg& m_dlg;
};

// Enter in the search field presses "検索" instead of the window's default button "終了".
class CEnterPressesButton : public QObject {
public:
    explicit CEnterPressesButton(QPushButton* button) : QObject(button), m_button(button) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* m_button;
};

}  // namespace

void CKestroDlg::WireSearch() {
    connect(m_btnSearch, &QPushButton::clicked, this, &CKestroDlg::OnSearch);
    m_edtSearch->installEventFilter(new CEnterPressesButton(m_btnSearch));
}

void CKestroDlg::OnSearch() {
    if (m_bClosing || IsBusy()) return;
    const QString typed = m_edtSearch->text();
    if (typed.isEmpty()) return;
    const CBusyScope busy(*this);
    const CStopScope stoppable(*this);
    HeaderSearchRequest request;
    bool lossless = true;
    request.strText = ToSjis(typed, &lossless);
    // No article holds a character Shift-JIS cannot hold (it would be searched as "?").
    if (!lossless) request.strText.clear();
    request.bHeader = m_chkHeader->isChecked();
    request.bBody = m_chkBody->isChecked();
    request.files = CurrentGroupFiles();

    DisableCommandButtons();
    m_btnSearch->setEnabled(false);
    CDialogSearchView view(*this);
    CHeaderSearch search(view);
    const HeaderSearchResult found = search.Run(request, Headers().CurrentIndexLine() + 1);
    if (m_bClosing) return;
    m_btnSearch->setEnabled(true);
    if (found.outcome == HeaderSearchResult::Found) {
        Headers().SetCurrentIndexLine(found.nLine);
        Headers().SelectHandle(found.nHandle);
        m_btnSearch->setFocus();
    } else if (found.outcome == HeaderSearchResult::Stopped) {
        m_stcStatus->setText(QStringLiteral("検索を中止しました"));
    } else {
        Headers().SetCurrentIndexLine(-1);
        ShowMessage(this, FromSjis(kSearchedToTheEnd));
    }
    UpdateCommandButtons();
}
