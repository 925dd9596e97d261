/*
 * Builds the charset submenu for the current group and stores the choice in that group's files.
 * MakeMenu adds one checkable action per kChoices entry to an exclusive action group, checks the
 * one equal to Charset(), and connects each action to OnCharset with its own value. OnCharset
 * checks the group and busy state again when an action fires, writes the setting, and reports
 * either success on the status line or a message box when writing fails.
 */
#include "kestro/app/GroupCharsetHandler.h"

#include <QActionGroup>
#include <QMenu>

#include "kestro/store/GroupCharset.h"
#include "kestro/store/GroupFiles.h"

namespace kestro {

namespace {

using textcodec::JapaneseCharset;

// The table's order is the menu's order; None is the "自動" entry, and each object name lets its
// action be looked up by name.
constexpr struct {
    JapaneseCharset charset;
    const char* objectName;
} kChoices[] = {
    {JapaneseCharset::None, "actCharsetAuto"},
    {JapaneseCharset::Iso2022Jp, "actCharsetIso2022Jp"},
    {JapaneseCharset::ShiftJis, "actCharsetShiftJis"},
    {JapaneseCharset::EucJp, "actCharsetEucJp"},
    {JapaneseCharset::Utf8, "actCharsetUtf8"},
};

}  // namespace

QString CGroupCharsetHandler::ItemText(JapaneseCharset charset) {
    // None has no charset name, so it gets its own text; the other choices show the codec's name.
    return charset == JapaneseCharset::None
               ? QStringLiteral("自動")
               : QString::fromLatin1(textcodec::JapaneseCharsetName(charset));
}

JapaneseCharset CGroupCharsetHandler::Charset() const {
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    // Without an open group the setting reads as None, so "自動" is the item checked.
    return files.Group().empty() ? JapaneseCharset::None : store::ReadGroupCharset(files);
}

QMenu* CGroupCharsetHandler::MakeMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("文字コード"), parent);
    menu->setObjectName(QStringLiteral("menuCharset"));
    menu->setEnabled(!m_host.CurrentGroupFiles().Group().empty() && !m_host.IsBusy());
    auto* group = new QActionGroup(menu);
    const JapaneseCharset current = Charset();
    for (const auto& choice : kChoices) {
        QAction* action = menu->addAction(ItemText(choice.charset));
        action->setObjectName(QString::fromLatin1(choice.objectName));
        action->setCheckable(true);
        action->setChecked(choice.charset == current);
        group->addAction(action);
        const JapaneseCharset charset = choice.charset;
        // Each lambda captures its own charset by value, and the menu is the connection's context
        // object, so the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [this, charset] { OnCharset(charset); });
    }
    return menu;
}

void CGroupCharsetHandler::OnCharset(JapaneseCharset charset) {
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    // The state is checked again when the action fires, not only when the menu was built; without
    // a group or while busy, the choice is ignored without a message.
    if (files.Group().empty() || m_host.IsBusy()) return;
    if (!store::WriteGroupCharset(files, charset)) {
        m_host.ShowMessageBox(QStringLiteral("文字コードの設定を保存できません。"));
        return;
    }
    m_host.ShowStatusText(QStringLiteral("文字コード: ") + ItemText(charset));
}

}  // namespace kestro
