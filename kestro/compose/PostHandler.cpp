// "投稿": the article is assembled from the dialog's fields and sent with POST.
#include "kestro/app/QtText.h"
#include "kestro/compose/CPostDlg.h"

using namespace kestro;

void CPostDlg::OnOK()
{
    if (!CheckSjisFields())
        return;
    // Nothing is sent yet: the article's assembly and the POST exchange take GatherDraft(), the
    // references buffer, the check box and the settings path from here, and close the dialog
    // with QDialog::accept() once the server has taken the article. Until then the dialog stays
    // open with everything the user wrote.
    ShowMessage(this, QStringLiteral("この版ではまだ投稿できません。"));
}
