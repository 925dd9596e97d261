/*
 * Shows one file in an HTML view that fills the dialog and follows its size. The file is removed
 * when the dialog is destroyed, so a caller can hand over a temporary file and forget it.
 */
#include "kestro/compose/dialogs/CHtmlPreviewDlg.h"

#include <system_error>

#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "platform/Paths.h"

using namespace kestro;

CHtmlPreviewDlg::CHtmlPreviewDlg(std::string path, QWidget* parent)
    : QDialog(parent), m_strPath(std::move(path)) {
    SetUpTemplateDialog(this, QStringLiteral("ＨＴＭＬプレビュー"), 10);
    const DialogUnits du(font());
    resize(du.Size(321, 214));
    // The view is made only at first show; until then it is null, which resizeEvent checks.
    AtFirstShow(this, [this] { OnInitDialog(); });
}

CHtmlPreviewDlg::~CHtmlPreviewDlg() {
    // The view goes before its file is removed. An empty path removes nothing.
    delete m_pHtmlView;
    m_pHtmlView = nullptr;
    if (!m_strPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_strPath, ec);
    }
}

void CHtmlPreviewDlg::OnInitDialog() {
    m_pHtmlView = new CHtmlViewCtl(this);
    m_pHtmlView->setObjectName(QStringLiteral("ctl2"));
    m_pHtmlView->setWindowTitle(QStringLiteral("HTML2"));
    m_pHtmlView->setGeometry(rect());
    m_pHtmlView->show();
    // The previews are written into the private temporary folder.
    CHtmlViewCtl::AllowFolder(platform::TempFolder());
    m_pHtmlView->NavigatePath(m_strPath);
}

void CHtmlPreviewDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Resizes that come before the first show find no view yet.
    if (m_pHtmlView) m_pHtmlView->setGeometry(rect());
}
