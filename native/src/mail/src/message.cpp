/*
 * Reads one message over IMAP and turns it into what the interface shows. Both public readers go
 * through read_raw, which opens the folder with a whole-message UID FETCH queued behind the
 * selection, checks the folder's UIDVALIDITY against the caller's, and returns the BODY[] bytes
 * for the requested UID. fetch_message parses those bytes and walks the MIME tree into a
 * BodyRecord with header, preview, text, HTML and attachments. fetch_attachment finds one part by
 * its dotted number path and returns it base64-encoded. fetch_message sends LOGOUT in the same
 * write, while fetch_attachment keeps the connection because an embedded message part needs a
 * second fetch.
 */
#include "mail/message.hpp"

#include <limits>

#include "ascii.hpp"
#include "mail/mime.hpp"
#include "shell/base64.hpp"

namespace norvel::mail {

using imap::CommandLine;

namespace {

// Which of the two operations reads the message: their texts differ (the attachment ones are
// written without accents).
enum class Reader { message, attachment };

// Returns the header section including the blank line that ends it, cutting at whichever comes
// first, CR LF CR LF or a bare LF LF; with neither, the whole text is returned. E.g. "A:
// 1\r\n\r\nbody" gives its first 8 bytes.
std::string_view header_block(std::string_view raw) {
  const std::size_t crlf = raw.find("\r\n\r\n");
  const std::size_t lf = raw.find("\n\n");
  const std::size_t end = std::min(crlf == std::string_view::npos ? raw.size() : crlf + 4,
                                   lf == std::string_view::npos ? raw.size() : lf + 2);
  return raw.substr(0, end);
}

// What read_raw returns: the parsed FETCH answer, which supplies the summary fields, and the
// message's full bytes taken out of it.
struct RawMessage {
  imap::FetchData data;
  std::string raw;
};

// UID FETCH of the whole message.
CommandLine raw_fetch(std::uint32_t uid, Reader reader) {
  CommandLine cmd("UID FETCH ");
  // BODY.PEEK leaves the \Seen flag unchanged. The message reader also asks for flags, date and
  // size because fetch_message builds the header summary from them.
  cmd.raw(std::to_string(uid))
      .raw(reader == Reader::message ? " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])" : " (UID BODY.PEEK[])");
  return cmd;
}

// The message opened with its fetch sent in the same write (`logout`: the LOGOUT too), kept
// only when the answer is for that UID and has a body.
MailResult<RawMessage> read_raw(const ServerSettings& server, const Credentials& login, std::string_view folder,
                                std::uint32_t validity, std::uint32_t uid, Reader reader, bool logout,
                                std::optional<MailboxConnection>& kept) {
  std::vector<CommandLine> then;
  then.push_back(raw_fetch(uid, reader));
  SHELL_TRY(OpenedFolder opened, open_folder(server, login, folder, std::move(then), logout));
  // Stored before the checks below, so the caller holds the connection even when this function
  // then returns an error.
  kept = std::move(opened.connection);
  SHELL_TRY_VOID(check_listed_validity(folder, validity, opened.uid_validity));
  // Index 0: the fetch is the only command queued after the selection.
  SHELL_TRY(auto reply, batch_reply(opened.then, 0,
                                    reader == Reader::message ? "la lecture du message" : "la lecture de la pièce jointe"));
  for (auto& r : reply.untagged) {
    auto data = imap::try_read_fetch(std::move(r));
    if (!data || data->uid != uid) continue;
    for (auto& [section, bytes] : data->bodies) {
      // Only the whole-message body (empty section) that has bytes is taken; any other section is
      // skipped.
      if (!section.empty() || !bytes) continue;
      std::string raw = std::move(*bytes);
      return RawMessage{std::move(*data), std::move(raw)};
    }
  }
  // No usable FETCH answer for this UID is reported as a message no longer on the server.
  return mail_err(Code::dossier_introuvable, "Ce message n’existe plus sur le serveur. Actualisez la liste.");
}

MailResult<ParsedMessage> parse_raw(const std::string& raw) {
  auto parsed = ParsedMessage::parse(raw);
  if (!parsed) return mail_err(Code::protocole, fill("Le contenu de ce message est illisible : {}", {parsed.error()}));
  return std::move(parsed).value();
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  // Copies each stretch before a match and then the replacement, and resumes after the match, so
  // inserted text is never searched again.
  for (std::size_t at; (at = text.find(needle, from)) != std::string::npos; from = at + needle.size()) {
    out.append(text, from, at - from);
    out += with;
  }
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

MailResult<BodyRecord> fetch_message(const ServerSettings& server, const Credentials& login,
                                     std::string_view folder, std::uint32_t validity, std::uint32_t uid) {
  // Nothing depends on an earlier answer: selection, fetch and logout in one write after the login.
  std::optional<MailboxConnection> connection;
  SHELL_TRY(RawMessage raw, read_raw(server, login, folder, validity, uid, Reader::message, true, connection));
  SHELL_TRY(ParsedMessage parsed, parse_raw(raw.raw));

  // The UID matched, so the summary exists.
  const FetchSummary summary = fetch_summary(raw.data, 0).value_or(FetchSummary{});
  MimeWalk walk = walk_mime(parsed);
  BodyRecord body;
  body.header = build_header(folder, summary, header_block(raw.raw));
  body.header.uid_validity = validity;
  body.header.attachment_count = static_cast<std::uint32_t>(walk.attachments.size());
  // The preview prefers non-empty plain text. Otherwise it takes the HTML from its <body tag on,
  // so head and style markup don't use up the 1000 characters, and the flag marks the preview as
  // HTML.
  if (walk.text && !walk.text->empty()) {
    body.header.preview = first_chars(*walk.text, 1000);
  } else if (walk.html) {
    const std::size_t start = walk.html->find("<body");
    body.header.preview = first_chars(std::string_view(*walk.html).substr(start == std::string::npos ? 0 : start), 1000);
    body.header.preview_is_html = true;
  }
  if (walk.html) {
    // Each inline image referenced as cid:<id> in the HTML is replaced by a data URL carrying its
    // base64 content, so the HTML displays without further fetches. Images that are never
    // referenced are skipped.
    for (const auto& [cid, image] : walk.inline_images) {
      const std::string needle = "cid:" + cid;
      if (walk.html->find(needle) == std::string::npos) continue;
      replace_all(*walk.html, needle, "data:" + image.media_type + ";base64," + shell::base64_encode(image.content));
    }
  }
  body.text = walk.text.value_or("");
  body.html = std::move(walk.html);
  body.attachments = std::move(walk.attachments);
  return body;
}

// Turns a dotted part path into numbers, e.g. "1.2" gives {1, 2} and "+3" gives {3}. An empty
// piece ("1..2", "1."), a non-digit or a value above 4294967295 makes the whole id invalid. The
// check after each digit keeps n below 2^32 before the next ×10, so the 64-bit value cannot
// overflow.
MailResult<std::vector<std::uint32_t>> parse_attachment_id(std::string_view id) {
  std::vector<std::uint32_t> numbers;
  auto invalid = [] { return mail_err(Code::protocole, "Cette pièce jointe n’a pas d’adresse valide."); };
  for (;;) {
    const std::size_t dot = id.find('.');
    std::string_view piece = id.substr(0, dot);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return invalid();
    std::uint64_t n = 0;
    for (char c : piece) {
      if (!is_digit(c)) return invalid();
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > std::numeric_limits<std::uint32_t>::max()) return invalid();
    }
    numbers.push_back(static_cast<std::uint32_t>(n));
    if (dot == std::string_view::npos) return numbers;
    id.remove_prefix(dot + 1);
  }
}

MailResult<AttachmentContent> attachment_content(std::string media_type, std::optional<std::string> filename,
                                                 const std::string& octets) {
  // The limit is checked on the raw bytes, before the base64 copy, about a third larger, is made.
  if (octets.size() > kMaxAttachment)
    return mail_err(Code::protocole, "Cette pièce jointe est trop volumineuse pour être ouverte ici.");
  return AttachmentContent{filename.value_or("piece-jointe"), std::move(media_type), shell::base64_encode(octets)};
}

MailResult<AttachmentContent> fetch_attachment(const ServerSettings& server, const Credentials& login,
                                               std::string_view folder, std::uint32_t validity, std::uint32_t uid,
                                               std::string_view attachment_id) {
  // Parsed first, so a malformed id fails before any connection is opened.
  SHELL_TRY(auto numbers, parse_attachment_id(attachment_id));
  std::optional<MailboxConnection> kept;
  // logout is false because the connection must stay usable for the section fetch below.
  SHELL_TRY(RawMessage raw, read_raw(server, login, folder, validity, uid, Reader::attachment, false, kept));
  MailboxConnection& connection = *kept;
  SHELL_TRY(ParsedMessage parsed, parse_raw(raw.raw));
  auto part = find_part(parsed, numbers);
  if (!part) return mail_err(Code::dossier_introuvable, "Cette pièce jointe est introuvable dans le message.");
  if (part->verbatim_message) {
    // The server's own slice of the message: a saved .eml is then what was received.
    std::string section;
    // Rebuilds the dotted path from the parsed numbers, e.g. {1, 2} gives "1.2", which also drops
    // any '+' that was in the id.
    for (std::uint32_t n : numbers) section += (section.empty() ? "" : ".") + std::to_string(n);
    SHELL_TRY(auto reply, run_command(connection,
                                      CommandLine("UID FETCH ").raw(std::to_string(uid)).raw(" (UID BODY.PEEK[" + section + "])"),
                                      "la lecture de la pièce jointe"));
    // Cleared so that only bytes from the server's answer can fill it, never the locally parsed
    // ones.
    part->content.reset();
    for (auto& d : imap::merge_fetches(std::move(reply.untagged), {uid}))
      if (const auto* bytes = d.body(section); bytes != nullptr && *bytes) part->content = std::move(**bytes);
    if (!part->content) return mail_err(Code::dossier_introuvable, "Cette pièce jointe est introuvable dans le message.");
  }
  // The part was found, but its decoding failed; decode_error carries the reason.
  if (!part->content) return mail_err(Code::protocole, fill("Cette pièce jointe est illisible : {}", {part->decode_error}));
  auto content = attachment_content(std::move(part->media_type), std::move(part->filename), *part->content);
  connection.close();
  return content;
}

}  // namespace norvel::mail
