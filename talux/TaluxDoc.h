#pragma once
// The framework document of the viewer. It holds no data: opening a file only gives the document
// that file's name (shown in the frame's title), and saving it never writes anything, so the
// file it names is never touched.
#include <QString>

class CTaluxDoc {
public:
    // A new, empty document ("無題").
    void OnNewDocument();
    // Names the document after the file; reads nothing from it. False when it is not a regular
    // file or cannot be opened for reading, leaving the document as it was.
    bool OnOpenDocument(const QString& strPath);
    // Saving the document writes nothing: it holds no data, and the file it names is a message
    // file that must keep its contents.
    bool OnSaveDocument() const { return true; }

    const QString& GetPathName() const { return m_strPathName; }
    const QString& GetTitle() const { return m_strTitle; }

private:
    QString m_strPathName;
    QString m_strTitle;
};
