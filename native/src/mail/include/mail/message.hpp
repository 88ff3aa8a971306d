// One whole message (header, text, HTML with inline images, attachment list) and the decoded
// content of one attachment. Both read the complete raw message without setting \Seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/records.hpp"
#include "mail/session.hpp"

namespace norvel::mail {

// Largest decoded attachment handed back (exactly this size is accepted).
inline constexpr std::size_t kMaxAttachment = 64u << 20;

// `validity`: the UIDVALIDITY the UID was listed under (check_listed_validity).
MailResult<BodyRecord> fetch_message(const ServerSettings& server, const Credentials& login,
                                     std::string_view folder, std::uint32_t validity, std::uint32_t uid);

// "1.2" -> {1, 2}. Each piece an unsigned 32-bit decimal number, a leading "+" allowed.
// Check it before anything else: a bad address is refused without contacting the server.
MailResult<std::vector<std::uint32_t>> parse_attachment_id(std::string_view id);

MailResult<AttachmentContent> fetch_attachment(const ServerSettings& server, const Credentials& login,
                                               std::string_view folder, std::uint32_t validity, std::uint32_t uid,
                                               std::string_view attachment_id);

// The attachment answer from a part's decoded octets: the size limit, the file name rule and
// the Base64 content.
MailResult<AttachmentContent> attachment_content(std::string media_type, std::optional<std::string> filename,
                                                 const std::string& octets);

}  // namespace norvel::mail
