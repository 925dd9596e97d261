/*
 * Installs Qt's Japanese translators, then checks the Cancel button text of a message box. It then
 * removes and deletes each translator and expects the English text back. The test is skipped when
 * no translators were loaded.
 */
#include "platform/qt/QtTranslations.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The texts Qt draws come in Japanese once its translations are installed, and in English again
// without them.
TEST(QtTranslationsTest, AMessageBoxSpeaksJapanese) {
    // The caller owns the returned translators. An empty list means none could be loaded.
    const QList<QTranslator*> translators = platform::qt::InstallQtJapanese();
    if (translators.isEmpty())
        GTEST_SKIP() << "Qt's Japanese translations are not installed (qt6-translations-l10n)";
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("kestro"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("キャンセル"));
    }
    for (QTranslator* translator : translators) {
        // Each translator is removed from the application before it is deleted.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("kestro"), QStringLiteral("?"),
                    QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
}

}  // namespace
