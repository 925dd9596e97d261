#pragma once
// Articles this program posted to the local INN server, found again and read back strictly by
// Python's email package: the test side of "what leaves the program is read without an error in
// its declared charset".
#include <string>
#include <vector>

namespace compose_testing {

// A text no other article of the group holds, to find a posted article by.
std::string Token();

// The article of group whose text holds token, among its last 100, as a reader gets it (leading
// dots undoubled, CR LF lines); empty when there is none.
std::string FindArticle(const std::string& group, const std::string& token);

// An article as Python's email package reads it when every byte must be 7-bit and every part
// must decode strictly in the charset it declares.
struct StrictRead {
    struct Part {
        std::string type, charset, text;  // the text in UTF-8 with LF line ends
        bool operator==(const Part&) const = default;
    };
    std::string error;          // what could not be read; empty when all was read
    std::string headerDefects;  // the defects Python noted in Subject and From, by name
    std::string subject, name, address, type;  // UTF-8
    std::vector<Part> parts;                   // the leaves of a multipart, or the article itself
};

// Reads each article with one run of python3.
std::vector<StrictRead> ReadStrictly(const std::vector<std::string>& articles);

}  // namespace compose_testing
