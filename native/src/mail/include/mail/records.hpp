// Plain records of the mail engine. Their JSON forms (camelCase keys, in order) belong to the
// command layer; every text here is valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvel::mail {

struct Address {
  std::string email;
  std::optional<std::string> name;
  bool operator==(const Address&) const = default;
};

struct FolderRecord {
  std::string path;  // the server's name as listed (modified UTF-7, not decoded)
  std::optional<std::string> delimiter;
  std::vector<std::string> attributes;
  bool selectable = true;
  std::uint32_t total = 0;
  std::uint32_t unseen = 0;
  bool personal = true;  // false in another user's or a shared namespace: never a special folder
};

// What one FETCH response says about a message.
struct FetchSummary {
  std::uint32_t uid = 0;
  std::uint32_t size = 0;                     // RFC822.SIZE, 0 when absent
  std::optional<std::int64_t> internal_date;  // seconds since 1970, UTC
  std::uint32_t attachment_count = 0;
  bool seen = false, answered = false, flagged = false, draft = false, deleted = false;
};

struct HeaderRecord {
  std::uint32_t uid = 0;
  // The folder's UIDVALIDITY the UID was read under: every later use of the UID carries it back.
  std::optional<std::uint32_t> uid_validity;
  std::string folder;
  std::string subject;
  std::vector<Address> from, to, cc, bcc, reply_to;
  std::string date;  // RFC 3339, UTC, whole seconds: 2024-03-05T14:07:00Z
  std::optional<std::string> message_id;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  std::uint32_t size = 0;
  bool seen = false, answered = false, flagged = false, draft = false, deleted = false;
  std::uint32_t attachment_count = 0;
  std::string preview;
  bool preview_is_html = false;
};

// One window of a listing and where it stands in the folder, so that the page never takes a
// window shorter than asked for the folder's end: a message may be left out (a response that does
// not parse, a NO after some rows, an expunge between the search and the fetch).
struct WindowRecord {
  std::vector<HeaderRecord> messages;  // newest UID first
  std::optional<std::uint32_t> uid_validity;  // as the selection announced it
  // The UIDs the window asked for (0 and 0: none): `lowest` is where the next window starts.
  std::uint32_t highest = 0, lowest = 0;
  // UIDs the search matched below `lowest` (below `before_uid` when none was asked).
  std::uint32_t older = 0;
  // Asked, still in the folder, and not read: the messages the listing cannot show.
  std::uint32_t unreadable = 0;
  // Of the UIDs the caller asked about, those the folder no longer holds.
  std::vector<std::uint32_t> gone;
};

struct ProbeRecord {
  bool ok = false;
  std::vector<std::string> folders;
  std::optional<std::string> error;  // a mail error text
  bool certificate_error = false;
};

struct AttachmentDescriptor {
  std::string id;  // part numbers joined by "."
  std::string filename;
  std::string mime_type;
  std::uint32_t size = 0;  // decoded octets
  bool inline_ = true;     // false only for disposition "attachment"
  std::optional<std::string> content_id;
};

struct BodyRecord {
  HeaderRecord header;
  std::string text;
  std::optional<std::string> html;
  std::vector<AttachmentDescriptor> attachments;
};

struct AttachmentContent {
  std::string filename;
  std::string mime_type;
  std::string content;  // standard Base64 with padding
};

}  // namespace norvel::mail
