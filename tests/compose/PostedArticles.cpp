/*
 * Finds articles that tests posted to the local news server and reads them back through one Python
 * child process. Token builds a unique marker. FindArticle scans the group's newest numbers, last
 * first, for the article holding that marker. ReadStrictly hex-encodes the articles and runs the
 * embedded reader once. It then turns the reader's hex lines back into one StrictRead for each END
 * line. The script and the parser share one line layout: five header lines and then three lines
 * per part, or output ending in an ERROR line.
 */
#include "tests/compose/PostedArticles.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/InnServer.h"
#include "tests/support/PythonOracle.h"

namespace compose_testing {
namespace {

// Reads each article given on standard input (in hex, one to a line) strictly; prints, one to a
// line in hex, the defects found in its Subject and From lines, the subject, the sender's name and
// address, the content type, the type, charset and text of each part, or "ERROR" and what it
// could not read first; then a line "END".
constexpr const char* kStrictReader = R"(
import sys, email
from email import policy
def out(text): print(text.encode('utf-8').hex() or '-')
def read(raw):
  try:
      bad = [b for b in raw if b >= 0x80]
      if bad: raise ValueError('8-bit byte')
      msg = email.message_from_bytes(raw, policy=policy.default)
      subject, sender = msg['subject'], msg['from']
      parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
      defects = list(msg.defects) + [d for p in parts for d in p.defects]
      if defects: raise ValueError(repr(defects))
      out(' '.join(type(d).__name__ for d in list(subject.defects) + list(sender.defects)))
      out(str(subject)); out(sender.addresses[0].display_name); out(sender.addresses[0].addr_spec)
      out(msg.get_content_type())
      for p in parts:
          charset = p.get_content_charset()
          out(p.get_content_type()); out(charset)
          out(p.get_payload(decode=True).decode(charset, 'strict').replace('\r\n', '\n'))
  except Exception as e:
      out('ERROR ' + type(e).__name__ + ' ' + str(e))
for line in sys.stdin.read().split():
    read(bytes.fromhex(line))
    print('END')
)";

}  // namespace

// The process id, the clock in seconds and a per-process atomic counter keep tokens apart across
// runs, across parallel test processes, and across calls made in the same second.
std::string Token() {
    static std::atomic<int> n{0};
    return "posted-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr)) + "-" +
           std::to_string(++n);
}

std::string FindArticle(const std::string& group, const std::string& token) {
    long first = 0, last = 0;
    test_support::LineClient client;
    if (!test_support::InnGroupRange(group, first, last) || !client.Open()) return {};
    client.Command("GROUP " + group);
    // The walk starts at the newest number and stops at the first number or after 100 numbers. For
    // example, with last 250 and first 1 it covers 250 down to 151.
    for (long n = last; n >= first && n > last - 100; --n) {
        // A number not answered with 220, such as a missing or cancelled article, is skipped
        // rather than ending the search.
        if (client.Command("ARTICLE " + std::to_string(n)).rfind("220 ", 0) != 0) continue;
        std::vector<std::string> lines;
        client.ReadBody(lines);
        std::string text;
        // Lines are rejoined with CR LF after every line, the last one included.
        for (const std::string& line : lines) text += line + "\r\n";
        if (text.find(token) != std::string::npos) return text;
    }
    return {};
}

std::vector<StrictRead> ReadStrictly(const std::vector<std::string>& articles) {
    std::string input;
    // Hex puts each article on one line whatever bytes or line ends it holds, which matches the
    // script splitting its input on whitespace.
    for (const std::string& article : articles) input += test_support::ToHex(article) + "\n";
    const auto out = test_support::RunPython(kStrictReader, input);
    EXPECT_TRUE(out.has_value());
    std::vector<StrictRead> reads;
    std::vector<std::string> fields;
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line != "END") {
            // The script prints "-" for an empty value, because an empty hex string would leave
            // nothing on the line.
            fields.push_back(line == "-" ? "" : test_support::FromHex(line));
            continue;
        }
        StrictRead& read = reads.emplace_back();
        // A failure can come after some fields were already printed, so only the last line before
        // END is checked for the error prefix.
        if (!fields.empty() && fields.back().rfind("ERROR ", 0) == 0) {
            read.error = fields.back();
        } else if (fields.size() < 8 || (fields.size() - 5) % 3 != 0) {
            read.error = "unexpected output";
        } else {
            read.headerDefects = fields[0];
            read.subject = fields[1];
            read.name = fields[2];
            read.address = fields[3];
            read.type = fields[4];
            // The condition i + 2 < size takes complete triples only.
            for (std::size_t i = 5; i + 2 < fields.size(); i += 3)
                read.parts.push_back({fields[i], fields[i + 1], fields[i + 2]});
        }
        // The fields are cleared so each article starts fresh, and any lines after the last END
        // are dropped.
        fields.clear();
    }
    return reads;
}

}  // namespace compose_testing
