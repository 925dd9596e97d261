/*
 * Runs python3 as a child process on files in a temporary folder, passing bytes back and forth as
 * hexadecimal text. RunPython writes the script and the input to files, runs them through a shell
 * pipe and collects standard output. PythonUtf8Article puts the sjis_kept definitions in front of
 * its script, feeds it the Message-ID and the newsgroups, and parses the five hex words the script
 * prints into a Utf8Article.
 */
#include "tests/support/PythonOracle.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "tests/support/TempFolder.h"

namespace test_support {

std::optional<std::string> RunPython(const std::string& script, const std::string& input) {
    const TempFolder dir("python-oracle");
    // Script and input travel as files and not on the command line, so none of their bytes pass
    // through shell quoting.
    WriteBytes(dir / "script.py", script);
    WriteBytes(dir / "input", input);
    const std::string command =
        "python3 " + (dir / "script.py").string() + " < " + (dir / "input").string();
    // popen runs the command through the shell, which performs the "<" redirection.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    // A non-zero exit, a death by signal, or a shell that cannot find python3 gives nullopt, even
    // when some output was read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::string ToHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // The high nibble comes first: byte 0x3A gives "3a".
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Hex digits are read in pairs, and an odd trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace test_support

namespace test_support {

std::optional<Utf8Article> PythonUtf8Article(const std::string& messageId,
                                             const std::string& newsgroups) {
    // The script splits its input on whitespace into exactly two words, so messageId and
    // newsgroups must contain no spaces. It prints the article as hex on one line, then the
    // Shift-JIS forms of subject, sender, body and html as four hex words.
    static const char kScript[] = R"(
import sys
from email import policy
from email.message import EmailMessage
mid, groups = sys.stdin.read().split()
subject = 'UTF-8の件名：日本語ニュース～①ｶﾅ'
sender = '山田 花子 <hanako@example.jp>'
body = '本文の一行目です。絵文字😀も入ります。'
html = '<p>' + 'ＨＴＭＬの段落は長いので折り返されます。' * 4 + '</p>'
m = EmailMessage(policy=policy.SMTP)
m['From'] = sender
m['Newsgroups'] = groups
m['Subject'] = subject
m['Message-ID'] = mid
m.set_content(body + '\n二行目\n', cte='8bit')
m.add_alternative(html + '\n', subtype='html', cte='quoted-printable')
sjis = lambda t: sjis_kept(t).hex()
print(m.as_bytes().hex())
print(sjis(subject), sjis(sender), sjis(body), sjis(html))
)";
    const auto output =
        RunPython(std::string(kSjisKeptPython) + kScript, messageId + " " + newsgroups + "\n");
    if (!output) return std::nullopt;
    std::istringstream lines(*output);
    std::string article, subject, from, body, html;
    // Reading with >> treats line breaks and spaces alike as separators. Fewer than five words
    // gives nullopt.
    if (!(lines >> article >> subject >> from >> body >> html)) return std::nullopt;
    return Utf8Article{FromHex(article), FromHex(subject), FromHex(from), FromHex(body),
                       FromHex(html)};
}

}  // namespace test_support
