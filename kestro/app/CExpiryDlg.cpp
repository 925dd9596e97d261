/*
 * Runs the expiry-limits dialog. The constructor reads the three EXPIRE keys for the group scope
 * (when a group is named) and for the default scope into m_read, copies them into m_edited, and
 * shows one scope in the three line edits. Toggling the radio buttons goes through ShowScope,
 * which saves the fields into m_edited for the scope being left and refills them through
 * FillFields. accept first saves the shown fields and checks every value of both scopes with
 * Normalise. Only when all of them pass does it write the keys whose normalised value differs from
 * m_read, updating m_read after each successful write.
 */
#include "kestro/app/CExpiryDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "kestro/store/Expiry.h"
#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/QtText.h"
#include "platform/Profile.h"

using namespace kestro;

namespace {

// One EXPIRE key: the profile key, the label shown beside its field and in the error message, and
// the largest value accepted.
struct Limit {
    const char* key;
    const char* label;  // UTF-8
    long nMax;
};
constexpr long kMaxHeaderCount = 999999999;
// Kept in the same order as Fields() and the Values arrays, so index i picks the key, label and
// limit of field i.
const Limit kLimits[3] = {{"HEADERDAYS", "ヘッダーを残す日数", store::kMaxExpiryDays},
                          {"MAXHEADERS", "残すヘッダーの数", kMaxHeaderCount},
                          {"CACHEDAYS", "記事キャッシュを残す日数", store::kMaxExpiryDays}};

// The value as it is written: empty, or the number without leading zeros; false when the text is
// no whole number from 0 to nMax.
bool Normalise(const QString& text, long nMax, QString& value) {
    const QString trimmed = text.trimmed();
    value.clear();
    if (trimmed.isEmpty()) return true;
    // Texts longer than ten characters are refused before conversion, so toLong never sees more
    // than ten digits.
    if (trimmed.size() > 10) return false;
    // Only ASCII digits pass, so a sign, an inner space or a full-width digit fails.
    for (const QChar c : trimmed)
        if (c < u'0' || c > u'9') return false;
    const long n = trimmed.toLong();
    if (n > nMax) return false;
    // Example: text " 0042 " with kMaxHeaderCount gives trimmed "0042", then n = 42, then value
    // "42".
    value = QString::number(n);
    return true;
}

}  // namespace

