#include "mail/imap_parser.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ascii.hpp"

namespace norvel::mail::imap {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_status_word(std::string_view w) {
  return iequals(w, "OK") || iequals(w, "NO") || iequals(w, "BAD") || iequals(w, "BYE") ||
         iequals(w, "PREAUTH");
}

// ATOM-CHAR: any CHAR except atom-specials and resp-specials.
bool is_atom_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']':
      return false;
    default:
      return true;
  }
}

// Reads "{digits}" or "{digits+}" at the end of a line segment; nullopt when the segment does
// not end with a literal marker; SIZE_MAX when the digits overflow.
std::optional<std::size_t> try_literal_marker(std::string_view seg) {
  if (seg.empty() || seg.back() != '}') return std::nullopt;
  const std::size_t open = seg.rfind('{');
  if (open == npos) return std::nullopt;
  std::string_view digits = seg.substr(open + 1, seg.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t n = 0;
  for (char ch : digits) {
    if (!is_digit(ch)) return std::nullopt;
    const auto d = static_cast<std::size_t>(ch - '0');
    if (n > (std::numeric_limits<std::size_t>::max() - d) / 10) return std::numeric_limits<std::size_t>::max();
    n = n * 10 + d;
  }
  return n;
}

}  // namespace


bool Value::is_atom(std::string_view word) const { return kind == Kind::atom && iequals(text, word); }

// ---- Framer ---------------------------------------------------------------------------------

void Framer::reset() { *this = Framer(limits_); }

Frame Framer::fail(ParseCategory c, std::string_view phrase) {
  Frame f;
  f.state = Frame::State::error;
  f.error = ParseError{c, phrase};
  return f;
}

// The first line tells whether the rest of it is free text (status and continuation responses,
// where a trailing "{3}" or a lone quote means nothing) or data with strings and literals.
Frame Framer::classify(std::string_view b, std::size_t cr) {
  const std::string_view line = b.substr(0, cr);
  const std::size_t sp1 = line.find(' ');
  const std::string_view first = line.substr(0, sp1);
  bool text = first == "+";
  if (!text && sp1 != npos) {
    const std::string_view rest = line.substr(sp1 + 1);
    text = is_status_word(rest.substr(0, rest.find(' ')));
  }
  if (!text) {
    mode_ = Mode::data;
    pos_ = 0;
    segment_start_ = 0;
    return Frame{};
  }
  mode_ = Mode::text;
  for (char ch : line) {
    if (ch == '\0') return fail(ParseCategory::syntax, "octet nul");
    if (ch == '\r') return fail(ParseCategory::syntax, "retour chariot isolé");
  }
  Frame f;
  f.state = Frame::State::complete;
  f.length = cr + 2;
  return f;
}

Frame Framer::scan(std::string_view b) {
  if (mode_ == Mode::unknown) {
    const std::size_t lf = b.find('\n', pos_);
    if (lf == npos) {
      if (b.size() > limits_.max_line) return fail(ParseCategory::line_too_long, "ligne trop longue");
      pos_ = b.size();
      return Frame{};
    }
    if (lf + 1 > limits_.max_line) return fail(ParseCategory::line_too_long, "ligne trop longue");
    if (lf == 0 || b[lf - 1] != '\r') return fail(ParseCategory::syntax, "saut de ligne isolé");
    Frame f = classify(b, lf - 1);
    if (mode_ != Mode::data) return f;
  }
  while (pos_ < b.size()) {
    if (literal_left_ > 0) {
      const std::size_t take = std::min(b.size() - pos_, literal_left_);
      pos_ += take;
      literal_left_ -= take;
      if (literal_left_ > 0) return Frame{};
      segment_start_ = pos_;
      continue;
    }
    if (pos_ - segment_start_ >= limits_.max_line) return fail(ParseCategory::line_too_long, "ligne trop longue");
    const char c = b[pos_];
    if (c == '\0') return fail(ParseCategory::syntax, "octet nul");
    if (in_quote_) {
      if (c == '\r' && try_literal_marker(b.substr(segment_start_, pos_ - segment_start_))) {
        // A quote the server left unescaped: no quoted string holds a line break, and a
        // literal announced at the line's end is one. Its response stays unparsable, but the
        // stream stays in step.
        if (pos_ + 1 >= b.size()) return Frame{};
        in_quote_ = escape_ = false;
      } else {
        if (escape_) {
          escape_ = false;
        } else if (c == '\\') {
          escape_ = true;
        } else if (c == '"') {
          in_quote_ = false;
        } else if (c == '\r' || c == '\n') {
          return fail(ParseCategory::syntax, "retour à la ligne dans une chaîne entre guillemets");
        }
        ++pos_;
        continue;
      }
    }
    if (c == '"') {
      in_quote_ = true;
      ++pos_;
      continue;
    }
    if (c == '\n') return fail(ParseCategory::syntax, "saut de ligne isolé");
    if (c != '\r') {
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= b.size()) return Frame{};
    if (b[pos_ + 1] != '\n') return fail(ParseCategory::syntax, "retour chariot isolé");
    const auto literal = try_literal_marker(b.substr(segment_start_, pos_ - segment_start_));
    pos_ += 2;
    if (pos_ > limits_.max_response) return fail(ParseCategory::too_big, "réponse trop volumineuse");
    if (!literal) {
      Frame f;
      f.state = Frame::State::complete;
      f.length = pos_;
      return f;
    }
    if (*literal > limits_.max_response - pos_) return fail(ParseCategory::too_big, "littéral trop volumineux");
    literal_left_ = *literal;
    segment_start_ = pos_;
  }
  if (pos_ > limits_.max_response) return fail(ParseCategory::too_big, "réponse trop volumineuse");
  return Frame{};
}

