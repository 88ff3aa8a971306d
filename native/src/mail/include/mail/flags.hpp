// Setting or clearing one flag on listed messages, and moving listed messages to another
// folder. Messages are named by UID; a plain EXPUNGE is never sent, so no other message of the
// folder is ever removed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mail/session.hpp"

namespace norvel::mail {

// "seen" -> "\Seen" (also answered, flagged, deleted, draft; exact lower case), else nothing.
std::optional<std::string_view> imap_flag(std::string_view name);

enum class FlagValue : bool { clear = false, set = true };

// `validity`: the UIDVALIDITY the UIDs were listed under; a selection under another one (or
// none) acts on nothing (check_listed_validity).
// An empty list succeeds at once, before the flag name is looked at; an unknown flag name is
// refused before any connection.
MailResult<void> set_flags(const ServerSettings& server, const Credentials& login, std::string_view folder,
                           std::uint32_t validity, std::span<const std::uint32_t> uids, std::string_view flag,
                           FlagValue value);

// UID MOVE when the server has MOVE; else UID COPY, \Deleted, and UID EXPUNGE of just those UIDs
// when it has UIDPLUS (without UIDPLUS the copies stay and the call fails).
MailResult<void> move_messages(const ServerSettings& server, const Credentials& login, std::string_view folder,
                               std::uint32_t validity, std::span<const std::uint32_t> uids, std::string_view target);

}  // namespace norvel::mail
