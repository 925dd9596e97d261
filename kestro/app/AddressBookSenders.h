/*
 * Adapts CSenderCollector to nntp::ISenderCollector, so a header update can hand each sender's
 * name, address, server and group to the address book, then commit them. Both calls pass straight
 * through.
 */
#pragma once
// The address book as the header update's collector of senders.
#include <filesystem>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/personal/AddressBook.h"

class CAddressBookSenders final : public nntp::ISenderCollector {
public:
    explicit CAddressBookSenders(std::filesystem::path mdbFile) : m_book(std::move(mdbFile)) {}
    void Collect(const std::string& name, const std::string& address, const std::string& server,
                 const std::string& group) override {
        m_book.Collect(name, address, server, group);
    }
    bool Commit() override { return m_book.Commit(); }

private:
    CSenderCollector m_book;
};
