// A text file (an article, a message, a part file) read line by line by both converters.
#include <cstring>

#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

template <typename Converter>
void ReadAll(const std::filesystem::path& path, std::size_t size) {
    CFile file;
    fuzz::Check(file.Open(path, CFile::modeRead));
    std::size_t delivered = 0;
    while (const char* line = Converter::ReadLine(file)) {
        const std::size_t length = std::strlen(line);
        fuzz::Check(length < Converter::kLineBufferSize);
        // A line end is only ever the second byte of a double-byte character.
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (Converter::IsLeadByte(c))
                ++i;
            else
                fuzz::Check(c != '\r' && c != '\n');
        }
        delivered += length;
        fuzz::Check(delivered <= size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    const std::filesystem::path& path = file.Write(fuzz::AsText(data, size));
    ReadAll<CTextConverter>(path, size);
    ReadAll<viewer::CTextConverter>(path, size);
    return 0;
}
