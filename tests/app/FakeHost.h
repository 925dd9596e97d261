#pragma once
// A host for the main window's handlers without the window: it keeps what they show (status
// texts, messages, the progress bar's last state), counts what they ask (rebuilds, the command
// buttons), holds a real header pane over widgets that are never shown, and stops a running
// operation when the test says so. Dialogs are refused: MessageParent is null.
#include <QListView>
#include <QListWidget>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kestro/app/HandlerHost.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/TreeItems.h"

class FakeHost final : public kestro::IHandlerHost {
public:
    FakeHost(store::GroupFiles files, std::string settingsPath, std::string addressBookPath)
        : files(std::move(files)),
          settingsPath(std::move(settingsPath)),
          addressBookPath(std::move(addressBookPath)) {}

    void ShowStatusText(const QString& text) override { statuses.push_back(text); }
    void ShowProgressRange(int lower, int upper) override { range = {lower, upper}; }
    void ShowProgressPos(int pos) override { progressPos = pos; }
    bool PumpEvents() override {
        ++pumps;
        if (stopWhen && stopWhen()) stopAsked = true;
        return !IsStopping();
    }
    bool IsClosing() const override { return closing; }
    bool IsStopping() const override { return closing || stopAsked; }
    bool IsBusy() const override { return busy > 0; }

    const store::GroupFiles& CurrentGroupFiles() const override { return files; }
    const std::string& SettingsPath() const override { return settingsPath; }
    const std::string& AddressBookPath() const override { return addressBookPath; }

    CHeaderPane& Headers() override { return pane; }
    // The tree of every row the walk shows (hidden ones left out), as the window builds it.
    void BuildHeaderTree() override {
        ++builds;
        pane.Clear();
        pane.Load(files, false);
    }

    void ClearArticleView() override { ++viewClears; }

    void DisableCommandButtons() override { buttonsEnabled = false; }
    void UpdateCommandButtons() override {
        if (busy == 0) buttonsEnabled = true;
    }

    QWidget* MessageParent() override { return nullptr; }
    void ShowMessageBox(const QString& text) override { messages.push_back(text); }

    // The labels of the header tree's top-level items.
    std::vector<std::string> TopLabels() const;

    store::GroupFiles files;
    std::string settingsPath, addressBookPath;
    QTreeView tree;
    QListView index;
    CHeaderPane pane{&tree, &index};

    QStringList statuses;  // every text the status line was given, in order
    QStringList messages;  // every message box
    std::pair<int, int> range{0, 100};
    int progressPos = 0;
    int pumps = 0;
    // Asked at every pump: true stops the running operation (as the stop control does).
    std::function<bool()> stopWhen;
    bool stopAsked = false;
    bool closing = false;
    int builds = 0;
    int viewClears = 0;
    bool buttonsEnabled = true;

    // The scopes' state: how deep the busy and the stoppable operations are, the tree's quiet.
    int busy = 0;
    int stoppable = 0;
    int treeBusy = 0;

private:
    void EnterBusy() override { ++busy; }
    void LeaveBusy() override {
        if (--busy == 0) UpdateCommandButtons();
    }
    bool EnterStoppable() override {
        if (stoppable++ > 0) return false;
        stopAsked = false;
        return true;
    }
    void LeaveStoppable(bool outer) override {
        --stoppable;
        if (outer) stopAsked = false;
    }
    int ExchangeTreeBusy(int value) override { return std::exchange(treeBusy, value); }
};

inline std::vector<std::string> FakeHost::TopLabels() const {
    std::vector<std::string> labels;
    for (int i = 0; i < tree.model()->rowCount(); ++i)
        labels.push_back(pane.Label(pane.HandleOf(tree.model()->index(i, 0))));
    return labels;
}
