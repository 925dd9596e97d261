#pragma once
// Posting a whole article to the local INN server, for the tests that fetch it back through the
// article cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/InnServer.h"

namespace test_support {

// Posts article (whole, with its Message-ID id, nothing to dot-stuff) to INN and gives its number
// in kGroupPost.
inline void PostToInn(const std::string& article, const std::string& id, std::string& number) {
    using namespace test_support;
    LineClient client;
    ASSERT_TRUE(client.Open());
    ASSERT_EQ(client.Command("POST").substr(0, 3), "340");
    ASSERT_EQ(article.find("\r\n."), std::string::npos);  // nothing to dot-stuff
    ASSERT_TRUE(client.SendRaw(article + ".\r\n"));
    std::string status;
    ASSERT_TRUE(client.ReadLine(status));
    ASSERT_EQ(status.substr(0, 3), "240") << status;
    // The number in the group, from the article's Xref ("0 host group:number").
    ASSERT_EQ(client.Command("HDR Xref " + id).substr(0, 3), "225");
    std::vector<std::string> xref;
    ASSERT_TRUE(client.ReadBody(xref));
    ASSERT_EQ(xref.size(), 1u);
    const std::string key = std::string(kGroupPost) + ":";
    const std::size_t at = xref[0].find(key);
    ASSERT_NE(at, std::string::npos) << xref[0];
    number = xref[0].substr(at + key.size());
    number = number.substr(0, number.find(' '));
    client.SendLine("QUIT");
}

}  // namespace test_support
