#pragma once
// The address book of mdbFile as a header update's collector of senders, as the window hands it.
#include <filesystem>
#include <memory>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/personal/AddressBook.h"

namespace test_support {

class AddressBookSenders final : public nntp::ISenderCollector {
public:
    explicit AddressBookSenders(std::filesystem::path mdbFile) : m_book(std::move(mdbFile)) {}
    void Collect(const std::string& name, const std::string& address, const std::string& server,
                 const std::string& group) override {
        m_book.Collect(name, address, server, group);
    }
    bool Commit() override { return m_book.Commit(); }

private:
    CSenderCollector m_book;
};

}  // namespace test_support

namespace test_support {

// A header update's request whose senders go to the address book of mdbPath, as the window's.
// Copies share the one collector.
struct CollectingRequest : nntp::HeaderUpdateRequest {
    CollectingRequest() = default;
    CollectingRequest(store::GroupFiles groupFiles, std::filesystem::path mdb, bool latestOnly)
        : mdbPath(std::move(mdb)), book(std::make_shared<AddressBookSenders>(mdbPath)) {
        files = std::move(groupFiles);
        bLatestOnly = latestOnly;
        senders = book.get();
    }
    std::filesystem::path mdbPath;
    std::shared_ptr<AddressBookSenders> book;
};

}  // namespace test_support