CExpiryDlg::CExpiryDlg(std::filesystem::path kestroIni, store::GroupFiles group, QWidget* parent)
    : QDialog(parent), m_kestroIni(std::move(kestroIni)), m_group(std::move(group)) {
    setObjectName(QStringLiteral("expiryDialog"));
    SetUpTemplateDialog(this, QStringLiteral("期限切れの設定"), 9);
    const DialogUnits du(font());
    setFixedSize(du.Size(220, 132));

    // Without a group name only the default scope is read, shown and written.
    const bool hasGroup = !m_group.Group().empty();
    m_radGroup = new QRadioButton(
        hasGroup ? QStringLiteral("このグループ (%1)").arg(FromSjis(m_group.Group()))
                 : QStringLiteral("このグループ"),
        this);
    m_radGroup->setObjectName(QStringLiteral("ctlExpireGroup"));
    m_radGroup->setGeometry(du.Rect(7, 7, 206, 10));
    // The group button stays disabled without a group, so the toggled handler can only ever switch
    // to All.
    m_radGroup->setEnabled(hasGroup);
    m_radAll = new QRadioButton(QStringLiteral("すべてのグループ (既定)"), this);
    m_radAll->setObjectName(QStringLiteral("ctlExpireAll"));
    m_radAll->setGeometry(du.Rect(7, 19, 206, 10));

    static const char* const kNames[3] = {"ctlHeaderDays", "ctlMaxHeaders", "ctlCacheDays"};
    // Pointers to the members, so the loop can assign each new edit to its field in Fields()
    // order.
    QLineEdit** edits[3] = {&m_edtHeaderDays, &m_edtMaxHeaders, &m_edtCacheDays};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromUtf8(kLimits[i].label) + u':', this);
        // The rows are 16 dialog units apart; each label's buddy is its edit, so the label's
        // mnemonic focuses that field.
        label->setGeometry(du.Rect(7, 38 + 16 * i, 120, 10));
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QString::fromLatin1(kNames[i]));
        (*edits[i])->setGeometry(du.Rect(130, 36 + 16 * i, 60, 12));
        label->setBuddy(*edits[i]);
    }
    auto* help = new QLabel(QStringLiteral("空欄か 0 のものは削除しません。"
                                           "このグループの空欄は既定に従います。"),
                            this);
    help->setObjectName(QStringLiteral("ctlExpireHelp"));
    help->setWordWrap(true);
    help->setGeometry(du.Rect(7, 86, 206, 20));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    ok->setGeometry(du.Rect(106, 111, 50, 14));
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    cancel->setGeometry(du.Rect(163, 111, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CExpiryDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A skipped group scope keeps empty values in m_read and m_edited, and accept skips it as
    // well.
    for (const Scope scope : {Group, All}) {
        if (scope == Group && !hasGroup) continue;
        for (int i = 0; i < 3; ++i) {
            const std::string value = platform::GetPrivateProfileString(
                store::kExpirySection, kLimits[i].key, "", 32, IniOf(scope));
            // Trimmed but not normalised: a stored "007" stays "007" here, Normalise turns it into
            // "7", and OK rewrites the key as "7".
            m_read[scope][i] = FromSjis(value).trimmed();
        }
    }
    // Edits start equal to the files, so an unchanged OK writes nothing.
    m_edited = m_read;
    m_shown = hasGroup ? Group : All;
    (hasGroup ? m_radGroup : m_radAll)->setChecked(true);
    // The toggled handler is connected only after setChecked and FillFields. Otherwise the initial
    // check would run ShowScope and copy the still-empty fields over m_edited.
    FillFields();
    connect(m_radGroup, &QRadioButton::toggled, this,
            [this](bool bGroup) { ShowScope(bGroup ? Group : All); });

    AtFirstShow(this, {});
}

std::array<QLineEdit*, 3> CExpiryDlg::Fields() const {
    return {m_edtHeaderDays, m_edtMaxHeaders, m_edtCacheDays};
}

// The group scope lives in the group's header.ini; the default scope lives in kestro.ini.
std::filesystem::path CExpiryDlg::IniOf(Scope scope) const {
    return scope == Group ? m_group.HeaderIni() : m_kestroIni;
}

// Saving the fields before switching keeps unsaved edits of the scope being left.
void CExpiryDlg::ShowScope(Scope scope) {
    const auto fields = Fields();
    for (int i = 0; i < 3; ++i) m_edited[m_shown][i] = fields[i]->text();
    m_shown = scope;
    FillFields();
}

void CExpiryDlg::FillFields() {
    const auto fields = Fields();
    for (int i = 0; i < 3; ++i) {
        fields[i]->setText(m_edited[m_shown][i]);
        // The group placeholder shows the default as currently edited, so unsaved changes to the
        // default are reflected.
        const QString fallback = m_edited[All][i].trimmed();
        const QString never = QStringLiteral("なし");
        fields[i]->setPlaceholderText(
            m_shown == All ? never
                           : QStringLiteral("既定: %1").arg(fallback.isEmpty() ? never : fallback));
    }
}

void CExpiryDlg::accept() {
    const auto fields = Fields();
    // The shown fields are copied in first, because m_edited holds only the scope that was
    // switched away from.
    for (int i = 0; i < 3; ++i) m_edited[m_shown][i] = fields[i]->text();

    // Every field of both sets is checked before anything is written; the one shown first.
    std::array<Values, 2> values;
    // The shown scope is checked first, so an error in it is reported without switching the view.
    const Scope other = m_shown == Group ? All : Group;
    for (const Scope scope : {m_shown, other}) {
        if (scope == Group && m_group.Group().empty()) continue;
        for (int i = 0; i < 3; ++i) {
            if (Normalise(m_edited[scope][i], kLimits[i].nMax, values[scope][i])) continue;
            (scope == Group ? m_radGroup : m_radAll)->setChecked(true);
            fields[i]->setFocus();
            fields[i]->selectAll();
            ShowMessage(this, QStringLiteral("「%1」には 0 から %2 までの整数を入れてください。")
                                  .arg(QString::fromUtf8(kLimits[i].label))
                                  .arg(kLimits[i].nMax));
            // Returns before any write, so a bad value in either scope leaves both files
            // untouched.
            return;
        }
    }

    for (const Scope scope : {Group, All}) {
        if (scope == Group && m_group.Group().empty()) continue;
        for (int i = 0; i < 3; ++i) {
            // Compares against m_read, so only keys whose normalised value changed are written.
            if (values[scope][i] == m_read[scope][i]) continue;
            // For the group scope the group folder must be created first; if MakeFolder fails, the
            // write is not attempted.
            const bool written =
                (scope == All || m_group.MakeFolder()) &&
                platform::WritePrivateProfileString(store::kExpirySection, kLimits[i].key,
                                                    ToSjis(values[scope][i]), IniOf(scope));
            // Keys written before a failure stay written.
            if (!written) {
                ShowMessage(this, QStringLiteral("期限切れの設定を保存できませんでした。"));
                return;
            }
            // Updated per key, so pressing OK again after a failure does not rewrite keys already
            // saved.
            m_read[scope][i] = values[scope][i];
        }
    }
    QDialog::accept();
}
