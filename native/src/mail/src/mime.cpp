/*
 * Reads mail with GMime. It turns IMAP fetch data and raw header bytes into list records, decodes
 * short previews, and parses whole messages to find their text, HTML, attachments and inline
 * images. Entry points that call GMime on raw input first run ensure_gmime. Header values are
 * split locally and only their values go through GMime's decoders. Adjacent encoded words are
 * merged beforehand so a character split between words decodes whole. walk_mime numbers parts by
 * 1-based child indices joined with dots, and find_part follows the same numbers back to a part of
 * a ParsedMessage built by parse.
 */
#include "mail/mime.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include <gmime/gmime.h>

#include "ascii.hpp"
#include "shell/base64.hpp"
#include "shell/gobject.hpp"

namespace norvel::mail {

using shell::GRef;

namespace {

void ensure_gmime() {
  // call_once runs g_mime_init a single time even when several threads reach this together.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// For strings GMime allocates for the caller: the pointer is handed to shell::GChars and its text
// returned as a std::string.
std::string take(char* p) { return shell::GChars(p).str(); }

GRef<GMimeStream> memory_stream(std::string_view bytes) {
  // adopt takes over the one reference the stream constructor returns, so the GRef's release is
  // the last one.
  return GRef<GMimeStream>::adopt(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
}

std::string stream_bytes(GMimeStream* mem) {
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  // No byte array or an empty one both give an empty string.
  if (a == nullptr || a->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(a->data), a->len);
}

// First header of that name (case ignored, as GMime matches names).
const char* first_header(GMimeObject* obj, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  // A missing header list counts as zero fields, so the result is nullptr.
  const int n = list != nullptr ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hn = g_mime_header_get_name(h);
    if (hn != nullptr && iequals(hn, name)) return g_mime_header_get_value(h);
  }
  return nullptr;
}

// Ids of a Message-ID, In-Reply-To or References value, in the order written; empty for a null or
// unparsable value, each id passed through valid_utf8.
std::vector<std::string> message_ids(const char* value) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  GMimeReferences* refs = g_mime_references_parse(nullptr, value);
  if (refs == nullptr) return out;
  const int n = g_mime_references_length(refs);
  for (int i = 0; i < n; ++i)
    if (const char* id = g_mime_references_get_message_id(refs, i)) out.push_back(valid_utf8(id));
  // The ids are copied out before the list is freed.
  g_mime_references_free(refs);
  return out;
}

std::string media_type_of(GMimeObject* obj) {
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  // "type/subtype" from the content type, with the text/plain default when the object has none.
  return ct != nullptr ? valid_utf8(take(g_mime_content_type_get_mime_type(ct))) : std::string("text/plain");
}

// A Content-Disposition filename wins over a Content-Type name; neither gives nothing.
std::optional<std::string> name_of(GMimeObject* obj) {
  if (const char* f = g_mime_object_get_content_disposition_parameter(obj, "filename")) return valid_utf8(f);
  if (const char* n = g_mime_object_get_content_type_parameter(obj, "name")) return valid_utf8(n);
  return std::nullopt;
}

// Decoded octets of a leaf (transfer decoding only); an attached message as its own bytes.
std::optional<std::string> decoded_octets(GMimeObject* obj, std::string& error) {
  auto mem = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
  if (GMIME_IS_PART(obj)) {
    GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(obj));
    // A part with no content wrapper is empty content, not an error.
    if (w == nullptr) return std::string();
    if (g_mime_data_wrapper_write_to_stream(w, mem.get()) < 0) {
      error = "décodage du contenu impossible";
      return std::nullopt;
    }
  } else if (GMIME_IS_MESSAGE_PART(obj)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    // A message part with no inner message leaves the stream empty, so the result is an empty
    // string.
    if (inner != nullptr && g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.get()) < 0) {
      error = "lecture du message joint impossible";
      return std::nullopt;
    }
  } else if (g_mime_object_write_to_stream(obj, nullptr, mem.get()) < 0) {
    error = "lecture de la partie impossible";
    return std::nullopt;
  }
  return stream_bytes(mem.get());
}

