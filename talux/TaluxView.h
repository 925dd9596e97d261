#pragma once
// The framework view: an empty client area under the menu. It draws nothing; printing it
// prints nothing, so the print command is accepted and does nothing.
#include <QWidget>

class CTaluxView : public QWidget {
    Q_OBJECT
public:
    explicit CTaluxView(QWidget* pParent = nullptr);

public slots:
    void OnFilePrint() {}
};
