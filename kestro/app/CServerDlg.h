#pragma once
// The server registration dialog (template 129): every known server with all its groups in a
// check-box tree, chosen groups in bold. "検索" lists a server's groups with LIST; "登録" stores
// every server's group table in kestro.mdb and the chosen groups in kestro.ini.
#include <QDialog>
#include <string>
#include <unordered_map>
#include <vector>

namespace nntp {
struct LeftOutGroups;
}

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CServerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CServerDlg(QWidget* parent = nullptr);

    void AddServerGroup(const std::string& server, const std::string& group);
    void LoadServerTree();
    // The message that refuses a host whose files would be those of a registered server.
    static QString CollidingHostText(const QString& host, const QString& registered);
    // The message that tells how many listed names "検索" left out, and why.
    static QString LeftOutGroupsText(const nntp::LeftOutGroups& leftOut);

    // True once the first paint has loaded the tree and no search is running.
    bool IsReady() const { return m_bFirstPaint == 0 && !m_bWorking; }

    int m_bFirstPaint = 1;
    std::string m_strIniPath;
    std::string m_strMdbPath;
    QProgressBar* m_prgProgress = nullptr;
    QPushButton* m_btnRegister = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QTreeWidget* m_treeServers = nullptr;
    QLineEdit* m_edtAddress = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QPushButton* m_btnConnection = nullptr;  // "接続設定" of the server in the address field

public slots:
    void OnSearch();
    void OnConnection();
    void accept() override;
    void done(int result) override;

private:
    void OnFirstPaint();
    bool Save();                                   // false when nothing could be stored
    std::vector<std::string> ServerNames() const;  // the server items, in tree order
    QTreeWidgetItem* Child(QTreeWidgetItem* parent, const std::string& text, bool insert);

    bool m_bWorking = false;
    bool m_bClosed = false;
    // Children by text, per parent: the tree only grows while the dialog runs.
    std::unordered_map<QTreeWidgetItem*, std::unordered_map<std::string, QTreeWidgetItem*>>
        m_children;
};