// Transfer decoding then charset decoding; nothing when it fails.
std::optional<std::string> decoded_text(GMimeObject* obj) {
  // Only text parts have a charset to convert; anything else gives nothing.
  if (!GMIME_IS_TEXT_PART(obj)) return std::nullopt;
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(obj));
  if (text == nullptr) return std::nullopt;
  return valid_utf8(take(text));
}

std::optional<std::string> content_id_of(GMimeObject* obj) {
  const char* raw = first_header(obj, "Content-ID");
  if (raw == nullptr) return std::nullopt;
  // Surrounding white space goes first, then every angle bracket at either end: " <img1@x> "
  // becomes "img1@x".
  std::string_view id = trim_ascii(raw);
  while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
  return valid_utf8(id);
}

// A multipart that names no boundary, or one its content never has, cannot be split: the parser
// keeps all it holds as what comes before the first part, and there is no part. Other readers
// show that as the message's text, as this one does.
std::optional<std::string> boundless_text(GMimeObject* obj) {
  GMimeMultipart* mp = GMIME_MULTIPART(obj);
  // Only a multipart with no parts at all is read this way; one with parts gives nothing.
  if (g_mime_multipart_get_count(mp) != 0) return std::nullopt;
  const char* held = g_mime_multipart_get_prologue(mp);
  if (held == nullptr || *held == '\0') return std::nullopt;
  const char* encoding = first_header(obj, "Content-Transfer-Encoding");
  const char* charset = g_mime_object_get_content_type_parameter(obj, "charset");
  // The prologue is decoded with the multipart's own transfer encoding and charset, utf-8 when it
  // names none.
  return decode_preview(held, encoding != nullptr ? trim_ascii(encoding) : std::string_view(),
                        charset != nullptr ? charset : "utf-8");
}

}  // namespace

// ---- Small readers --------------------------------------------------------------------------

namespace {
// Lower case, index plus one is the month number; shared by parse_internal_date and written_year.
constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
}  // namespace

