/*
 * Keeps news server passwords in the desktop secret service through libsecret's synchronous calls.
 * Every call uses the one schema below, with the host and user strings as its two attributes, so a
 * password stored for a host and user pair is found and cleared by that same pair. A GError from
 * any call is freed and turned into plain failure: nothing found, false, or silence for Forget.
 */
#include "kestro/nntp/SecretServiceStore.h"

#include <libsecret/secret.h>

namespace nntp {

namespace {

// Built once on first use as a function-local static and returned by address, so libsecret always
// gets the same schema object; the null-named entry ends the attribute list.
const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.kestro.NewsServer",
                                        SECRET_SCHEMA_NONE,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Frees the error when one was set, so callers keep only its truth value and must not touch the
// GError pointer afterwards.
bool Succeeded(GError* error) {
    if (!error) return true;
    g_error_free(error);
    return false;
}

}  // namespace

std::optional<std::string> CSecretServiceStore::Lookup(const std::string& host,
                                                       const std::string& user) {
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(Schema(), nullptr, &error, "host", host.c_str(),
                                                  "user", user.c_str(), nullptr);
    // A lookup without an error may still find nothing and return null; both cases give nullopt.
    if (!Succeeded(error) || !password) return std::nullopt;
    std::string text(password);
    // The std::string copy is taken first because the libsecret buffer is released here.
    secret_password_free(password);
    return text;
}

bool CSecretServiceStore::Store(const std::string& host, const std::string& user,
                                const std::string& password) {
    GError* error = nullptr;
    // The label is only what the keyring shows the user: for host h and user u it reads "kestro:
    // u@h". Lookups go by the attributes alone.
    const std::string label = "kestro: " + user + "@" + host;
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                               nullptr, &error, "host", host.c_str(), "user", user.c_str(),
                               nullptr);
    return Succeeded(error);
}

void CSecretServiceStore::Forget(const std::string& host, const std::string& user) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "host", host.c_str(), "user",
                               user.c_str(), nullptr);
    // The result is dropped because Forget has nothing to report; the call only frees an error
    // that was set.
    Succeeded(error);
}

}  // namespace nntp