// ---- Parser ---------------------------------------------------------------------------------

namespace {

class Cursor {
 public:
  Cursor(std::string_view s, const Limits& limits) : s_(s), limits_(limits) {}

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool at_crlf() const { return pos_ + 1 < s_.size() && s_[pos_] == '\r' && s_[pos_ + 1] == '\n'; }

  // The byte the grammar requires here.
  ParseResult<void> consume(char ch, std::string_view phrase) {
    if (!consume_if(ch)) return ParseError{ParseCategory::syntax, phrase};
    return {};
  }

  // The byte when it is there.
  bool consume_if(char ch) {
    if (at_end() || s_[pos_] != ch) return false;
    ++pos_;
    return true;
  }

  // The line's end must be the frame's end.
  ParseResult<void> finish() {
    if (!at_crlf()) return ParseError{ParseCategory::syntax, "fin de ligne attendue"};
    pos_ += 2;
    if (pos_ != s_.size()) return ParseError{ParseCategory::syntax, "données après la fin de la réponse"};
    return {};
  }

  // Free text up to the CRLF: no NUL, no CR. Eight-bit bytes are kept: some servers put UTF-8
  // in human-readable text, which is only ever shown.
  ParseResult<std::string> text_to_eol() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != '\r') {
      if (s_[pos_] == '\0' || s_[pos_] == '\n') return ParseError{ParseCategory::syntax, "caractère de contrôle dans le texte"};
      ++pos_;
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  std::string_view atom_run() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && is_atom_char(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  ParseResult<std::vector<Value>> values();

 private:
  ParseResult<Value> scalar();
  ParseResult<Value> atom();
  ParseResult<Value> quoted();
  ParseResult<Value> literal();

  std::string_view s_;
  const Limits& limits_;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
};

ParseResult<Value> Cursor::atom() {
  const std::size_t start = pos_;
  // A flag ("\Seen", "\*") starts with a backslash.
  if (peek() == '\\') {
    ++pos_;
    if (peek() == '*') {
      ++pos_;
      Value v;
      v.kind = Value::Kind::atom;
      v.text = "\\*";
      return v;
    }
  }
  for (;;) {
    while (pos_ < s_.size() && s_[pos_] != '[' && is_atom_char(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (peek() != '[' || at_end()) break;
    // A body section ("BODY[HEADER.FIELDS (FROM)]") may hold spaces and parentheses.
    while (pos_ < s_.size() && s_[pos_] != ']') {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c < 0x20 || c >= 0x7f) return ParseError{ParseCategory::syntax, "octet invalide dans une section"};
      ++pos_;
    }
    if (at_end()) return ParseError{ParseCategory::syntax, "« ] » manquant"};
    ++pos_;
  }
  if (pos_ == start || (pos_ == start + 1 && s_[start] == '\\')) {
    const auto c = static_cast<unsigned char>(peek());
    if (c >= 0x80) return ParseError{ParseCategory::syntax, "octet non ASCII dans un atome"};
    return ParseError{ParseCategory::syntax, "valeur attendue"};
  }
  if (static_cast<unsigned char>(peek()) >= 0x80) return ParseError{ParseCategory::syntax, "octet non ASCII dans un atome"};
  Value v;
  v.text = std::string(s_.substr(start, pos_ - start));
  if (iequals(v.text, "NIL")) {
    v.kind = Value::Kind::nil;
    v.text.clear();
    return v;
  }
  v.kind = Value::Kind::atom;
  if (std::all_of(v.text.begin(), v.text.end(), is_digit)) {
    // Digits past 64 bits stay an atom: no number field can take them, and the reader of that
    // field refuses them alone rather than the whole response.
    std::uint64_t n = 0;
    for (char ch : v.text) {
      const auto d = static_cast<std::uint64_t>(ch - '0');
      if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return v;
      n = n * 10 + d;
    }
    v.kind = Value::Kind::number;
    v.number = n;
  }
  return v;
}

// Eight-bit bytes are accepted in quoted strings: IMAP4rev2 allows UTF-8 there and servers
// announcing only IMAP4rev1 send it in practice.
ParseResult<Value> Cursor::quoted() {
  ++pos_;  // opening quote
  Value v;
  v.kind = Value::Kind::string;
  for (;;) {
    if (at_end()) return ParseError{ParseCategory::syntax, "guillemet fermant manquant"};
    const char c = s_[pos_++];
    if (c == '"') return v;
    if (c == '\r' || c == '\n') return ParseError{ParseCategory::syntax, "retour à la ligne dans une chaîne entre guillemets"};
    if (c == '\0') return ParseError{ParseCategory::syntax, "octet nul"};
    if (c == '\\') {
      if (at_end() || (s_[pos_] != '\\' && s_[pos_] != '"'))
        return ParseError{ParseCategory::syntax, "échappement invalide dans une chaîne"};
      v.text += s_[pos_++];
      continue;
    }
    v.text += c;
  }
}

// Literal content is framed by its length, so its bytes are taken as they are (a stored
// message may hold bare CRs or NULs).
ParseResult<Value> Cursor::literal() {
  ++pos_;  // '{'
  std::size_t n = 0;
  std::size_t digits = 0;
  while (is_digit(peek()) && !at_end()) {
    const auto d = static_cast<std::size_t>(s_[pos_] - '0');
    if (n > (std::numeric_limits<std::size_t>::max() - d) / 10) return ParseError{ParseCategory::too_big, "littéral trop volumineux"};
    n = n * 10 + d;
    ++pos_;
    ++digits;
  }
  if (digits == 0) return ParseError{ParseCategory::syntax, "longueur de littéral attendue"};
  consume_if('+');
  SHELL_TRY_VOID(consume('}', "« } » manquant"));
  if (!at_crlf()) return ParseError{ParseCategory::syntax, "fin de ligne attendue après la longueur du littéral"};
  pos_ += 2;
  if (n > limits_.max_response || n > s_.size() - pos_) return ParseError{ParseCategory::syntax, "littéral plus court que sa longueur"};
  Value v;
  v.kind = Value::Kind::string;
  v.text.assign(s_.data() + pos_, n);
  pos_ += n;
  return v;
}

ParseResult<Value> Cursor::scalar() {
  if (++count_ > limits_.max_values) return ParseError{ParseCategory::too_big, "trop de valeurs"};
  switch (peek()) {
    case '"': return quoted();
    case '{': return literal();
    case '~': return ParseError{ParseCategory::syntax, "littéral binaire inattendu"};
    default: return atom();
  }
}

// Values up to the end of the line. Lists nest through an explicit stack, never recursion.
ParseResult<std::vector<Value>> Cursor::values() {
  std::vector<std::vector<Value>> stack(1);
  bool after_value = false;
  for (;;) {
    if (at_crlf()) {
      if (stack.size() > 1) return ParseError{ParseCategory::syntax, "« ) » manquant"};
      return std::move(stack.front());
    }
    if (at_end()) return ParseError{ParseCategory::syntax, "fin de ligne attendue"};
    const char c = peek();
    if (c == ')') {
      if (stack.size() == 1) return ParseError{ParseCategory::syntax, "« ) » inattendu"};
      ++pos_;
      Value list;
      list.kind = Value::Kind::list;
      list.items = std::move(stack.back());
      stack.pop_back();
      stack.back().push_back(std::move(list));
      after_value = true;
      continue;
    }
    // The bodies of a multipart BODYSTRUCTURE follow one another without a space.
    if (after_value && c == '(' && !stack.back().empty() && stack.back().back().is_list()) after_value = false;
    if (after_value) {
      if (c != ' ') return ParseError{ParseCategory::syntax, "espace attendu"};
      ++pos_;
      if (at_crlf() || peek() == ')') return ParseError{ParseCategory::syntax, "valeur attendue"};
      after_value = false;
      continue;
    }
    if (c == '(') {
      if (stack.size() > limits_.max_depth) return ParseError{ParseCategory::too_big, "listes imbriquées trop profondément"};
      if (++count_ > limits_.max_values) return ParseError{ParseCategory::too_big, "trop de valeurs"};
      ++pos_;
      stack.emplace_back();
      continue;
    }
    SHELL_TRY(Value v, scalar());
    stack.back().push_back(std::move(v));
    after_value = true;
  }
}

Response::Status status_of(std::string_view w) {
  if (iequals(w, "OK")) return Response::Status::ok;
  if (iequals(w, "NO")) return Response::Status::no;
  if (iequals(w, "BAD")) return Response::Status::bad;
  if (iequals(w, "BYE")) return Response::Status::bye;
  if (iequals(w, "PREAUTH")) return Response::Status::preauth;
  return Response::Status::none;
}

// resp-text: ["[" code [SP data] "]" SP] text. The text may be empty.
ParseResult<void> parse_resp_text(Cursor& c, Response& r) {
  if (c.at_crlf()) return c.finish();
  SHELL_TRY_VOID(c.consume(' ', "espace attendu"));
  if (c.consume_if('[')) {
    SHELL_TRY(const std::string all, c.text_to_eol());
    const std::size_t close = all.find(']');
    if (close == std::string::npos) return ParseError{ParseCategory::syntax, "« ] » manquant"};
    const std::string_view inside = std::string_view(all).substr(0, close);
    const std::size_t sp = inside.find(' ');
    r.code = to_upper(inside.substr(0, sp));
    if (r.code.empty()) return ParseError{ParseCategory::syntax, "code de réponse attendu"};
    if (sp != std::string_view::npos) r.code_data = std::string(inside.substr(sp + 1));
    std::string_view after = std::string_view(all).substr(close + 1);
    if (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    r.text = std::string(after);
    return c.finish();
  }
  SHELL_TRY(r.text, c.text_to_eol());
  return c.finish();
}

}  // namespace

ParseResult<Response> parse_response(std::string_view frame, const Limits& limits) {
  if (frame.size() > limits.max_response) return ParseError{ParseCategory::too_big, "réponse trop volumineuse"};
  Cursor c(frame, limits);
  Response r;
  if (c.consume_if('+')) {
    r.kind = Response::Kind::continuation;
    c.consume_if(' ');
    SHELL_TRY(r.text, c.text_to_eol());
    SHELL_TRY_VOID(c.finish());
    return r;
  }
  if (c.consume_if('*')) {
    r.kind = Response::Kind::untagged;
  } else {
    r.kind = Response::Kind::tagged;
    // tag: ASTRING-CHAR except "+"
    const std::string_view tag = c.atom_run();
    if (tag.empty() || tag.find('+') != std::string_view::npos) return ParseError{ParseCategory::syntax, "étiquette attendue"};
    r.tag = std::string(tag);
  }
  SHELL_TRY_VOID(c.consume(' ', "espace attendu"));

  if (r.kind == Response::Kind::tagged) {
    r.status = status_of(c.atom_run());
    if (r.status != Response::Status::ok && r.status != Response::Status::no && r.status != Response::Status::bad)
      return ParseError{ParseCategory::syntax, "OK, NO ou BAD attendu"};
    SHELL_TRY_VOID(parse_resp_text(c, r));
    return r;
  }

  std::string_view word = c.atom_run();
  if (!word.empty() && std::all_of(word.begin(), word.end(), is_digit)) {
    std::uint64_t n = 0;
    for (char ch : word) {
      n = n * 10 + static_cast<std::uint64_t>(ch - '0');
      if (n > std::numeric_limits<std::uint32_t>::max()) return ParseError{ParseCategory::syntax, "nombre trop grand"};
    }
    r.number = static_cast<std::uint32_t>(n);
    SHELL_TRY_VOID(c.consume(' ', "espace attendu"));
    word = c.atom_run();
  }
  if (word.empty()) return ParseError{ParseCategory::syntax, "nom de réponse attendu"};
  r.status = r.number ? Response::Status::none : status_of(word);
  if (r.status != Response::Status::none) {
    SHELL_TRY_VOID(parse_resp_text(c, r));
    return r;
  }
  r.name = to_upper(word);
  if (c.consume_if(' ')) {
    SHELL_TRY(r.data, c.values());
  }
  SHELL_TRY_VOID(c.finish());
  return r;
}

// ---- Readers --------------------------------------------------------------------------------

namespace {

std::optional<std::uint32_t> try_u32(const Value& v) {
  if (v.kind != Value::Kind::number || v.number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v.number);
}

}  // namespace

const std::optional<std::string>* FetchData::body(std::string_view section) const {
  for (const auto& [name, data] : bodies)
    if (name == section) return &data;
  return nullptr;
}

std::optional<FetchData> try_read_fetch(Response&& r) {
  if (r.kind != Response::Kind::untagged || r.name != "FETCH" || r.data.size() != 1 || !r.data[0].is_list())
    return std::nullopt;
  auto& items = r.data[0].items;
  if (items.size() % 2 != 0) return std::nullopt;
  FetchData f;
  for (std::size_t i = 0; i < items.size(); i += 2) {
    Value& name = items[i];
    Value& value = items[i + 1];
    if (name.kind != Value::Kind::atom) return std::nullopt;
    const std::string key = to_upper(name.text);
    if (key == "UID") {
      f.uid = try_u32(value);
    } else if (key == "RFC822.SIZE") {
      f.size = try_u32(value);
    } else if (key == "INTERNALDATE") {
      if (value.kind == Value::Kind::string) f.internal_date = std::move(value.text);
    } else if (key == "FLAGS") {
      if (!value.is_list()) continue;
      f.has_flags = true;
      for (Value& flag : value.items)
        if (flag.kind == Value::Kind::atom) f.flags.push_back(std::move(flag.text));
    } else if (key == "BODYSTRUCTURE") {
      if (value.is_list()) f.bodystructure = std::move(value);
    } else if (key.rfind("BODY[", 0) == 0) {
      const std::size_t close = key.find(']');
      if (close == std::string::npos) continue;
      std::optional<std::string> data;
      if (value.kind == Value::Kind::string || value.kind == Value::Kind::atom || value.kind == Value::Kind::number)
        data = std::move(value.text);
      else if (!value.is_nil())
        continue;
      f.bodies.emplace_back(key.substr(5, close - 5), std::move(data));
    }
  }
  return f;
}

std::vector<FetchData> merge_fetches(std::vector<Response>&& untagged, const std::vector<std::uint32_t>& asked) {
  std::unordered_set<std::uint32_t> wanted(asked.begin(), asked.end());
  // Message numbers shift at each "* n EXPUNGE" (which may come in the middle of a UID FETCH):
  // the table of numbers follows them, so that a FETCH without UID finds the message its
  // number meant when it was sent. One whose number is not yet known waits, its number kept
  // in step, for a later response naming that number with its UID.
  std::map<std::uint32_t, std::uint32_t> uid_of_number;
  std::vector<std::pair<std::uint32_t, std::size_t>> waiting;  // message number, place in `read`
  std::unordered_set<std::uint32_t> expunged;
  std::vector<FetchData> read;  // in the order received
  for (Response& r : untagged) {
    if (r.kind == Response::Kind::untagged && r.name == "EXPUNGE" && r.number) {
      const std::uint32_t n = *r.number;
      if (auto gone = uid_of_number.find(n); gone != uid_of_number.end()) expunged.insert(gone->second);
      std::map<std::uint32_t, std::uint32_t> shifted;
      for (const auto& [number, uid] : uid_of_number) {
        if (number < n) shifted.emplace(number, uid);
        else if (number > n) shifted.emplace(number - 1, uid);
      }
      uid_of_number = std::move(shifted);
      std::erase_if(waiting, [n](const auto& w) { return w.first == n; });
      for (auto& w : waiting)
        if (w.first > n) --w.first;
      continue;
    }
    const auto number = r.number;
    auto data = try_read_fetch(std::move(r));
    if (!data || !number) continue;
    if (data->uid) {
      uid_of_number[*number] = *data->uid;
      for (const auto& w : waiting)
        if (w.first == *number) read[w.second].uid = data->uid;
      std::erase_if(waiting, [&](const auto& w) { return w.first == *number; });
    } else if (auto known = uid_of_number.find(*number); known != uid_of_number.end()) {
      data->uid = known->second;
    } else {
      waiting.emplace_back(*number, read.size());
    }
    read.push_back(std::move(*data));
  }

  std::vector<FetchData> out;
  std::unordered_map<std::uint32_t, std::size_t> index;
  for (FetchData& data : read) {
    if (!data.uid || !wanted.contains(*data.uid) || expunged.contains(*data.uid)) continue;
    auto [at, fresh] = index.emplace(*data.uid, out.size());
    if (fresh) {
      out.push_back(std::move(data));
      continue;
    }
    FetchData& into = out[at->second];
    if (data.size) into.size = data.size;
    if (data.internal_date) into.internal_date = std::move(data.internal_date);
    if (data.has_flags) {
      into.flags = std::move(data.flags);
      into.has_flags = true;
    }
    if (data.bodystructure) into.bodystructure = std::move(data.bodystructure);
    for (auto& body : data.bodies) into.bodies.push_back(std::move(body));
  }
  return out;
}

std::optional<ListEntry> try_read_list(const Response& r) {
  // A fourth value is the extended data a LIST-EXTENDED server may add ("CHILDINFO" ...).
  if (r.kind != Response::Kind::untagged || r.name != "LIST" || r.data.size() < 3 || r.data.size() > 4 ||
      (r.data.size() == 4 && !r.data[3].is_list()))
    return std::nullopt;
  const Value& attrs = r.data[0];
  const Value& delim = r.data[1];
  const Value& name = r.data[2];
  if (!attrs.is_list() || !name.is_text()) return std::nullopt;
  ListEntry e;
  for (const Value& a : attrs.items) {
    if (a.kind != Value::Kind::atom) return std::nullopt;
    e.attributes.push_back(a.text);
  }
  if (delim.kind == Value::Kind::string) e.delimiter = delim.text;
  else if (!delim.is_nil()) return std::nullopt;
  e.name = name.text;
  return e;
}

std::optional<Namespaces> try_read_namespace(const Response& r) {
  if (r.kind != Response::Kind::untagged || r.name != "NAMESPACE" || r.data.size() != 3) return std::nullopt;
  Namespaces out;
  std::vector<Namespace>* groups[] = {&out.personal, &out.other_users, &out.shared};
  for (std::size_t g = 0; g < 3; ++g) {
    const Value& group = r.data[g];
    if (group.is_nil()) continue;
    if (!group.is_list()) return std::nullopt;
    for (const Value& entry : group.items) {
      // Extensions may follow the delimiter; they say nothing about where the namespace is.
      if (!entry.is_list() || entry.items.size() < 2 || entry.items[0].kind != Value::Kind::string) return std::nullopt;
      Namespace n;
      n.prefix = entry.items[0].text;
      const Value& delim = entry.items[1];
      if (delim.kind == Value::Kind::string) n.delimiter = delim.text;
      else if (!delim.is_nil()) return std::nullopt;
      groups[g]->push_back(std::move(n));
    }
  }
  return out;
}

std::optional<std::vector<std::uint32_t>> try_read_search(const Response& r) {
  if (r.kind != Response::Kind::untagged || r.name != "SEARCH") return std::nullopt;
  std::vector<std::uint32_t> out;
  out.reserve(r.data.size());
  for (const Value& v : r.data) {
    // A UID is 1 to 2^32-1: a number outside names no message and is left out, the others kept.
    const bool digits = v.kind == Value::Kind::number ||
                        (v.kind == Value::Kind::atom && std::all_of(v.text.begin(), v.text.end(), is_digit));
    if (!digits) return std::nullopt;
    auto n = try_u32(v);
    if (n && *n != 0) out.push_back(*n);
  }
  return out;
}

std::vector<std::string> read_capabilities(const Response& r) {
  std::vector<std::string> out;
  if (r.kind == Response::Kind::untagged && r.name == "CAPABILITY") {
    for (const Value& v : r.data)
      if (v.kind == Value::Kind::atom || v.kind == Value::Kind::number) out.push_back(v.text);
  } else if (r.code == "CAPABILITY") {
    std::string_view rest = r.code_data;
    while (!rest.empty()) {
      const std::size_t sp = rest.find(' ');
      if (sp != 0) out.emplace_back(rest.substr(0, sp));
      if (sp == std::string_view::npos) break;
      rest.remove_prefix(sp + 1);
    }
  }
  return out;
}

}  // namespace norvel::mail::imap
