#pragma once
// The main window's status line, progress bar and event pump, for the view interfaces of the
// long operations (View derives from IHeaderUpdateView).
//
// An operation reports after every article, thousands of times a second on a fast link; the
// window shows and pumps at most 30 times a second, by the clock (ProgressPace). A text or
// position reported in between is kept and shown at the next due pump (what an operation
// reports last is overwritten by its handler's own outcome anyway).
#include <chrono>
#include <optional>
#include <string>

#include "kestro/app/HandlerHost.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

// The least time between two shows and pumps (a thirtieth of a second); tests that must reach
// a given article from the pump set it to zero.
std::chrono::steady_clock::duration& ProgressPace();

template <class View>
class CDialogProgressView : public View {
public:
    explicit CDialogProgressView(IHandlerHost& host) : m_host(host) {}
    void SetStatusText(const std::string& text) override {
        m_text = text;
        if (Due()) ShowPending();
    }
    void SetProgressRange(int lower, int upper) override { m_host.ShowProgressRange(lower, upper); }
    void SetProgressPos(int pos) override {
        m_pos = pos;
        if (Due()) ShowPending();
    }
    bool PumpMessages() override {
        if (Due()) {
            ShowPending();
            m_lastPump = Clock::now();
            m_host.PumpEvents();
        }
        return !m_host.IsStopping();
    }

protected:
    IHandlerHost& m_host;

private:
    using Clock = std::chrono::steady_clock;

    bool Due() const { return Clock::now() - m_lastPump >= ProgressPace(); }
    void ShowPending() {
        if (m_text) m_host.ShowStatusText(FromSjis(*m_text));
        if (m_pos) m_host.ShowProgressPos(*m_pos);
        m_text.reset();
        m_pos.reset();
    }

    Clock::time_point m_lastPump{};
    std::optional<std::string> m_text;
    std::optional<int> m_pos;
};

}  // namespace kestro
