#pragma once
// The sender of a From value, as the address book collects it.
#include <string>

namespace nntp {

// Splits a From value into the sender's display name and address (see the forms in the tests).
void SplitSender(const std::string& from, std::string& name, std::string& address);

}  // namespace nntp
