// One window of a folder's messages, newest UID first, with headers and short previews.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/records.hpp"
#include "mail/session.hpp"

namespace norvel::mail {

inline constexpr std::uint32_t kMaxWindow = 200;
inline constexpr std::uint32_t kPreviewOctets = 4096;
inline constexpr std::size_t kPreviewChars = 1000;

struct WindowRequest {
  std::string folder;
  std::uint32_t limit = 50;   // 0 counts as 1; at most kMaxWindow
  std::uint32_t offset = 0;   // UIDs skipped from the newest
  std::optional<std::string> search;
};

// The search text as sent: control characters removed, then surrounding white space; nothing
// when that leaves it empty.
std::optional<std::string> clean_search(std::string_view text);

// SELECT, UID SEARCH, one UID FETCH of headers and structures, then one partial UID FETCH per
// distinct preview part. Opens and closes its own connection.
MailResult<std::vector<HeaderRecord>> list_window(const ServerSettings& server, const Credentials& login,
                                                  const WindowRequest& request);

}  // namespace norvel::mail
