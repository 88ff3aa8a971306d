/*
 * Builds outgoing messages as CR LF text. outgoing_mailbox and outgoing_message_id validate and
 * normalise what the user supplied. build_message asks GMime for the From, To, Cc, Subject and
 * Date headers, adds In-Reply-To and References by hand, then writes either one text/plain body or
 * a multipart/mixed body. Each part gets its transfer encoding from choose_encoding.
 * with_bcc_header takes an already built message and inserts a Bcc header just before its
 * MIME-Version line. ensure_gmime runs g_mime_init once before any GMime call.
 */
#include "mail/message_builder.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include <gmime/gmime.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "ascii.hpp"
#include "mail/error.hpp"
#include "platform/file_access.hpp"
#include "shell/gobject.hpp"

namespace norvel::mail {

namespace {

// call_once makes g_mime_init run a single time per process, even when several threads build
// messages at once.
void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

using shell::GRef;

// Deleter that lets unique_ptr free the GMime format options on every return path.
struct FreeFormat {
  void operator()(GMimeFormatOptions* f) const { g_mime_format_options_free(f); }
};

std::string take_gstring(char* p) { return shell::GChars(p).str(); }

// ---- Addresses ------------------------------------------------------------------------------

bool is_atext(char c) {
  // Accepts ASCII letters, digits and the specials below. Any byte outside ASCII, UTF-8 included,
  // is refused.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) return true;
  constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~";
  return kSpecials.find(c) != std::string_view::npos;
}

// Only a dot-atom local part passes: 1 to 64 characters, with no leading, trailing or doubled dot.
// local[i - 1] is read only for i > 0, since a dot at index 0 has already returned false.
bool valid_local_part(std::string_view local) {
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
  for (std::size_t i = 0; i < local.size(); ++i) {
    if (local[i] == '.') {
      if (local[i - 1] == '.') return false;
    } else if (!is_atext(local[i])) {
      return false;
    }
  }
  return true;
}

bool valid_address_literal(std::string_view literal) {
  if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
  std::string_view inner = literal.substr(1, literal.size() - 2);
  if (istarts_with(inner, "IPv6:")) inner.remove_prefix(5);
  for (char c : inner)
    if (!(is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':')) return false;
  return !inner.empty();
}

bool valid_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  if (domain.front() == '[') return valid_address_literal(domain);
  // label counts the characters of the current label. Each label must be 1 to 63 letters, digits
  // or hyphens and may neither start nor end with a hyphen. E.g. "a-.b" fails at the dot after a
  // hyphen, and "a..b" fails because label is 0 there.
  std::size_t label = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    if (c == '.') {
      if (label == 0 || domain[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const bool ldh = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-';
    if (!ldh || (label == 0 && c == '-') || ++label > 63) return false;
  }
  // Also refuses a trailing dot, because label is 0 after it.
  return label > 0 && domain.back() != '-';
}

bool blank(std::string_view text) { return trim_ascii(text).empty(); }

// The id characters: printable ASCII but space and the brackets that delimit it.
bool is_id_char(char c) { return c > 0x20 && c < 0x7F && c != '<' && c != '>'; }

// "In-Reply-To: <a>" or "References: <a>" then one " <b>" line per further id, within the
// 998-octet line limit because each id is at most 900 characters.
void append_id_header(std::string& out, std::string_view name, const std::vector<std::string>& ids) {
  // Nothing is written for an empty list, so a message without references gets no References
  // header.
  if (ids.empty()) return;
  out += name;
  out += ":";
  for (const std::string& id : ids) {
    // Each id after the first goes on a folded continuation line, which starts with the space that
    // folding needs.
    if (&id != &ids.front()) out += "\r\n";
    out += " <" + id + ">";
  }
  out += "\r\n";
}

// ---- Bodies ---------------------------------------------------------------------------------

bool is_printable_or_tab(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; }

// ASCII that a 7bit body may carry: no NUL nor other control byte besides tab and line ends,
// which the MIME rules refuse in 7bit data and servers strip or reject.
bool is_7bit_text(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x7F and above fail, so any UTF-8 multibyte character sends the body to
    // quoted-printable or base64.
    if (u >= 0x7F || (u < 0x20 && c != '\t' && c != '\r' && c != '\n')) return false;
  }
  return true;
}

// Lines end at CR LF or at a lone CR or LF. E.g. a first line of 76 characters fails, and so does
// a later line of 75.
bool short_lines(std::string_view s) {
  std::size_t limit = 75;  // the first line may be one character longer
  std::size_t length = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      length = 0;
      limit = 74;
      continue;
    }
    if (++length > limit) return false;
  }
  return true;
}

