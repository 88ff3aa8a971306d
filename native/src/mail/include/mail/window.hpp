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
  std::uint32_t offset = 0;   // UIDs skipped from the newest (after `before_uid`)
  std::optional<std::string> search;
  // The next window of a listing: only UIDs below the lowest one the listing read, so that
  // messages arriving or expunged meanwhile shift nothing; and the UIDVALIDITY that listing was
  // read under, refused when the folder now has another (or none).
  std::optional<std::uint32_t> before_uid;
  std::optional<std::uint32_t> uid_validity;
};

// What read_window does beside the window: `rows` false reads no message (only where the folder
// stands); `known`, UIDs of messages listed before whose presence is asked (answered in `gone`).
struct WindowChecks {
  bool rows = true;
  std::vector<std::uint32_t> known;
};

// The search text as sent: control characters removed, then surrounding white space; nothing
// when that leaves it empty.
std::optional<std::string> clean_search(std::string_view text);

// SELECT, UID SEARCH (and a UID SEARCH of `known` in the same write), one UID FETCH of headers
// and structures, then one partial UID FETCH per distinct preview part, with a UID SEARCH of the
// asked UIDs not read when there are any (in the same write as the previews). Opens and closes
// its own connection.
MailResult<WindowRecord> read_window(const ServerSettings& server, const Credentials& login, const WindowRequest& request,
                                     const WindowChecks& checks = {});

// read_window's messages alone. SELECT, UID SEARCH, one UID FETCH of headers and structures, then one partial UID FETCH per
// distinct preview part. Opens and closes its own connection.
MailResult<std::vector<HeaderRecord>> list_window(const ServerSettings& server, const Credentials& login,
                                                  const WindowRequest& request);

}  // namespace norvel::mail
