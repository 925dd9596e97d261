/*
 * Checks and makes Message-IDs. Both checks rest on a dot-atom test of letters, digits and atom
 * specials. MessageIdDomain takes the domain from the settings file, else from the address, else
 * kFallbackDomain. MakeMessageId joins the current time and 64 random bits, both in base 36, with
 * that domain.
 */
#include "kestro/compose/MessageId.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "platform/Profile.h"

namespace compose {
namespace {

bool IsAtomChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view kAtomSpecials = "!#$%&'*+-/=?^_`{|}~";
    return kAtomSpecials.find(c) != std::string_view::npos;
}

bool IsDotAtom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    char previous = 0;
    for (char c : text) {
        // A dot is rejected right after another dot, any other character unless it is an atom
        // character; with the end checks above this rules out empty atoms, so "a..b" and "a."
        // fail.
        if (c == '.' ? previous == '.' : !IsAtomChar(c)) return false;
        previous = c;
    }
    return true;
}

std::string Base36(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    // The do-while gives "0" for zero; digits go in at the front, most significant first: 71 is
    // 1×36+35, giving "1z".
    do {
        text.insert(text.begin(), kDigits[value % 36]);
        value /= 36;
    } while (value);
    return text;
}

std::uint64_t RandomBits() {
    std::uint64_t value = 0;
    // Falls back to two std::random_device draws when OpenSSL cannot supply the bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) == 1) return value;
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

bool IsMessageIdDomain(std::string_view domain) { return IsDotAtom(domain); }

bool IsMessageId(std::string_view id) {
    // The shortest form "<a@b>" has 5 characters; the 250 bound counts the brackets.
    if (id.size() < 5 || id.size() > 250 || id.front() != '<' || id.back() != '>') return false;
    id = id.substr(1, id.size() - 2);
    const std::size_t at = id.find('@');
    return at != std::string_view::npos && IsDotAtom(id.substr(0, at)) &&
           IsDotAtom(id.substr(at + 1));
}

std::string MessageIdDomain(const std::filesystem::path& settingsPath, const std::string& email) {
    const std::string setting = platform::GetPrivateProfileString(
        kPostingSection, kMessageIdDomainKey, "", 1024, settingsPath);
    if (IsMessageIdDomain(setting)) return setting;
    const std::string address = AddressOf(email);
    // The last "@" splits the address: "a@b" gives "b"; an address without one falls through to
    // kFallbackDomain.
    const std::size_t at = address.rfind('@');
    if (at != std::string::npos && IsMessageIdDomain(address.substr(at + 1)))
        return address.substr(at + 1);
    return kFallbackDomain;
}

std::string MakeMessageId(const std::string& domain) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Microseconds since the epoch; two IDs made in the same microsecond still differ in their
    // random part.
    return "<" + Base36(static_cast<std::uint64_t>(now.count())) + "." + Base36(RandomBits()) +
           "@" + (IsMessageIdDomain(domain) ? domain : std::string(kFallbackDomain)) + ">";
}

std::string AddressOf(std::string_view from) {
    // The last "<" and the ">" after it are taken; without such a pair the whole value is trimmed,
    // so "Name <a@b>" and " a@b " both give "a@b".
    const std::size_t open = from.rfind('<');
    if (open != std::string_view::npos) {
        const std::size_t close = from.find('>', open);
        if (close != std::string_view::npos) from = from.substr(open + 1, close - open - 1);
    }
    const std::size_t first = from.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = from.find_last_not_of(" \t");
    return std::string(from.substr(first, last - first + 1));
}

}  // namespace compose
