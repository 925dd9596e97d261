#pragma once
// The outbox: posts that could not reach their server, kept with everything the user wrote, one
// file per post in the folder "outbox" of the working folder, until they are sent or deleted.
// Each file is written whole under a temporary name and renamed into place, so a kill leaves
// either the post or nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "kestro/compose/ArticlePost.h"

namespace compose {

inline constexpr const char* kOutboxFolder = "outbox";

// Keeps the post; the file's path (empty when it could not be written).
std::filesystem::path SaveToOutbox(const std::filesystem::path& workDir,
                                   const PostRequest& request);
// Replaces a kept post by the request (after an edit); false when it could not be written.
bool UpdateOutboxPost(const std::filesystem::path& file, const PostRequest& request);
// The kept posts, oldest first.
std::vector<std::filesystem::path> OutboxPosts(const std::filesystem::path& workDir);
// False for a file that is not a whole kept post.
bool LoadOutboxPost(const std::filesystem::path& file, PostRequest& request);
void RemoveOutboxPost(const std::filesystem::path& file);

// Sends every kept post (settingsPath: kestro.ini, for the identity); a sent one leaves the
// outbox, one the server refused stays with its message. Stops at the first that cannot reach
// its server. Returns the number sent.
struct OutboxResult {
    int nSent = 0;
    int nLeft = 0;
    std::vector<std::string> messages;  // Shift-JIS, one for each post that was not sent
};
OutboxResult SendOutbox(const std::filesystem::path& workDir,
                        const std::filesystem::path& settingsPath, IPostView& view);

}  // namespace compose
