// The stop of the long operations "更新", "同期", "検索" and an article's download: a control ("中止") over the right end
// of the status line while one runs, and Escape. Stopping ends the operation at its next step, as
// closing the window does, and keeps what it stored; the window stays open.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "kestro/app/CKestroDlg.h"
#include "kestro/widgets/DialogUnits.h"

void CKestroDlg::CreateStopControl() {
    const kestro::DialogUnits du(font());
    m_btnStop = new QPushButton(QStringLiteral("中止"), this);
    m_btnStop->setObjectName(QStringLiteral("ctlStop"));
    m_btnStop->setGeometry(du.Rect(330, 243, 30, 9));
    m_btnStop->setAutoDefault(false);
    m_btnStop->setFocusPolicy(Qt::NoFocus);
    m_btnStop->hide();
    connect(m_btnStop, &QPushButton::clicked, this, &CKestroDlg::OnStop);
}

bool CKestroDlg::EnterStoppable() {
    if (m_bStoppable) return false;
    m_bStoppable = true;
    m_bStopAsked = false;
    m_btnStop->setEnabled(true);
    m_btnStop->show();
    m_btnStop->raise();
    return true;
}

void CKestroDlg::LeaveStoppable(bool outer) {
    if (!outer) return;
    m_bStoppable = false;
    m_bStopAsked = false;
    m_btnStop->hide();
}

void CKestroDlg::OnStop() {
    if (!m_bStoppable) return;
    m_bStopAsked = true;
    m_btnStop->setEnabled(false);
}

void CKestroDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_bStoppable) {
        OnStop();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
