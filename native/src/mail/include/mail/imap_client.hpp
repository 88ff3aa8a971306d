// IMAP client: owns the transport, the tags and the read buffer; sends one command at a time
// and collects its untagged responses until its tagged completion. It knows nothing of folders
// or messages (session.hpp and the operations build on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mail/imap_parser.hpp"
#include "mail/transport.hpp"

namespace norvel::mail::imap {

struct ImapFailure {
  enum class Kind : std::uint8_t {
    io,          // read or write failed (time-outs included)
    bad,         // the server answered BAD
    no,          // the server answered NO
    closed,      // the server closed the connection
    unexpected,  // unparsable or unexpected response, or input the client refused to send
  };
  Kind kind = Kind::unexpected;
  std::string text;  // the server's text (bad, no) or the client's French description
};

// The value of a step, or the failure that ended it.
template <class T>
using ImapResult = shell::Result<T, ImapFailure>;

// The quoted-string form: backslash and double quote escaped, the whole between double quotes.
// The caller has refused CR and LF.
std::string quote(std::string_view text);

// One command line, built from pieces. Input the protocol cannot carry (a line break in a
// quoted string, a NUL anywhere) is refused here and the command is never sent.
class CommandLine {
 public:
  CommandLine() = default;
  explicit CommandLine(std::string_view text) { raw(text); }
  // A command's bytes may hold a password (LOGIN): they are overwritten when it ends.
  ~CommandLine();
  CommandLine(const CommandLine&) = default;
  CommandLine& operator=(const CommandLine&) = default;
  CommandLine(CommandLine&&) noexcept = default;
  CommandLine& operator=(CommandLine&&) noexcept = default;

  // Protocol text written by the engine itself (keywords, numbers, UID sets).
  CommandLine& raw(std::string_view text);
  // A quoted string: backslash and double quote escaped; CR, LF or NUL refused.
  CommandLine& quoted(std::string_view text);
  // A synchronising literal: the server's "+" is awaited before its bytes are sent.
  CommandLine& literal(std::string bytes);
  // A quoted string when the text is 7-bit, else a literal (8-bit bytes are not allowed in a
  // quoted string). CR, LF or NUL refused in both forms.
  CommandLine& string(std::string_view text);

  bool refused() const { return refusal_.has_value(); }
  const std::string& refusal() const { return *refusal_; }

  struct Piece {
    std::string bytes;
    bool literal = false;
  };
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  std::vector<Piece> pieces_;
  std::optional<std::string> refusal_;
};

struct Reply {
  std::vector<Response> untagged;  // in the order received
  Response completion;             // the tagged OK
};

// The answers to commands sent together. A server may run such commands side by side and mix
// their untagged responses, so these are kept together, in the order received.
struct Batch {
  std::vector<Response> untagged;
  std::vector<ImapResult<Response>> completions;  // by command: its tagged OK, or its failure
};

class ImapClient {
 public:
  explicit ImapClient(std::unique_ptr<Transport> transport, Limits limits = {});

  // The server's first response: OK or PREAUTH; BYE counts as a closed connection.
  ImapResult<Response> read_greeting();
  // Sends the command with a fresh tag and reads up to its tagged completion. NO and BAD
  // are failures carrying the server's text; untagged responses are returned in the reply.
  ImapResult<Reply> run(const CommandLine& command);
  // `run` with the untagged responses added to `untagged` whatever the outcome, so those read
  // before a NO are kept. `unreadable_skipped`: a response of the command that cannot be
  // parsed is left out instead of failing the command (the stream stays in step).
  ImapResult<Response> run_keeping(const CommandLine& command, std::vector<Response>& untagged,
                                   bool unreadable_skipped = false);
  // Sends the commands in one write and reads their answers: one wait for the server instead
  // of one each. A command the server refuses does not stop the others; a refused command
  // (CommandLine::refused) and those after it are not sent. Commands holding a synchronising
  // literal need the server's "+" and go one by one.
  Batch run_together(const std::vector<CommandLine>& commands);

  // Commands sent and literal continuations awaited: what the server had to answer.
  std::size_t round_trips() const { return round_trips_; }
  // After a size violation, an unframable response or a lost connection nothing more is sent.
  bool broken() const { return broken_; }

 private:
  struct Next {
    std::optional<Response> response;
    std::optional<ParseError> unparsable;  // framed but not parsable
    std::string unparsable_tag;            // such a frame's first word
  };
  ImapResult<Next> next();
  ImapResult<bool> fill_buffer();
  ImapResult<void> send(std::string_view bytes);
  ImapFailure fail(ImapFailure f);

  std::unique_ptr<Transport> transport_;
  Limits limits_;
  Framer framer_;
  std::string buffer_;     // its size is its capacity: [start_, end_) holds what is unread
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::uint32_t next_tag_ = 1;
  std::size_t round_trips_ = 0;
  bool broken_ = false;
};

}  // namespace norvel::mail::imap