// Keeps CR LF pairs as hard line breaks and encodes every other byte on its own. '=' and bytes
// outside 33–126 become =XX, as do a space or tab that ends a line. Soft breaks keep each line
// within 76 characters.
std::string quoted_printable(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  std::size_t line = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += "\r\n";
      line = 0;
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    // A lone LF doesn't count as a line end here. encoded passes UTF-8 text through crlf_line_ends
    // first, so its line ends arrive as CR LF.
    const bool at_line_end = i + 1 == s.size() || s[i + 1] == '\r';
    // White space before a line end would be lost in transit, so it is escaped there.
    const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_line_end);
    const std::size_t width = plain ? 1 : 3;
    // A line holds 76 characters, a soft break's "=" included.
    if (line + width > (at_line_end ? 76u : 75u)) {
      out += "=\r\n";
      line = 0;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
    line += width;
  }
  return out;
}

constexpr std::size_t kBase64LineOctets = 57;  // one line of 76 characters

// Exact size of the folded output: 4 characters for each started group of 3 octets, plus CR LF
// between lines but none after the last. E.g. 100 octets make 2 lines and 34 groups, so 136 + 2 =
// 138.
std::size_t base64_lines_size(std::size_t octets) {
  const std::size_t lines = (octets + kBase64LineOctets - 1) / kBase64LineOctets;
  return lines == 0 ? 0 : (octets + 2) / 3 * 4 + (lines - 1) * 2;
}

// Written in place at the end of `out`, line by line: a large file is encoded straight into
// the message, never into a copy of its own first.
void append_base64_lines(std::string& out, std::string_view s) {
  const std::size_t size = base64_lines_size(s.size());
  if (size == 0) return;
  const std::size_t start = out.size();
  out.resize(start + size + 1);  // + the NUL EVP_EncodeBlock writes
  auto* to = reinterpret_cast<unsigned char*>(out.data() + start);
  const auto* from = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size(); i += kBase64LineOctets) {
    const std::size_t n = std::min(kBase64LineOctets, s.size() - i);
    if (i > 0) {
      *to++ = '\r';
      *to++ = '\n';
    }
    // EVP_EncodeBlock returns the count it wrote without its NUL. The next CR LF or chunk
    // overwrites that NUL, and the final pop_back removes the last one.
    to += EVP_EncodeBlock(to, from + i, static_cast<int>(n));
  }
  out.pop_back();
}

std::string base64_lines(std::string_view s) {
  std::string out;
  append_base64_lines(out, s);
  return out;
}

struct EncodedBody {
  TransferEncoding encoding;
  std::string text;
};

// The encoding is chosen on the content as given. Valid UTF-8 is then rewritten with CR LF line
// ends before encoding, while other bytes, which always get base64, are encoded unchanged.
EncodedBody encoded(std::string_view content) {
  const TransferEncoding e = choose_encoding(content);
  if (!platform::is_valid_utf8(content)) return {e, encode_body(content, e)};
  return {e, encode_body(crlf_line_ends(content), e)};
}

// Ends with the blank line, so the encoded body must follow directly.
void append_part_headers(std::string& out, std::string_view content_type, TransferEncoding e) {
  out += "Content-Type: ";
  out += content_type;
  out += "\r\nContent-Transfer-Encoding: ";
  out += encoding_name(e);
  out += "\r\n\r\n";
}

// Ensures the single-part body ends in CR LF, since base64 output and text without a final break
// don't.
void end_with_line_break(std::string& out) {
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
}

// ---- Headers through GMime ------------------------------------------------------------------

void add_mailbox(InternetAddressList* list, const Mailbox& m) {
  // The name goes through header_text so a line break in it can't start a new header. An empty
  // result gives an address with no display name.
  const std::string name = m.name ? header_text(*m.name) : std::string();
  auto address = GRef<InternetAddress>::adopt(internet_address_mailbox_new(name.empty() ? nullptr : name.c_str(), m.address.c_str()));
  internet_address_set_charset(address.get(), "utf-8");
  internet_address_list_add(list, address.get());
}

std::string header_block(const OutgoingMessage& m, std::int64_t date, GMimeFormatOptions* format) {
  auto msg = GRef<GMimeMessage>::adopt(g_mime_message_new(FALSE));
  // The sender is added by address alone, with no display name.
  add_mailbox(g_mime_message_get_from(msg.get()), Mailbox{m.from.address, std::nullopt});
  g_mime_message_set_subject(msg.get(), header_text(m.subject).c_str(), "utf-8");
  for (const Mailbox& r : m.to) add_mailbox(g_mime_message_get_to(msg.get()), r);
  for (const Mailbox& r : m.cc) add_mailbox(g_mime_message_get_cc(msg.get()), r);
  // date is Unix seconds, shown in the local time zone. If GLib can't build the time, the message
  // has no Date header.
  std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> when(g_date_time_new_from_unix_local(date),
                                                                 &g_date_time_unref);
  if (when) g_mime_message_set_date(msg.get(), when.get());
  // The header block comes back with the CR LF newlines set in format.
  return take_gstring(g_mime_object_get_headers(GMIME_OBJECT(msg.get()), format));
}

