// The header lines of one HEAD reply, as received, fed to the header update's parser: the values
// stay within their bounds and the stored reference fits its field.
#include "kestro/nntp/HeaderLineParser.h"
#include "kestro/nntp/SenderSplit.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nntp::CHeaderLineParser parser;
    for (std::string_view line : fuzz::Lines(fuzz::AsText(data, size)))
        parser.Feed(std::string(line));
    parser.End();
    const nntp::HeaderValues& v = parser.Values();
    fuzz::Check(v.strReferences.size() < nntp::CHeaderLineParser::kReferencesSize);
    for (const std::string* value :
         {&v.strMessageId, &v.strFrom, &v.strSubject, &v.strDate, &v.strContentType})
        fuzz::Check(value->size() <= nntp::CHeaderLineParser::kValueSize);
    fuzz::Check(parser.LastReference().size() <= 255);
    std::string name, address;
    nntp::SplitSender(v.strFrom, name, address);
    return 0;
}
