#pragma once
// The local INN news server that scripts/inn-start runs on 127.0.0.1:119, its test groups and
// articles, and a plain blocking line client for tests and benchmarks that talk to a server
// without the product's transport.
#include <string>
#include <vector>

namespace test_support {

inline constexpr const char* kInnHost = "127.0.0.1";
inline constexpr unsigned short kInnPort = 119;

// Groups created by scripts/inn-start (see the comment at its top).
inline constexpr const char* kGroupPlain = "kestro.test.plain";        // <plain-1..3@kestro.test>
inline constexpr const char* kGroupJapanese = "kestro.test.japanese";  // <jp-1@..>, <jp-alt-1@..>
inline constexpr const char* kGroupLarge = "kestro.test.large";        // <large-1@kestro.test>
inline constexpr const char* kGroupEmpty = "kestro.test.empty";        // never posted to
inline constexpr const char* kGroupPost = "kestro.test.post";          // tests post here
inline constexpr const char* kGroupFill = "kestro.test.fill";          // FillGroup's default
inline constexpr const char* kGroupSync = "kestro.test.sync";  // synchronise tests post here
inline constexpr const char* kGroupCharset = "kestro.test.charset";  // charset-guess tests post here

// A blocking NNTP line client over a plain socket (TCP_NODELAY, quick acknowledgements).
class LineClient {
public:
    LineClient() = default;
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Connects and reads the greeting; true when it is 200 or 201.
    bool Open(const std::string& host = kInnHost, unsigned short port = kInnPort);
    void Close();
    int Fd() const { return m_fd; }

    bool SendLine(const std::string& line);  // adds "\r\n"
    bool SendRaw(const std::string& bytes);
    // One line without its line end; false when the connection ended.
    bool ReadLine(std::string& line);
    // Sends a command and returns its status line ("" when the connection ended).
    std::string Command(const std::string& line);
    // The lines of a multi-line response after its status line, up to (not including) ".",
    // with leading dots undoubled.
    bool ReadBody(std::vector<std::string>& lines);
    // POST of an article given as header and body lines; returns the final status line.
    std::string Post(const std::vector<std::string>& headers, const std::vector<std::string>& body);

private:
    bool Fill();
    int m_fd = -1;
    std::string m_pending;
};

// True when a news server answers on 127.0.0.1:119 with 200.
bool InnIsUp();

// Posts count plain articles ("Fill article K") to group over one connection; returns how many
// were accepted with 240.
int FillGroup(const std::string& group, int count);

// Fills group up to at least count articles (posting only the missing ones, so a benchmark can
// call it every run); returns the number of articles the group holds afterwards.
long EnsureArticles(const std::string& group, long count);
// The group's last article number once it holds at least count articles (EnsureArticles); 0 when
// the server is missing or the group could not be filled.
long FilledGroupLast(const std::string& group, long count);

// A client that waits for each reply: sends "verb n" for every article n of [first, last] of group,
// one after another, each reply coded okCode read to its end. Returns the number of lines read,
// -1 when the server or the group could not be had.
long CommandsOneByOne(const std::string& group, const std::string& verb, const std::string& okCode,
                      long first, long last);

// The group's first and last article numbers from GROUP; false when it does not exist.
bool InnGroupRange(const std::string& group, long& first, long& last);

}  // namespace test_support
