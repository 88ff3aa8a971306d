/*
 * Writes and reads the marks journal: a header line naming a register text by its length and hash,
 * then one JSON object per line for each mark. read_journal accepts a journal only when
 * header_continues matches the given stamp. It then reads each whole line, trying
 * read_plain_mark's exact-form scan before the full JSON parser, and counts lines neither accepts
 * as skipped. apply_mark folds the marks into an Etat in the order given, so a later mark for a
 * path replaces an earlier one.
 */
#include "synchro/journal.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "synchro/text.hpp"

namespace synchro {

namespace {

constexpr int kJournalVersion = 1;

// Always 16 lowercase digits with leading zeros kept, filled from the last digit: 255 gives
// fourteen zeros then "ff". header_continues compares this exact string, so the fixed width
// matters.
std::string hex64(std::uint64_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 0xFU];
  return out;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Only a non-negative integer literal passes: nlohmann types -1 as a signed integer and 1.0 as a
// float, so both fail, as does a missing key.
bool read_u64(const nlohmann::json& object, const char* key, std::uint64_t& out) {
  const nlohmann::json* v = member(object, key);
  if (!v || !v->is_number_unsigned()) return false;
  out = v->get<std::uint64_t>();
  return true;
}

// Any parse failure, missing key, wrong type or differing value makes the header name some other
// text, and read_journal then ignores the whole journal.
bool header_continues(std::string_view line, const TextStamp& base) {
  auto header = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!header.is_object()) return false;
  std::uint64_t version = 0, size = 0;
  const nlohmann::json* hash = member(header, "empreinte");
  return read_u64(header, "journal", version) && version == kJournalVersion && read_u64(header, "octets", size) &&
         size == base.size && hash && hash->is_string() && hash->get<std::string>() == hex64(base.hash);
}

// A line exactly as journal_line writes it with a path that needs no escape, read without the
// parser; false for any other form, which the parser then reads (or refuses) as it always did.
bool read_plain_mark(std::string_view line, Mark& out) {
  const auto take = [&line](std::string_view literal) {
    if (!line.starts_with(literal)) return false;
    line.remove_prefix(literal.size());
    return true;
  };
  const auto number = [&line](std::uint64_t& value) {
    std::size_t n = 0;
    while (n < line.size() && line[n] >= '0' && line[n] <= '9') ++n;
    // No digits fails, and so does a leading zero such as "07", which append_u64 output is not
    // expected to hold; a lone "0" passes.
    if (n == 0 || (n > 1 && line[0] == '0')) return false;
    if (std::from_chars(line.data(), line.data() + n, value).ec != std::errc{}) return false;  // past 64 bits
    line.remove_prefix(n);
    return true;
  };
  if (!take("{\"chemin\":\"")) return false;
  // The first quote ends the path: because backslashes are refused just below, an escaped quote
  // can never be mistaken for it.
  const std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) return false;
  const std::string_view chemin = line.substr(0, quote);
  // Escapes and control bytes would need decoding, and invalid UTF-8 must be refused as the parser
  // refuses it, so such lines fall through to the parser.
  if (std::any_of(chemin.begin(), chemin.end(), [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; }) ||
      !is_valid_utf8(chemin))
    return false;
  line.remove_prefix(quote + 1);
  Mark m;
  if (!take(",\"taille\":") || !number(m.empreinte.taille) || !take(",\"modifie\":") || !number(m.empreinte.modifie) ||
      !take(",\"passage\":") || !number(m.passage))
    return false;
  if (take(",\"efface\":true}")) m.efface = true;
  else if (take(",\"efface\":false}")) m.efface = false;
  else return false;
  // Trailing bytes after the closing brace send the line to the parser rather than being dropped.
  if (!line.empty()) return false;
  m.chemin = chemin;
  out = std::move(m);
  return true;
}

bool read_mark(std::string_view line, Mark& out) {
  // The JSON parser would take a NUL for the end of its input and could accept a truncated line,
  // so one anywhere rejects the line.
  if (line.find('\0') != std::string_view::npos) return false;
  if (read_plain_mark(line, out)) return true;
  // Here keys may come in any order and unknown keys are ignored, but efface must be present even
  // though Mark defaults it to true.
  auto record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return false;
  const nlohmann::json* chemin = member(record, "chemin");
  const nlohmann::json* efface = member(record, "efface");
  if (!chemin || !chemin->is_string() || !efface || !efface->is_boolean()) return false;
  Mark m;
  if (!read_u64(record, "taille", m.empreinte.taille) || !read_u64(record, "modifie", m.empreinte.modifie) ||
      !read_u64(record, "passage", m.passage))
    return false;
  m.chemin = chemin->get<std::string>();
  m.efface = efface->get<bool>();
  out = std::move(m);
  return true;
}

}  // namespace

// 64-bit FNV-1a, as the header declares: each byte is XORed in, then the hash is multiplied by the
// prime.
TextStamp stamp_of(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return {text.size(), h};
}

std::string journal_header(const TextStamp& base) {
  return "{\"journal\":" + std::to_string(kJournalVersion) + ",\"octets\":" + std::to_string(base.size) +
         ",\"empreinte\":\"" + hex64(base.hash) + "\"}\n";
}

std::string journal_line(const Mark& mark) {
  std::string out;
  append_journal_line(out, mark);
  return out;
}

// Keys in the exact order and spacing read_plain_mark expects, so a path needing no escape is read
// back without the parser.
void append_journal_line(std::string& out, const Mark& mark) {
  using namespace std::string_view_literals;
  out.reserve(out.size() + mark.chemin.size() + 112);
  out.append("{\"chemin\":"sv);
  append_json_string(out, mark.chemin);
  out.append(",\"taille\":"sv);
  append_u64(out, mark.empreinte.taille);
  out.append(",\"modifie\":"sv);
  append_u64(out, mark.empreinte.modifie);
  out.append(",\"passage\":"sv);
  append_u64(out, mark.passage);
  out.append(mark.efface ? ",\"efface\":true}\n"sv : ",\"efface\":false}\n"sv);
}

// whole_bytes moves only past complete lines: a 50-byte header, one 80-byte line and a 30-byte
// unterminated tail give 130. A missing or foreign header returns an empty result with
// continues_base false.
JournalContent read_journal(std::string_view text, const TextStamp& base) {
  JournalContent content;
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || !header_continues(text.substr(0, first_end), base)) return content;
  content.continues_base = true;
  std::size_t pos = first_end + 1;
  content.whole_bytes = pos;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) break;  // cut short: never answered
    Mark m;
    // A line that fails still counts toward whole_bytes; only the unterminated tail is excluded.
    if (read_mark(text.substr(pos, end - pos), m)) content.marks.push_back(std::move(m));
    else ++content.skipped;
    pos = end + 1;
    content.whole_bytes = pos;
  }
  return content;
}

namespace {

template <class M>
void apply(Etat& state, M&& mark) {
  // Only chemin is moved from an rvalue mark; empreinte, efface and passage are read afterwards.
  // dernier_passage takes the mark's pass even when it is lower than the current one.
  state.envoyes.insert_or_assign(std::forward<M>(mark).chemin, mark.empreinte);
  if (mark.efface) state.derniere_erreur.reset();
  state.dernier_passage = mark.passage;
}

}  // namespace

void apply_mark(Etat& state, const Mark& mark) { apply(state, mark); }

void apply_mark(Etat& state, Mark&& mark) { apply(state, std::move(mark)); }

}  // namespace synchro