// " attachment; filename=…" with CR LF, RFC 2231 for a name that needs it.
std::string disposition(std::string_view filename, GMimeFormatOptions* format) {
  auto d = GRef<GMimeContentDisposition>::adopt(g_mime_content_disposition_new());
  g_mime_content_disposition_set_disposition(d.get(), "attachment");
  const std::string name = header_text(filename);
  g_mime_content_disposition_set_parameter(d.get(), "filename", name.c_str());
  if (GMimeParam* p = g_mime_param_list_get_parameter(g_mime_content_disposition_get_parameters(d.get()), "filename"))
    g_mime_param_set_charset(p, "utf-8");
  return take_gstring(g_mime_content_disposition_encode(d.get(), format));
}

}  // namespace

// Trims the address and splits it at the last '@', so "a@b@c" tests the local part "a@b", which
// the '@' then fails. The whole address is limited to 254 characters, and "ann@" fails on its
// empty domain.
MailResult<Mailbox> outgoing_mailbox(const OutgoingAddress& address) {
  const std::string_view trimmed = trim_ascii(address.email);
  const std::size_t at = trimmed.rfind('@');
  const bool ok = at != std::string_view::npos && trimmed.size() <= 254 && valid_local_part(trimmed.substr(0, at)) &&
                  valid_domain(trimmed.substr(at + 1));
  if (!ok) return mail_err(Code::requete_invalide, "Adresse invalide : " + address.email);
  Mailbox m{std::string(trimmed), std::nullopt};
  // A name that is blank after header_text is dropped. Otherwise the original text is kept, and
  // add_mailbox cleans it again.
  if (address.name && !blank(header_text(*address.name))) m.name = *address.name;
  return m;
}

// Accepts an id with or without angle brackets and returns it bare, e.g. "<x@y>" gives "x@y". It
// needs a non-empty part on each side of the last '@', at most 900 characters, and only printable
// ASCII without space or angle brackets.
MailResult<std::string> outgoing_message_id(std::string_view id) {
  std::string_view bare = trim_ascii(id);
  if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>') bare = bare.substr(1, bare.size() - 2);
  const std::size_t at = bare.rfind('@');
  bool ok = !bare.empty() && bare.size() <= 900 && at != std::string_view::npos && at > 0 && at + 1 < bare.size();
  for (std::size_t i = 0; ok && i < bare.size(); ++i) ok = is_id_char(bare[i]);
  if (!ok) return mail_err(Code::requete_invalide, "Identifiant de message invalide : " + std::string(id));
  return std::string(bare);
}

// Turns every control byte except tab into a space, and a CR LF pair into a single space, e.g.
// "a\r\nb" gives "a b". Other bytes, UTF-8 included, pass unchanged.
std::string header_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // one break, one space
    out += (c < 0x20 && c != '\t') || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  return out;
}

std::string_view encoding_name(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::seven_bit: return "7bit";
    case TransferEncoding::quoted_printable: return "quoted-printable";
    case TransferEncoding::base64: return "base64";
  }
  // Reached only for a value outside the enum.
  return "base64";
}

// Invalid UTF-8 always gets base64, and ASCII with short lines gets 7bit. Anything else gets
// quoted-printable, unless more than a third of its bytes lie outside printable ASCII. Line ends
// and UTF-8 bytes count as outside, e.g. "é\n" has 3 of its 3 bytes outside, and 9 > 3, so it gets
// base64.
TransferEncoding choose_encoding(std::string_view content) {
  if (!platform::is_valid_utf8(content)) return TransferEncoding::base64;
  if (is_7bit_text(content) && short_lines(content)) return TransferEncoding::seven_bit;
  std::size_t outside = 0;
  for (char c : content)
    if (!is_printable_or_tab(static_cast<unsigned char>(c))) ++outside;
  return outside * 3 > content.size() ? TransferEncoding::base64 : TransferEncoding::quoted_printable;
}

// Each lone CR, lone LF or CR LF becomes one CR LF, e.g. "a\nb\rc" gives "a\r\nb\r\nc".
std::string crlf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string encode_body(std::string_view content, TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::seven_bit: return std::string(content);
    case TransferEncoding::quoted_printable: return quoted_printable(content);
    case TransferEncoding::base64: return base64_lines(content);
  }
  return base64_lines(content);
}

