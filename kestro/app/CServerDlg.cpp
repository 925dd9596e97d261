/*
 * Registers NNTP servers and chooses their groups in a checkable tree with one root, "NewsGroup
 * Control", its servers, and under each server its groups. Once the dialog is on screen,
 * OnFirstPaint loads the registered servers, their groups and the saved choices. OnSearch adds a
 * host's group list fetched from the server, and accept writes the tree back through Save. Every
 * item is made through Child, whose per-parent index keeps names unique. m_bWorking keeps a load
 * or search from running during another or during a save, and m_bClosed, set by done, stops the
 * loops that pump events.
 */
#include "kestro/app/CServerDlg.h"

#include <algorithm>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "kestro/app/AppSettings.h"
#include "kestro/app/CConnectionDlg.h"
#include "kestro/app/UnreadableFiles.h"
#include "kestro/nntp/GroupList.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

// Builds the controls at fixed dialog-unit places on a fixed-size dialog. Filling the tree waits
// for the first show, because it pumps events and drives the progress bar.
CServerDlg::CServerDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("serverDialog"));
    SetUpTemplateDialog(this, QStringLiteral("ＮＮＴＰサーバー登録"), 12);
    const DialogUnits du(font());
    // One row below the described template holds "接続設定".
    setFixedSize(du.Size(227, 157));

    auto* label = new QLabel(QStringLiteral("ＵＲＬ"), this);
    label->setObjectName(QStringLiteral("urlLabel"));
    // The label ends a little before the address field and takes to its left the room its text
    // needs (its face is wider than the original's), beside the field's middle.
    const QRect field = du.Rect(27, 8, 116, 14);
    // The label's right edge is the field's left less two dialog units. Its left edge is that less
    // the text's width, clamped at 0 so a wide text never starts off the dialog.
    const int right = field.left() - du.Rect(0, 0, 2, 0).width();
    const int left = std::max(0, right - label->fontMetrics().horizontalAdvance(label->text()));
    // QRect's bottom-right point is inclusive, so right - 1 keeps the label from touching the
    // gap's end.
    label->setGeometry(QRect(QPoint(left, field.top()), QPoint(right - 1, field.bottom())));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edtAddress = new QLineEdit(this);
    m_edtAddress->setObjectName(QStringLiteral("ctl1001"));
    m_edtAddress->setGeometry(du.Rect(27, 8, 116, 14));
    m_btnSearch = new QPushButton(QStringLiteral("検索"), this);
    m_btnSearch->setObjectName(QStringLiteral("ctl1002"));
    m_btnSearch->setGeometry(du.Rect(152, 7, 23, 14));
    m_btnSearch->setAutoDefault(false);
    m_btnCancel = new QPushButton(QStringLiteral("中止"), this);
    m_btnCancel->setObjectName(QStringLiteral("ctl2"));
    m_btnCancel->setGeometry(du.Rect(175, 7, 23, 14));
    m_btnCancel->setAutoDefault(false);
    m_btnRegister = new QPushButton(QStringLiteral("登録"), this);
    m_btnRegister->setObjectName(QStringLiteral("ctl1"));
    m_btnRegister->setGeometry(du.Rect(197, 7, 23, 14));
    m_btnRegister->setDefault(true);
    m_treeServers = new QTreeWidget(this);
    m_treeServers->setObjectName(QStringLiteral("ctl1000"));
    m_treeServers->setHeaderHidden(true);
    m_treeServers->setRootIsDecorated(false);  // buttons and lines below the root only
    m_treeServers->setDragEnabled(false);
    m_treeServers->setUniformRowHeights(true);
    m_treeServers->setGeometry(du.Rect(7, 26, 213, 100));
    m_prgProgress = new QProgressBar(this);
    m_prgProgress->setObjectName(QStringLiteral("ctl1003"));
    m_prgProgress->setTextVisible(false);
    m_prgProgress->setValue(0);
    m_prgProgress->setGeometry(du.Rect(7, 126, 213, 6));

    m_btnConnection = new QPushButton(QStringLiteral("接続設定"), this);
    m_btnConnection->setObjectName(QStringLiteral("ctl1004"));
    m_btnConnection->setGeometry(du.Rect(170, 137, 50, 14));
    m_btnConnection->setAutoDefault(false);

    connect(m_btnSearch, &QPushButton::clicked, this, &CServerDlg::OnSearch);
    connect(m_btnConnection, &QPushButton::clicked, this, &CServerDlg::OnConnection);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnRegister, &QPushButton::clicked, this, &CServerDlg::accept);
    // The address field is filled with the default server read from kestro.ini before the load is
    // queued.
    AtFirstShow(this, [this] {
        m_edtAddress->setText(FromSjis(DefaultNewsServer(m_strIniPath)));
        // The tree is loaded once the dialog is on screen, so the progress bar shows.
        QTimer::singleShot(0, this, &CServerDlg::OnFirstPaint);
    });
}

