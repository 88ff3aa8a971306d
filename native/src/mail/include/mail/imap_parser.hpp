// IMAP response reader: bytes in, response records out. It knows no socket, no tag counter and
// no command; the client (imap_client.hpp) owns those and feeds it what the server sent.
//
// Two steps: `Framer` finds where one response ends by following the grammar (literal lengths,
// quoted strings, status text), then `parse_response` turns that frame into a `Response`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace norvel::mail::imap {

// Checked before anything is allocated. A frame that cannot be delimited within them closes the
// connection; a response framed whole that breaks one is only left unread.
struct Limits {
  std::size_t max_line = 8u << 20;              // one line between literals: a SEARCH of a million UIDs
  std::size_t max_response = 160u << 20;        // a whole response, literals included
  std::size_t max_depth = 64;                   // parenthesised lists
  std::size_t max_values = 1u << 20;            // atoms, strings and lists of one response
};

enum class ParseCategory {
  syntax,         // the response does not follow the grammar
  line_too_long,  // a line past its limit: when framing, closes the connection
  too_big,        // a size, depth or count past its limit: when framing, closes the connection
};

struct ParseError {
  ParseCategory category;
  std::string_view phrase;  // short fixed French phrase naming what was expected
};


// A parse step's value, or the error that stopped it.
template <class T>
using ParseResult = shell::Result<T, ParseError>;

// One value of a response's data.
struct Value {
  enum class Kind : std::uint8_t { atom, number, string, nil, list };
  Kind kind = Kind::nil;
  std::string text;            // atom, number (its digits) or string content
  std::uint64_t number = 0;    // kind number
  std::vector<Value> items;    // kind list

  bool is_list() const { return kind == Kind::list; }
  bool is_nil() const { return kind == Kind::nil; }
  // Atom, quoted string or literal: what IMAP calls a string or an astring.
  bool is_text() const { return kind == Kind::atom || kind == Kind::string || kind == Kind::number; }
  // Atom equal to `word`, ignoring ASCII case.
  bool is_atom(std::string_view word) const;
};

struct Response {
  enum class Kind : std::uint8_t { tagged, untagged, continuation };
  enum class Status : std::uint8_t { none, ok, no, bad, bye, preauth };

  Kind kind = Kind::untagged;
  std::string tag;                  // tagged only
  Status status = Status::none;     // status responses (OK, NO, BAD, BYE, PREAUTH)
  std::string code;                 // response code atom in upper case ("CAPABILITY", "UIDVALIDITY")
  std::string code_data;            // what follows the code inside the brackets
  std::string text;                 // human-readable text (status and continuation responses)

  std::optional<std::uint32_t> number;  // "* 3 EXISTS", "* 3 FETCH"
  std::string name;                     // data response name in upper case ("FETCH", "LIST")
  std::vector<Value> data;              // the values after the name
};

struct Frame {
  enum class State : std::uint8_t { complete, need_more, error };
  State state = State::need_more;
  std::size_t length = 0;  // complete: the response's length, its final CRLF included
  ParseError error{ParseCategory::syntax, ""};
};

// Finds the end of the response at the start of a buffer. Resumable: call `scan` again with the
// same buffer grown by new bytes; call `reset` once the response has been taken off the buffer.
class Framer {
 public:
  explicit Framer(const Limits& limits) : limits_(limits) {}
  Frame scan(std::string_view buffer);
  void reset();
  // Bytes still missing from the literal being read, when known (lets the caller read ahead).
  std::size_t pending_literal() const { return literal_left_; }

 private:
  enum class Mode : std::uint8_t { unknown, text, data };
  Frame fail(ParseCategory c, std::string_view phrase);
  Frame classify(std::string_view buffer, std::size_t crlf);

  Limits limits_;
  Mode mode_ = Mode::unknown;
  std::size_t pos_ = 0;          // next byte to look at
  std::size_t segment_start_ = 0;  // start of the current line segment (after the last literal)
  std::size_t literal_left_ = 0;
  bool in_quote_ = false;
  bool escape_ = false;
};

// Parses one complete frame (as delimited by `Framer`). Validates everything again: the frame
// is outside input too.
ParseResult<Response> parse_response(std::string_view frame, const Limits& limits);

// ---- Readers of particular responses -------------------------------------------------------

// The data items of one FETCH response, by name. Body sections are keyed by their section text
// in upper case ("" for BODY[], "HEADER", "1.2"); a partial item's origin is dropped.
struct FetchData {
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> size;            // RFC822.SIZE
  std::optional<std::string> internal_date;     // INTERNALDATE text
  std::vector<std::string> flags;
  bool has_flags = false;                       // FLAGS was among the items (possibly empty)
  std::optional<Value> bodystructure;
  std::vector<std::pair<std::string, std::optional<std::string>>> bodies;  // NIL body: nullopt

  const std::optional<std::string>* body(std::string_view section) const;
};

// Reads "* n FETCH (...)"; moves the strings out of the response. Nothing when the response is
// not a well-formed FETCH.
std::optional<FetchData> try_read_fetch(Response&& response);

// The FETCH responses of a UID FETCH, one per UID asked for, in the order of their first
// response: a server may split one message's items over several responses, or slip in an
// unsolicited one (a flag changed by another session, possibly without UID: matched by its
// message number). Later items complete earlier ones; a later FLAGS replaces an earlier one.
std::vector<FetchData> merge_fetches(std::vector<Response>&& untagged, const std::vector<std::uint32_t>& asked);

struct ListEntry {
  std::vector<std::string> attributes;
  std::optional<std::string> delimiter;
  std::string name;
};
// "* LIST (attributes) delimiter name", with or without the extended data of RFC 5258 after it.
std::optional<ListEntry> try_read_list(const Response& response);

// "* NAMESPACE personal other shared" (RFC 2342): each group NIL or a list of (prefix delimiter).
struct Namespace {
  std::string prefix;
  std::optional<std::string> delimiter;
};
struct Namespaces {
  std::vector<Namespace> personal, other_users, shared;
};
std::optional<Namespaces> try_read_namespace(const Response& response);

// "* SEARCH n n ..." numbers, in the server's order. Nothing when a value is not a number.
std::optional<std::vector<std::uint32_t>> try_read_search(const Response& response);

// "* CAPABILITY ..." or a [CAPABILITY ...] response code: the names as listed.
std::vector<std::string> read_capabilities(const Response& response);

}  // namespace norvel::mail::imap