// IMAP INTERNALDATE text such as " 7-Mar-2024 09:05:00 +0100" to Unix seconds in UTC; any
// deviation or trailing text gives nothing. Example: "01-Jan-1970 01:00:00 +0100" has local 3600
// and offset 3600, so 0.
std::optional<std::int64_t> parse_internal_date(std::string_view s) {
  std::size_t i = 0;
  // Reads exactly `digits` digits and advances i past them; too few digits or a non-digit fails.
  auto number = [&](std::size_t digits, int& out) {
    out = 0;
    for (std::size_t k = 0; k < digits; ++k, ++i) {
      if (i >= s.size() || !is_digit(s[i])) return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  // i moves on even on a mismatch, which is harmless because every mismatch ends the parse.
  auto expect = [&](char c) { return i < s.size() && s[i++] == c; };
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0, zh = 0, zm = 0;
  // One optional space, as a one-digit day is written space-padded.
  if (i < s.size() && s[i] == ' ') ++i;
  // Two digits when two are there, otherwise a single-digit day.
  if (i + 1 < s.size() && is_digit(s[i]) && is_digit(s[i + 1])) {
    if (!number(2, day)) return std::nullopt;
  } else if (!number(1, day)) {
    return std::nullopt;
  }
  // The month needs three characters after the dash.
  if (!expect('-') || i + 3 > s.size()) return std::nullopt;
  int month = 0;
  // The month name is matched without regard to case; an unknown name leaves month at 0 and fails
  // below.
  const std::string mon = to_lower(s.substr(i, 3));
  for (int m = 0; m < 12; ++m)
    if (kMonths[m] == mon) month = m + 1;
  i += 3;
  if (month == 0 || !expect('-') || !number(4, year) || !expect(' ') || !number(2, hh) || !expect(':') ||
      !number(2, mm) || !expect(':') || !number(2, ss) || !expect(' ') || i >= s.size())
    return std::nullopt;
  const char sign = s[i++];
  if ((sign != '+' && sign != '-') || !number(2, zh) || !number(2, zm) || i != s.size()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects days the month lacks, such as 31-Feb; seconds up to 60 allow a leap second; the
  // zone hour is not bounded.
  if (!ymd.ok() || hh > 23 || mm > 59 || ss > 60 || zm > 59) return std::nullopt;
  // sys_days counts days from 1970-01-01, so this is the wall-clock time as seconds since the
  // epoch.
  const std::int64_t local = sys_days(ymd).time_since_epoch().count() * 86400LL + hh * 3600 + mm * 60 + ss;
  const std::int64_t offset = (zh * 3600 + zm * 60) * (sign == '-' ? -1 : 1);
  // A +0100 zone is one hour ahead of UTC, so its offset is subtracted.
  return local - offset;
}

std::string rfc3339_utc(std::int64_t seconds) {
  using namespace std::chrono;
  // Floor division keeps rest within 0..86399 for instants before 1970: -1 gives days -1 and rest
  // 86399, printed as 1969-12-31T23:59:59Z.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t rest = seconds - days * 86400;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

// Nothing without a UID; a missing size is 0; a missing or unreadable internal date stays unset.
std::optional<FetchSummary> fetch_summary(const imap::FetchData& f, std::uint32_t attachment_count) {
  if (!f.uid) return std::nullopt;
  FetchSummary s;
  s.uid = *f.uid;
  s.size = f.size.value_or(0);
  if (f.internal_date) s.internal_date = parse_internal_date(*f.internal_date);
  s.attachment_count = attachment_count;
  // System flags are matched without regard to case; any other flag is ignored.
  for (const std::string& flag : f.flags) {
    if (iequals(flag, "\\Seen")) s.seen = true;
    else if (iequals(flag, "\\Answered")) s.answered = true;
    else if (iequals(flag, "\\Flagged")) s.flagged = true;
    else if (iequals(flag, "\\Draft")) s.draft = true;
    else if (iequals(flag, "\\Deleted")) s.deleted = true;
  }
  return s;
}

namespace {

// One RFC 2047 encoded word at the start of `s`: "=?charset?B|Q?text?=".
struct EncodedWord {
  std::string_view charset;  // without an RFC 2231 language ("utf-8*fr" gives "utf-8")
  // Upper-cased, so only 'B' or 'Q'.
  char encoding = 'B';
  std::string_view text;
  // Bytes from the opening "=?" through the closing "?=" inclusive.
  std::size_t length = 0;
};

// Requires a non-empty charset and a single B or Q letter between question marks; the text ends at
// the first "?=" after the third '?'. Example: "=?utf-8?Q?caf=C3=A9?=" gives charset "utf-8", text
// "caf=C3=A9", length 21.
std::optional<EncodedWord> encoded_word_at(std::string_view s) {
  if (!s.starts_with("=?")) return std::nullopt;
  const std::size_t q1 = s.find('?', 2);
  // q1 + 3 <= size guarantees s[q1 + 2] exists before it is read.
  if (q1 == std::string_view::npos || q1 == 2 || q1 + 3 > s.size() || s[q1 + 2] != '?') return std::nullopt;
  const char enc = to_upper(s[q1 + 1]);
  if (enc != 'B' && enc != 'Q') return std::nullopt;
  const std::size_t end = s.find("?=", q1 + 3);
  if (end == std::string_view::npos) return std::nullopt;
  EncodedWord w;
  w.charset = s.substr(2, q1 - 2);
  w.charset = w.charset.substr(0, w.charset.find('*'));
  w.encoding = enc;
  w.text = s.substr(q1 + 3, end - q1 - 3);
  w.length = end + 2;
  // Encoded words may not hold white space, so such a match is not a word and its bytes are copied
  // as plain text.
  if (w.text.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  return w;
}

int hex_value(char c) {
  // -1 marks a character that is not a hex digit; both letter cases are accepted.
  if (c >= '0' && c <= '9') return c - '0';
  c = to_upper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The octets of one word; nothing when its text is not what its encoding allows.
std::optional<std::string> word_octets(const EncodedWord& w) {
  std::string out;
  if (w.encoding == 'Q') {
    for (std::size_t i = 0; i < w.text.size(); ++i) {
      const char c = w.text[i];
      // In Q encoding '_' stands for a space.
      if (c == '_') {
        out += ' ';
      } else if (c == '=') {
        // An '=' needs two more characters: "=4" at the end of the text fails the word.
        if (i + 2 >= w.text.size()) return std::nullopt;
        const int hi = hex_value(w.text[i + 1]), lo = hex_value(w.text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        out += c;
      }
    }
    return out;
  }
  // Base64: six bits are added per character and a byte is emitted once eight are held. "QQ" gives
  // 16 then 1040 with 12 bits, so byte 1040 >> 4 = 65 and 4 bits are left over and dropped. High
  // bits shifted out of acc do not matter, since only the low bits are read.
  unsigned acc = 0;
  int bits = 0;
  for (char c : w.text) {
    if (c == '=') break;  // padding; a missing one is tolerated, as mailers write both
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

// Merges runs of encoded words of one charset, compared without regard to case, into a single
// base64 word; the result is still encoded. Example: "=?utf-8?Q?caf=C3?= =?utf-8?Q?=A9?=" becomes
// "=?utf-8?B?Y2Fmw6k=?=".
std::string join_encoded_words(std::string_view value) {
  // A value with no "=?" cannot hold a word and is returned as it is.
  if (value.find("=?") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    auto first = encoded_word_at(value.substr(i));
    if (!first) {
      // Text outside words is copied one byte at a time, so a word is looked for at every
      // position.
      out += value[i++];
      continue;
    }
    // A run of words of one charset separated only by white space (which RFC 2047 drops).
    std::size_t end = i + first->length;
    std::size_t words = 1;
    std::optional<std::string> octets = word_octets(*first);
    for (;;) {
      std::size_t next = end;
      while (next < value.size() && is_ascii_space(value[next])) ++next;
      // Words that touch with no white space between them, or white space that runs to the end,
      // end the run.
      if (next == end || next >= value.size()) break;
      auto w = encoded_word_at(value.substr(next));
      if (!w || !iequals(w->charset, first->charset)) break;
      auto more = word_octets(*w);
      // One undecodable word marks the whole run as undecodable.
      if (!octets || !more) octets.reset();
      else *octets += *more;
      end = next + w->length;
      ++words;
    }
    // A lone word or a run with a bad word is copied exactly as written, white space included.
    if (words == 1 || !octets) {
      out.append(value.substr(i, end - i));
    } else {
      // One word over the joined octets: a character cut between two words comes back whole.
      out += "=?";
      out.append(first->charset);
      out += "?B?";
      out += shell::base64_encode(*octets);
      out += "?=";
    }
    i = end;
  }
  return out;
}

// Mailboxes of an address header in order, with group members flattened in place; nothing for no
// value. An address without an email gets an empty one, and an empty display name is left unset.
std::vector<Address> parse_addresses(std::optional<std::string_view> value) {
  std::vector<Address> out;
  if (!value) return out;
  ensure_gmime();
  const std::string text = join_encoded_words(*value);
  auto owned = GRef<InternetAddressList>::adopt(internet_address_list_parse(nullptr, text.c_str()));
  if (!owned) return out;
  InternetAddressList* list = owned.get();
  // Groups are flattened in place, through an explicit stack of (list, next index).
  std::vector<std::pair<InternetAddressList*, int>> stack{{list, 0}};
  while (!stack.empty()) {
    // current and index point into the stack and are not used after emplace_back, which may move
    // them.
    auto& [current, index] = stack.back();
    if (index >= internet_address_list_length(current)) {
      stack.pop_back();
      continue;
    }
    InternetAddress* a = internet_address_list_get_address(current, index++);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      // At eight nested lists the members of a deeper group are skipped, which bounds the walk on
      // hostile nesting.
      if (stack.size() < 8) stack.emplace_back(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), 0);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    Address addr;
    const char* email = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    addr.email = valid_utf8(email != nullptr ? email : "");
    const char* name = internet_address_get_name(a);
    if (name != nullptr && *name != '\0') addr.name = valid_utf8(name);
    out.push_back(std::move(addr));
  }
  return out;
}

namespace {

// The fields of a header block, in order: name and unfolded value. A line that is neither a
// field nor a continuation is skipped, as a lenient MIME parser does.
std::vector<std::pair<std::string_view, std::string>> header_fields(std::string_view block) {
  // Names are views into block, so block must outlive the result; values are copies, since
  // continuation lines are appended to them.
  std::vector<std::pair<std::string_view, std::string>> out;
  std::size_t i = 0;
  while (i < block.size()) {
    std::size_t eol = block.find('\n', i);
    if (eol == std::string_view::npos) eol = block.size();
    std::string_view line = block.substr(i, eol - i);
    i = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // end of the header block
    if ((line.front() == ' ' || line.front() == '\t')) {
      if (!out.empty()) out.back().second.append(line);  // unfolding keeps the white space
      continue;
    }
    const std::size_t colon = line.find(':');
    // A line with no colon, or with nothing before it, is not a field.
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    out.emplace_back(name, std::string(value));
  }
  return out;
}

}  // namespace

// The header block is split here and only its values go through GMime's decoders: building a
// GMime message for each of the 200 headers of a window costs more than the whole rest.
namespace {

// The dates a list can show, 1970 to 9999 in UTC; any other falls back as an unreadable one.
std::optional<std::int64_t> shown_date(std::optional<std::int64_t> seconds) {
  constexpr std::int64_t last = 253402300799;  // 9999-12-31T23:59:59Z
  if (seconds && *seconds >= 0 && *seconds <= last) return seconds;
  return std::nullopt;
}

// The year of an RFC 2822 date as written after its month, when it has three digits or more
// (three: 1900 added, as the obsolete syntax says); nothing for a two-digit year or none.
std::optional<int> written_year(std::string_view date) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < date.size();) {
    // Words are split at white space and commas, so "Mon, 1 Jan 2024" gives Mon, 1, Jan, 2024.
    const std::size_t end = date.find_first_of(" \t\r\n,", i);
    const std::size_t stop = end == std::string_view::npos ? date.size() : end;
    if (stop > i) words.push_back(date.substr(i, stop - i));
    i = stop + 1;
  }
  // The first three-letter month name decides; the word after it is the year.
  for (std::size_t w = 0; w + 1 < words.size(); ++w) {
    if (words[w].size() != 3 || std::find(std::begin(kMonths), std::end(kMonths), to_lower(words[w])) == std::end(kMonths))
      continue;
    const std::string_view year = words[w + 1];
    // A two-digit year, or a non-digit word after the month, gives nothing, so the date is then
    // not checked. Example: "1 Jan 0001" gives 1, while "1 Jan 099" gives 1999.
    if (year.size() < 3 || !std::all_of(year.begin(), year.end(), [](char c) { return is_digit(c); })) return std::nullopt;
    if (year.size() > 6) return 1'000'000;  // no calendar year: never the reader's
    int value = 0;
    for (char c : year) value = value * 10 + (c - '0');
    return year.size() == 3 ? value + 1900 : value;
  }
  return std::nullopt;
}

}  // namespace

// Flags, size and counts come from the fetch summary; each field's first occurrence is used. The
// date is the Date header when its written year matches GMime's reading, else the internal date,
// else the epoch, always within what shown_date accepts.
HeaderRecord build_header(std::string_view folder, const FetchSummary& summary, std::string_view header_bytes) {
  ensure_gmime();
  HeaderRecord h;
  h.uid = summary.uid;
  h.folder = std::string(folder);
  h.size = summary.size;
  h.seen = summary.seen;
  h.answered = summary.answered;
  h.flagged = summary.flagged;
  h.draft = summary.draft;
  h.deleted = summary.deleted;
  h.attachment_count = summary.attachment_count;

  const auto fields = header_fields(header_bytes);
  // The returned pointer lives in fields, valid for the rest of this function.
  auto first = [&](std::string_view name) -> const char* {
    for (const auto& [n, v] : fields)
      if (iequals(n, name)) return v.c_str();
    return nullptr;
  };
  // Encoded words are merged, decoded by GMime, trimmed and made valid UTF-8.
  if (const char* subject = first("Subject")) h.subject = valid_utf8(trim_ascii(take(g_mime_utils_header_decode_text(nullptr, join_encoded_words(subject).c_str()))));
  auto addresses = [&](std::string_view name) {
    const char* raw = first(name);
    return parse_addresses(raw != nullptr ? std::optional<std::string_view>(raw) : std::nullopt);
  };
  h.from = addresses("From");
  h.to = addresses("To");
  h.cc = addresses("Cc");
  h.bcc = addresses("Bcc");
  h.reply_to = addresses("Reply-To");
  std::optional<std::int64_t> date;
  if (const char* d = first("Date")) {
    if (GDateTime* dt = g_mime_utils_header_decode_date(d)) {
      // The reader takes any year below 100 for a two-digit one ("0001" becomes 2001).
      const auto written = written_year(d);
      // A date whose written year disagrees with GMime's reading is dropped and the internal date
      // used instead.
      if (!written || *written == g_date_time_get_year(dt)) date = shown_date(g_date_time_to_unix(dt));
      g_date_time_unref(dt);
    }
  }
  // Only the first id counts for Message-ID and In-Reply-To; References keeps all.
  auto ids = message_ids(first("Message-ID"));
  if (!ids.empty()) h.message_id = ids.front();
  ids = message_ids(first("In-Reply-To"));
  if (!ids.empty()) h.in_reply_to = ids.front();
  h.references = message_ids(first("References"));
  if (!date) date = shown_date(summary.internal_date);
  // Neither readable: the first instant a list can show, the same at every listing (the time of
  // the listing moved the message up the list and its date at each reading).
  if (!date) date = 0;
  h.date = rfc3339_utc(*date);
  return h;
}

// Keeps only letters, digits and "+-._": ' "ISO-8859-1" ' becomes "ISO-8859-1". An empty result
// becomes "utf-8", which for an encoding matches neither base64 nor quoted-printable, so the data
// is used as is.
std::string clean_token(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '+' || c == '-' ||
                      c == '.' || c == '_';
    if (keep) out += c;
  }
  return out.empty() ? std::string("utf-8") : out;
}

// For data cut short mid-stream: base64 loses white space and is cut to whole groups of four (10
// characters become 8); quoted-printable loses a trailing "=" or "=X" that would be a partial
// escape. Other encodings, and names with extra spaces, are returned unchanged.
std::string repair_cut(std::string_view data, std::string_view encoding) {
  if (iequals(encoding, "base64")) {
    std::string out;
    out.reserve(data.size());
    for (char c : data)
      if (!is_ascii_space(c)) out += c;
    out.resize(out.size() / 4 * 4);
    return out;
  }
  std::string out(data);
  if (iequals(encoding, "quoted-printable")) {
    if (!out.empty() && out.back() == '=') out.pop_back();
    else if (out.size() >= 2 && out[out.size() - 2] == '=') out.resize(out.size() - 2);
  }
  return out;
}

// Transfer decoding and charset conversion with GMime's plain functions: no part object is
// built for a preview.
std::string decode_preview(std::string_view data, std::string_view encoding, std::string_view charset) {
  ensure_gmime();
  const std::string enc = clean_token(encoding);
  const GMimeContentEncoding kind = g_mime_content_encoding_from_string(enc.c_str());
  std::string decoded;
  if (kind == GMIME_CONTENT_ENCODING_BASE64 || kind == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, kind);
    // The buffer is GMime's worst-case output length plus slack; flush decodes all of data in one
    // call and ends the state.
    decoded.resize(g_mime_encoding_outlen(&state, data.size()) + 16);
    const std::size_t n = g_mime_encoding_flush(&state, data.data(), data.size(), decoded.data());
    decoded.resize(n);
  } else {
    decoded.assign(data);
  }
  const std::string cs = clean_token(charset);
  // These need no conversion, only invalid byte replacement.
  if (iequals(cs, "utf-8") || iequals(cs, "utf8") || iequals(cs, "us-ascii")) return valid_utf8(decoded);
  iconv_t cd = g_mime_iconv_open("UTF-8", cs.c_str());
  // A charset nobody knows: the decoded bytes as UTF-8, as the MIME parser itself falls back.
  if (cd == reinterpret_cast<iconv_t>(-1)) return valid_utf8(decoded);
  char* text = g_mime_iconv_strndup(cd, decoded.data(), decoded.size());
  g_mime_iconv_close(cd);
  // A failed conversion falls back to the decoded bytes as UTF-8.
  if (text == nullptr) return valid_utf8(decoded);
  return valid_utf8(take(text));
}

// Counts code points by skipping continuation bytes (10xxxxxx), so the cut never falls inside a
// sequence: "héllo" with count 2 gives "hé". A count of 0 gives an empty string.
std::string first_chars(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < utf8.size(); ++n) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(utf8.substr(0, i));
}

// Each byte that does not start a complete valid sequence becomes U+FFFD and the scan resumes at
// the next byte. Lone continuation bytes, C0, C1 and F5 to FF never lead a sequence, which also
// rules out two-byte overlong forms.
std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    // A sequence that runs past the end is invalid.
    bool good = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) good = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid too.
    if (good && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
      good = false;
    if (!good) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// ---- Whole messages -------------------------------------------------------------------------

struct ParsedMessage::Impl {
  // Keeps GMime types out of the public header; the message holds the whole parsed tree.
  GRef<GMimeMessage> message;
};

ParsedMessage::ParsedMessage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, so the unique_ptr can move and delete it.
ParsedMessage::ParsedMessage(ParsedMessage&&) noexcept = default;
ParsedMessage& ParsedMessage::operator=(ParsedMessage&&) noexcept = default;
ParsedMessage::~ParsedMessage() = default;

// Fails when GMime builds no message or one with no MIME part, so a ParsedMessage always has a top
// part.
shell::Result<ParsedMessage> ParsedMessage::parse(std::string_view raw) {
  ensure_gmime();
  GRef<GMimeStream> stream = memory_stream(raw);
  auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
  auto impl = std::make_unique<Impl>();
  impl->message = GRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!impl->message || g_mime_message_get_mime_part(impl->message.get()) == nullptr)
    return shell::Err{"structure MIME introuvable"};
  return ParsedMessage(std::move(impl));
}

// Depth-first in part order. The first non-attachment text/plain and text/html become text and
// html; other unnamed text parts are skipped; everything else is described as an attachment.
// Example: the second child of the first child gets id "1.2", and a single top part gets "1".
MimeWalk walk_mime(const ParsedMessage& message) {
  MimeWalk out;
  GMimeObject* top = g_mime_message_get_mime_part(message.impl().message.get());
  std::vector<std::pair<GMimeObject*, std::vector<std::uint32_t>>> stack{{top, {}}};
  while (!stack.empty()) {
    // The entry is moved out before pop_back destroys it.
    auto [obj, path] = std::move(stack.back());
    stack.pop_back();
    if (obj == nullptr) continue;
    if (GMIME_IS_MULTIPART(obj)) {
      GMimeMultipart* mp = GMIME_MULTIPART(obj);
      // A multipart's own text counts only when no text was found before it.
      if (auto text = boundless_text(obj); text && !out.text) out.text = std::move(text);
      // Children are pushed in reverse, so part 1 is popped first.
      for (int i = g_mime_multipart_get_count(mp); i-- > 0;) {
        auto child = path;
        child.push_back(static_cast<std::uint32_t>(i + 1));
        stack.emplace_back(g_mime_multipart_get_part(mp, i), std::move(child));
      }
      continue;
    }
    const std::string media = media_type_of(obj);
    const char* disposition = g_mime_object_get_disposition(obj);
    const bool attachment = disposition != nullptr && iequals(disposition, "attachment");
    const std::optional<std::string> name = name_of(obj);
    if (!attachment) {
      // A second text/plain falls through: with a name it becomes an attachment, otherwise it is
      // skipped below.
      if (iequals(media, "text/plain") && !out.text) {
        out.text = decoded_text(obj);
        continue;
      }
      if (iequals(media, "text/html") && !out.html) {
        out.html = decoded_text(obj);
        continue;
      }
      if (istarts_with(media, "text/") && !name) continue;
    }
    AttachmentDescriptor d;
    for (std::uint32_t n : path) d.id += (d.id.empty() ? "" : ".") + std::to_string(n);
    if (d.id.empty()) d.id = "1";
    std::string ignored;
    // Decoding errors are not reported here; a failed part shows size 0.
    std::optional<std::string> content = decoded_octets(obj, ignored);
    // Sizes past what 32 bits hold are clamped to UINT32_MAX.
    d.size = content ? static_cast<std::uint32_t>(std::min<std::size_t>(content->size(), UINT32_MAX)) : 0;
    d.content_id = content_id_of(obj);
    d.filename = name.value_or("");
    d.mime_type = media;
    d.inline_ = !attachment;
    // Only non-empty images with a Content-ID and within kMaxInlineImage are kept; a later
    // duplicate id replaces an earlier one. The size is taken before the bytes are moved.
    if (istarts_with(media, "image/") && d.content_id && content && !content->empty() && content->size() <= kMaxInlineImage)
      out.inline_images[*d.content_id] = InlineImage{media, std::move(*content)};
    out.attachments.push_back(std::move(d));
  }
  return out;
}

// numbers are the walk_mime id split at dots: each selects a 1-based child of the current
// multipart. A single-part message accepts only {1}, and a number that reaches a non-multipart
// fails.
std::optional<PartData> find_part(const ParsedMessage& message, std::span<const std::uint32_t> numbers) {
  GMimeObject* current = g_mime_message_get_mime_part(message.impl().message.get());
  if (current == nullptr || numbers.empty()) return std::nullopt;
  if (!GMIME_IS_MULTIPART(current)) {
    if (numbers.size() != 1 || numbers[0] != 1) return std::nullopt;
  } else {
    for (std::uint32_t n : numbers) {
      if (!GMIME_IS_MULTIPART(current)) return std::nullopt;
      GMimeMultipart* mp = GMIME_MULTIPART(current);
      if (n < 1 || n > static_cast<std::uint32_t>(g_mime_multipart_get_count(mp))) return std::nullopt;
      current = g_mime_multipart_get_part(mp, static_cast<int>(n - 1));
    }
  }
  PartData p;
  p.media_type = media_type_of(current);
  p.filename = name_of(current);
  if (GMIME_IS_MESSAGE_PART(current)) {
    const char* cte = first_header(current, "Content-Transfer-Encoding");
    const std::string_view e = cte != nullptr ? trim_ascii(cte) : std::string_view();
    // A message/rfc822 part with an identity encoding (none, 7bit, 8bit or binary) has its inner
    // message bytes usable as they are.
    p.verbatim_message = e.empty() || iequals(e, "7bit") || iequals(e, "8bit") || iequals(e, "binary");
  }
  // On failure content is empty and decode_error says why.
  p.content = decoded_octets(current, p.decode_error);
  return p;
}

}  // namespace norvel::mail