// Runs at most once, because m_bFirstPaint is cleared at once. Register, cancel and search are
// disabled while the load pumps events, so none can act on a half-built tree.
void CServerDlg::OnFirstPaint() {
    if (m_bFirstPaint != 1) return;
    m_bFirstPaint = 0;
    m_bWorking = true;
    for (QPushButton* b : {m_btnRegister, m_btnCancel, m_btnSearch}) b->setEnabled(false);
    // Makes the root item; ServerNames, AddServerGroup, LoadServerTree and Save all take top-level
    // item 0 as this root.
    Child(nullptr, "NewsGroup Control", true);
    LoadServerTree();
    if (QTreeWidgetItem* root = m_treeServers->topLevelItem(0)) root->setExpanded(true);
    for (QPushButton* b : {m_btnRegister, m_btnCancel, m_btnSearch}) b->setEnabled(true);
    m_bWorking = false;
}

// Returns the child of parent named text, or makes an unchecked, checkable one when insert is
// true. With insert false it returns null for a missing name. A null parent indexes the top level.
QTreeWidgetItem* CServerDlg::Child(QTreeWidgetItem* parent, const std::string& text, bool insert) {
    // operator[] makes an empty index the first time a parent is seen.
    auto& children = m_children[parent];
    if (auto it = children.find(text); it != children.end()) return it->second;
    if (!insert) return nullptr;
    // Every child made here is in the index: a text not found there is not in the tree, and a
    // server's list of a hundred thousand groups goes in without a search per group.
    QTreeWidgetItem* item = InsertItem(m_treeServers, text, parent);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    children.emplace(text, item);
    return item;
}

QString CServerDlg::CollidingHostText(const QString& host, const QString& registered) {
    return QStringLiteral("%1 は登録済みのサーバー %2 と区別できないため登録できません")
        .arg(host, registered);
}

// The host names registered in the tree, in tree order. It is empty before the root exists.
std::vector<std::string> CServerDlg::ServerNames() const {
    std::vector<std::string> names;
    const QTreeWidgetItem* root = m_treeServers->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) names.push_back(ItemText(root->child(i)));
    return names;
}

// Adds server and group under the root, reusing items already there. Before the root exists it
// does nothing.
void CServerDlg::AddServerGroup(const std::string& server, const std::string& group) {
    QTreeWidgetItem* root = m_treeServers->topLevelItem(0);
    if (!root) return;
    Child(Child(root, server, true), group, true);
}

// First loads every registered server's groups from kestro.mdb, with the progress bar counting
// groups per server. Then it bolds the saved choices.
void CServerDlg::LoadServerTree() {
    for (const std::string& host : store::ReadServerList(m_strIniPath)) {
        // m_bClosed is checked after each pump, so a dialog closed during the load stops it at the
        // next server.
        if (m_bClosed) break;
        PumpMessages();
        const std::vector<std::string> groups = store::ReadServerGroups(m_strMdbPath, host);
        SetProgressRange(m_prgProgress, long(groups.size()));
        for (std::size_t i = 0; i < groups.size(); ++i) {
            m_prgProgress->setValue(int(i));
            AddServerGroup(host, groups[i]);
        }
        m_prgProgress->setValue(0);
    }

    const std::vector<store::SelectedGroup> selections = store::ReadSelections(m_strIniPath);
    SetProgressRange(m_prgProgress, long(selections.size()));
    QTreeWidgetItem* root = m_treeServers->topLevelItem(0);
    for (std::size_t i = 0; i < selections.size() && !m_bClosed && root; ++i) {
        m_prgProgress->setValue(int(i));
        PumpMessages();
        // Looked up without insert: a saved choice whose server or group is not in the tree is
        // skipped, not added.
        if (QTreeWidgetItem* server = Child(root, selections[i].host, false))
            if (QTreeWidgetItem* group = Child(server, selections[i].group, false))
                SetItemBold(group, true);
    }
    m_prgProgress->setValue(0);
}

// Example: nTooLong 2 and nUnusable 1 give a Total of 3 and two detail lines. A count of 0 leaves
// its line out.
QString CServerDlg::LeftOutGroupsText(const nntp::LeftOutGroups& leftOut) {
    QString text = QStringLiteral("サーバーが返したグループのうち %1 件は一覧に加えませんでした。")
                       .arg(leftOut.Total());
    if (leftOut.nTooLong > 0)
        text += QStringLiteral("\n名前が 255 バイトを超えるもの : %1 件").arg(leftOut.nTooLong);
    if (leftOut.nUnusable > 0)
        text += QStringLiteral("\n名前が空か、制御文字を含むもの : %1 件").arg(leftOut.nUnusable);
    return text;
}