// Builds 40 characters from 62 letters and digits using RAND_bytes. A failed call is retried, so
// the loop ends only once all 40 characters are drawn.
std::string random_boundary() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(40);
  while (out.size() < 40) {
    std::array<unsigned char, 64> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) continue;
    for (unsigned char b : bytes) {
      // 248 = 4 × 62: values above it would favour the first letters.
      if (b < 248 && out.size() < 40) out += kAlphabet[b % 62];
    }
  }
  return out;
}

MailResult<std::string> build_message(const OutgoingMessage& m, const BuildOptions& options) {
  ensure_gmime();
  // The format options make GMime write CR LF line ends, matching the parts written by hand.
  std::unique_ptr<GMimeFormatOptions, FreeFormat> format(g_mime_format_options_new());
  if (!format) return mail_err(Code::interne, "Message mal formé : options d’écriture indisponibles");
  g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);

  std::string out = header_block(m, options.date, format.get());
  if (out.empty()) return mail_err(Code::interne, "Message mal formé : en-têtes vides");
  if (m.in_reply_to) append_id_header(out, "In-Reply-To", {*m.in_reply_to});
  append_id_header(out, "References", m.references);
  // with_bcc_header finds this exact line, preceded by CR LF, to place the Bcc header.
  out += "MIME-Version: 1.0\r\n";

  // Without attachments the message is a single text/plain part and needs no boundary.
  if (m.attachments.empty()) {
    EncodedBody body = encoded(m.body_text);
    append_part_headers(out, "text/plain; charset=utf-8", body.encoding);
    out += body.text;
    end_with_line_break(out);
    return out;
  }

  // A boundary set in options is used as given; otherwise a random one is drawn.
  const std::string boundary = options.boundary.empty() ? random_boundary() : options.boundary;
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  const std::string delimiter = "--" + boundary + "\r\n";
  {
    EncodedBody body = encoded(m.body_text);
    out += delimiter;
    append_part_headers(out, "text/plain; charset=utf-8", body.encoding);
    out += body.text;
    // This CR LF ends the part, ahead of the next delimiter line.
    out += "\r\n";
  }
  std::size_t binary = 0;  // what the binary attachments will take, reserved at once
  for (const AttachmentFile& file : m.attachments)
    if (!platform::is_valid_utf8(file.content)) binary += base64_lines_size(file.content.size()) + 512;
  out.reserve(out.size() + binary);
  for (const AttachmentFile& file : m.attachments) {
    out += delimiter;
    // disposition's result starts with a space and ends with CR LF.
    out += "Content-Disposition:" + disposition(file.filename, format.get());
    // Non-UTF-8 files are base64-encoded straight into out. UTF-8 files go through encoded, which
    // may pick 7bit or quoted-printable and also normalises their line ends.
    if (!platform::is_valid_utf8(file.content)) {
      append_part_headers(out, "application/octet-stream", TransferEncoding::base64);
      append_base64_lines(out, file.content);
    } else {
      EncodedBody body = encoded(file.content);
      append_part_headers(out, "application/octet-stream", body.encoding);
      out += body.text;
    }
    out += "\r\n";
  }
  // The closing delimiter, with its trailing "--", ends the multipart body.
  out += "--" + boundary + "--\r\n";
  return out;
}

// Returns built unchanged when there are no Bcc recipients, when format options can't be made,
// when GMime writes nothing, or when no MIME-Version line is found. Otherwise the Bcc lines go
// just before that line.
std::string with_bcc_header(std::string built, const OutgoingMessage& m) {
  if (m.bcc.empty()) return built;
  ensure_gmime();
  std::unique_ptr<GMimeFormatOptions, FreeFormat> format(g_mime_format_options_new());
  if (!format) return built;
  g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
  auto msg = GRef<GMimeMessage>::adopt(g_mime_message_new(FALSE));
  for (const Mailbox& r : m.bcc) add_mailbox(g_mime_message_get_bcc(msg.get()), r);
  const std::string bcc = take_gstring(g_mime_object_get_headers(GMIME_OBJECT(msg.get()), format.get()));
  // The header block's own line: a folded header text never starts a line with it.
  constexpr std::string_view kMime = "\r\nMIME-Version: 1.0\r\n";
  const std::size_t at = built.find(kMime);
  if (bcc.empty() || at == std::string::npos) return built;
  // at + 2 skips the CR LF that ends the previous header, so the Bcc header starts its own line.
  built.insert(at + 2, bcc);
  return built;
}

}  // namespace norvel::mail
