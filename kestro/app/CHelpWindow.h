#pragma once
#include <QDialog>

// The program's manual, opened with F1: a Japanese HTML manual built into the program.
class CHelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
};
