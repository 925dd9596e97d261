// A From value split into the sender's name and address for the address book.
#include "kestro/nntp/SenderSplit.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string from(fuzz::AsText(data, size));
    std::string name = "not set", address = "not set";
    nntp::SplitSender(from, name, address);
    // The split works in buffers of 1024 bytes: neither part can be longer.
    fuzz::Check(name.size() < 1024 && address.size() < 1024);
    return 0;
}
