#pragma once
// The HTML preview "ＨＴＭＬプレビュー" (template 146): one HTML view over the whole window
// showing a file, rendered when it is ".htm", as plain text when it is ".txt". The file is
// deleted when the preview goes.
#include <QDialog>
#include <string>

class CHtmlViewCtl;

class CHtmlPreviewDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHtmlPreviewDlg(std::string path, QWidget* parent = nullptr);
    ~CHtmlPreviewDlg() override;

    std::string m_strPath;
    CHtmlViewCtl* m_pHtmlView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
};
