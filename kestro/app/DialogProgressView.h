#pragma once
// The main window's status line, progress bar and event pump, for the view interfaces of the
// long operations (View derives from IHeaderUpdateView).
#include "kestro/app/CKestroDlg.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

namespace kestro {

template <class View>
class CDialogProgressView : public View {
public:
    explicit CDialogProgressView(CKestroDlg& dlg) : m_dlg(dlg) {}
    void SetStatusText(const std::string& text) override { m_dlg.ShowStatusText(FromSjis(text)); }
    void SetProgressRange(int lower, int upper) override { m_dlg.ShowProgressRange(lower, upper); }
    void SetProgressPos(int pos) override { m_dlg.ShowProgressPos(pos); }
    bool PumpMessages() override {
        kestro::PumpMessages();
        return !m_dlg.IsStopping();
    }

protected:
    CKestroDlg& m_dlg;
};

}  // namespace kestro