// The search button stays enabled, but the m_bWorking guard ignores its clicks until this returns.
void CServerDlg::OnSearch() {
    if (m_bWorking) return;  // a search or the loading is running already
    m_bWorking = true;
    m_btnRegister->setEnabled(false);
    m_btnCancel->setEnabled(false);

    bool lossless = true;
    const std::string host = ToSjis(m_edtAddress->text().trimmed(), &lossless);
    // Refused when the text does not convert to Shift_JIS without loss, or when
    // store::IsUsableHost rejects it. The same check guards OnConnection.
    if (!lossless || !store::IsUsableHost(host)) {
        ShowMessage(this, QStringLiteral("ホスト名に使えない文字が含まれています"));
    } else if (const std::string other = store::CollidingHost(ServerNames(), host);
               !other.empty()) {
        ShowMessage(this, CollidingHostText(FromSjis(host), FromSjis(other)));
    } else {
        std::vector<std::string> groups;
        std::string message;
        nntp::LeftOutGroups leftOut;
        // The callback pumps events and returns false once the dialog has closed. The group list,
        // the message and the counts of left-out names come back through the out parameters.
        const bool reached = nntp::FetchGroupList(
            host, groups, message,
            [this] {
                PumpMessages();
                return !m_bClosed;
            },
            &leftOut);
        // The error is shown only when the server was not reached; groups that did arrive are
        // still added below.
        if (!reached && !message.empty() && !m_bClosed) ShowMessage(this, FromSjis(message));
        for (std::size_t i = 0; i < groups.size() && !m_bClosed; ++i) {
            // Pumping every 4096 groups keeps a huge list responsive without an event loop per
            // group.
            if (i % 4096 == 4095) PumpMessages();  // the dialog stays live and closable
            AddServerGroup(host, groups[i]);
        }
        if (leftOut.Total() > 0 && !m_bClosed) ShowMessage(this, LeftOutGroupsText(leftOut));
    }

    m_btnRegister->setEnabled(true);
    m_btnCancel->setEnabled(true);
    if (QTreeWidgetItem* root = m_treeServers->topLevelItem(0)) root->setExpanded(true);
    m_bWorking = false;
}

void CServerDlg::accept() {
    // Saving a tree that is still loading or being searched would lose what is not in it yet.
    if (m_bWorking || m_bFirstPaint || m_bClosed) return;
    // Refused while a load or search runs, before the first load has cleared m_bFirstPaint, or
    // after done.
    if (!Save()) {
        // Nothing was stored: the choices stay on screen to be saved again or dropped.
        const QString why = TakeUnreadableFilesText();
        ShowMessage(this,
                    QStringLiteral("登録を保存できませんでした。\n") +
                        (why.isEmpty()
                             ? QStringLiteral("%1 が書き込みを受け付けませんでした。")
                                   .arg(QFile::decodeName(QByteArray::fromStdString(m_strMdbPath)))
                             : why));
        return;
    }
    QDialog::accept();
}

// m_bClosed is set before closing so that every pumping loop still on the stack stops at its next
// check.
void CServerDlg::done(int result) {
    m_bClosed = true;
    QDialog::done(result);
}

// Collects every server with all its groups, and as selections the groups whose bold state and
// tick differ. Bold and unticked stays chosen. Plain and ticked becomes chosen. Bold and ticked is
// dropped.
bool CServerDlg::Save() {
    std::vector<store::ServerGroups> servers;
    std::vector<store::SelectedGroup> selections;
    QTreeWidgetItem* root = m_treeServers->topLevelItem(0);
    for (int si = 0; root && si < root->childCount(); ++si) {
        QTreeWidgetItem* server = root->child(si);
        store::ServerGroups entry{ItemText(server), {}};
        for (int gi = 0; gi < server->childCount(); ++gi) {
            QTreeWidgetItem* groupItem = server->child(gi);
            entry.groups.push_back(ItemText(groupItem));
            // A tick turns the group's choice over: chosen groups are bold.
            if (IsItemBold(groupItem) != (groupItem->checkState(0) == Qt::Checked))
                selections.push_back({entry.host, entry.groups.back()});
        }
        servers.push_back(std::move(entry));
    }

    // The save's step count is unknown, so each callback moves the bar one step and wraps from 99
    // back to 0.
    SetProgressRange(m_prgProgress, 100);
    int p = 0;
    const bool saved =
        store::SaveRegistration(m_strIniPath, m_strMdbPath, servers, selections, [&] {
            m_prgProgress->setValue(p);
            p = (p + 1) % 100;
        });
    m_prgProgress->setValue(0);
    return saved;
}

// Opens the connection settings of the host in the address field, after the same check as the
// search; it is ignored while a load or search runs.
void CServerDlg::OnConnection() {
    if (m_bWorking) return;
    bool lossless = true;
    const std::string host = ToSjis(m_edtAddress->text().trimmed(), &lossless);
    if (!lossless || !store::IsUsableHost(host)) {
        ShowMessage(this, QStringLiteral("ホスト名に使えない文字が含まれています"));
        return;
    }
    CConnectionDlg dlg(m_strIniPath, host, this);
    dlg.exec();
}
