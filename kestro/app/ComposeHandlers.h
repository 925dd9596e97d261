#pragma once
// "投稿", "返信" and "環境": the compose dialog for a new article or a reply to the header tree's
// current article, after the identity check, with the header tree rebuilt when it has closed;
// and the environment dialog.
#include <string>

#include "kestro/app/HandlerHost.h"

namespace compose {
struct ReplySetup;
}

namespace kestro {

class CComposeHandler {
public:
    explicit CComposeHandler(IHandlerHost& host) : m_host(host) {}

    // The part list's selected entry, quoted by a reply: its text and item data.
    struct SelectedPart {
        bool bSelected = false;
        std::string strText;
        int nData = 0;
    };

    void OnPost();
    void OnReply(const SelectedPart& part);
    void OnEnvironment();

private:
    // Whether a compose dialog may open now.
    bool MayCompose();
    void RunPostDlg(const compose::ReplySetup& reply);

    IHandlerHost& m_host;
};

}  // namespace kestro
