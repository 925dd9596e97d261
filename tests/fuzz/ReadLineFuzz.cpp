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
        fuzz::Check(std::strpbrk(line, "\r\n") == nullptr);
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
