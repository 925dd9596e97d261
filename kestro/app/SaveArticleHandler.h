#pragma once
// "記事を保存..." (the header tree's menu, Ctrl+S): the selected article, as the cache holds it,
// saved as a message file (.eml, WriteMessageFile) under the name the user chooses.
#include <string>

#include "kestro/app/HandlerHost.h"

namespace kestro {

class CSaveArticleHandler {
public:
    explicit CSaveArticleHandler(IHandlerHost& host) : m_host(host) {}

    // messageId: the selected article's (empty: none is selected, nothing happens). Not while
    // another operation runs or the window closes.
    void OnSaveArticle(const std::string& messageId);

private:
    IHandlerHost& m_host;
};

}  // namespace kestro
