// Message content through GMime: header records, addresses, previews, the walk of a whole
// message and the part at an address. No network here; GMime stays behind this interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mail/imap_parser.hpp"
#include "mail/records.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

// ---- Small readers --------------------------------------------------------------------------

// INTERNALDATE ("17-Jul-1996 02:44:25 -0700", day possibly space-padded) as seconds since 1970.
std::optional<std::int64_t> parse_internal_date(std::string_view text);
// "2024-03-05T14:07:00Z".
std::string rfc3339_utc(std::int64_t seconds);

// The summary of one FETCH response; nothing when it carries no UID.
std::optional<FetchSummary> fetch_summary(const imap::FetchData& fetch, std::uint32_t attachment_count);

// Header record from the raw header block (preview empty). Unreadable dates, addresses and ids
// fall back as documented; nothing here fails.
HeaderRecord build_header(std::string_view folder, const FetchSummary& summary, std::string_view header_bytes);

// The header value with each run of adjacent encoded words of one charset made one word, so a
// character that a mailer split over two B words decodes whole. Other text is kept as it is.
std::string join_encoded_words(std::string_view value);

// An address-list header value; [] when absent or unreadable. Groups give their members.
std::vector<Address> parse_addresses(std::optional<std::string_view> value);

// Keeps ASCII letters, digits, "+", "-", "." and "_"; "utf-8" when nothing is left.
std::string clean_token(std::string_view text);

// Repairs the end of a part cut at a byte count: base64 loses white space and keeps whole
// quanta, quoted-printable loses a dangling "=" escape.
std::string repair_cut(std::string_view data, std::string_view encoding);

// The text of a (repaired) preview: transfer decoding then charset decoding; when either fails,
// the bytes read as UTF-8 with invalid sequences replaced.
std::string decode_preview(std::string_view data, std::string_view encoding, std::string_view charset);

// The first `count` Unicode scalar values of a UTF-8 text.
std::string first_chars(std::string_view utf8, std::size_t count);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// ---- Whole messages -------------------------------------------------------------------------

class ParsedMessage {
 public:
  // Failure: the parser's description.
  static shell::Result<ParsedMessage> parse(std::string_view raw);
  ParsedMessage(ParsedMessage&&) noexcept;
  ParsedMessage& operator=(ParsedMessage&&) noexcept;
  ~ParsedMessage();

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit ParsedMessage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct InlineImage {
  std::string media_type;
  std::string content;
};

struct MimeWalk {
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::vector<AttachmentDescriptor> attachments;  // in walk order
  std::map<std::string, InlineImage> inline_images;  // by content id, ascending
};

// Largest image inlined into the HTML as a data: address.
inline constexpr std::size_t kMaxInlineImage = 4u << 20;

MimeWalk walk_mime(const ParsedMessage& message);

struct PartData {
  std::string media_type;
  std::optional<std::string> filename;  // "filename" of Content-Disposition, else "name" of Content-Type
  std::optional<std::string> content;   // decoded octets (transfer decoding only)
  std::string decode_error;             // why content is absent
  // An attached message whose bytes stand in the message as they are (7bit, 8bit or binary):
  // GMime would hand it back re-serialised, so its octets are to be read from the server.
  bool verbatim_message = false;
};

// The part at an address of part numbers; nothing when the address does not exist.
std::optional<PartData> find_part(const ParsedMessage& message, std::span<const std::uint32_t> numbers);

}  // namespace norvel::mail
