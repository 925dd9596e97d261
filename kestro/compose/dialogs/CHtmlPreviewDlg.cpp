#include "kestro/compose/dialogs/CHtmlPreviewDlg.h"

#include <system_error>

#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogUnits.h"
#include "platform/Paths.h"

using namespace kestro;

CHtmlPreviewDlg::CHtmlPreviewDlg(std::string path, QWidget* parent)
    : QDialog(parent), m_strPath(std::move(path)) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(TemplateFont(10));
    setWindowTitle(QStringLiteral("ＨＴＭＬプレビュー"));
    const DialogUnits du(font());
    resize(du.Size(321, 214));
}

CHtmlPreviewDlg::~CHtmlPreviewDlg() {
    delete m_pHtmlView;
    m_pHtmlView = nullptr;
    if (!m_strPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_strPath, ec);
    }
}

void CHtmlPreviewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_pHtmlView) OnInitDialog();
}

void CHtmlPreviewDlg::OnInitDialog() {
    if (parentWidget()) move(parentWidget()->frameGeometry().center() - rect().center());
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
    if (m_pHtmlView) m_pHtmlView->setGeometry(rect());
}
