#include "mail/imap_client.hpp"

#include "shell/secret_text.hpp"

#include <algorithm>

namespace norvel::mail::imap {

namespace {

constexpr std::string_view kLineBreakRefused = "une commande ne peut pas contenir de retour à la ligne";
constexpr std::string_view kNulRefused = "une commande ne peut pas contenir d’octet nul";

bool is_7bit(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

ImapFailure from_io(const IoError& e) {
  if (e.kind == IoError::Kind::closed) return ImapFailure{ImapFailure::Kind::closed, e.text};
  return ImapFailure{ImapFailure::Kind::io, e.text};
}

}  // namespace

// ---- CommandLine ----------------------------------------------------------------------------

std::string quote(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  q += '"';
  return q;
}

CommandLine& CommandLine::raw(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) refusal_ = std::string(kLineBreakRefused);
  if (text.find('\0') != std::string_view::npos) refusal_ = std::string(kNulRefused);
  if (pieces_.empty() || pieces_.back().literal) pieces_.push_back(Piece{});
  pieces_.back().bytes += text;
  return *this;
}

CommandLine& CommandLine::quoted(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    refusal_ = std::string(kLineBreakRefused);
    return *this;
  }
  // The text may be a password (LOGIN): the quoted copy goes when it is written.
  std::string q = quote(text);
  raw(q);
  shell::wipe(q);
  return *this;
}

CommandLine::~CommandLine() {
  for (Piece& piece : pieces_) shell::wipe(piece.bytes);
}

CommandLine& CommandLine::literal(std::string bytes) {
  pieces_.push_back(Piece{std::move(bytes), true});
  return *this;
}

CommandLine& CommandLine::string(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    refusal_ = std::string(kLineBreakRefused);
    return *this;
  }
  if (text.find('\0') != std::string_view::npos) {
    refusal_ = std::string(kNulRefused);
    return *this;
  }
  if (is_7bit(text)) return quoted(text);
  return literal(std::string(text));
}

// ---- ImapClient -----------------------------------------------------------------------------

ImapClient::ImapClient(std::unique_ptr<Transport> transport, Limits limits)
    : transport_(std::move(transport)), limits_(limits), framer_(limits_) {}

ImapFailure ImapClient::fail(ImapFailure f) {
  broken_ = true;
  return f;
}

ImapResult<void> ImapClient::send(std::string_view bytes) {
  if (auto w = transport_->write_all(bytes); !w) return fail(from_io(w.error()));
  return {};
}

ImapResult<bool> ImapClient::fill_buffer() {
  // Read a pending literal in large pieces; a response line in small ones. The buffer keeps
  // its size between reads, so no read pays for clearing bytes it will not fill.
  const std::size_t want = std::clamp<std::size_t>(framer_.pending_literal(), 16 * 1024, 1u << 20);
  if (buffer_.size() - end_ < want) {
    if (start_ > 0) {
      buffer_.erase(0, start_);
      end_ -= start_;
      start_ = 0;
    }
    if (buffer_.size() - end_ < want) buffer_.resize(std::max(end_ + want, buffer_.size() * 2));
  }
  auto r = transport_->read_some(buffer_.data() + end_, buffer_.size() - end_);
  if (!r) return fail(from_io(r.error()));
  end_ += *r;
  return true;
}

ImapResult<ImapClient::Next> ImapClient::next() {
  for (;;) {
    const std::string_view view(buffer_.data() + start_, end_ - start_);
    if (!view.empty()) {
      const Frame f = framer_.scan(view);
      if (f.state == Frame::State::error) return fail(ImapFailure{ImapFailure::Kind::unexpected, std::string(f.error.phrase)});
      if (f.state == Frame::State::complete) {
        const std::string_view frame = view.substr(0, f.length);
        Next n;
        auto parsed = parse_response(frame, limits_);
        if (parsed) {
          n.response = std::move(parsed).value();
        } else {
          // Framed whole, the stream is still in step whatever the parser refused (syntax, a list
          // nested too deep, too many values): the response is left out and the connection kept.
          n.unparsable = parsed.error();
          const std::size_t space = frame.find(' ');
          if (space != std::string_view::npos) n.unparsable_tag = std::string(frame.substr(0, space));
        }
        start_ += f.length;
        if (start_ == end_) start_ = end_ = 0;
        framer_.reset();
        return n;
      }
    }
    auto filled = fill_buffer();
    if (!filled) return filled.error();
  }
}

ImapResult<Response> ImapClient::read_greeting() {
  auto n = next();
  if (!n) return n.error();
  if (!n.value().response) return fail(ImapFailure{ImapFailure::Kind::unexpected, std::string(n.value().unparsable->phrase)});
  Response& r = *n.value().response;
  if (r.kind == Response::Kind::untagged && (r.status == Response::Status::ok || r.status == Response::Status::preauth))
    return std::move(r);
  if (r.kind == Response::Kind::untagged && r.status == Response::Status::bye)
    return fail(ImapFailure{ImapFailure::Kind::closed, r.text});
  return fail(ImapFailure{ImapFailure::Kind::unexpected, "accueil du serveur illisible"});
}

ImapResult<Reply> ImapClient::run(const CommandLine& command) {
  Reply reply;
  auto done = run_keeping(command, reply.untagged);
  if (!done) return done.error();
  reply.completion = std::move(done).value();
  return reply;
}

ImapResult<Response> ImapClient::run_keeping(const CommandLine& command, std::vector<Response>& untagged,
                                             bool unreadable_skipped) {
  if (broken_) return ImapFailure{ImapFailure::Kind::closed, "connexion déjà interrompue"};
  if (command.refused()) return ImapFailure{ImapFailure::Kind::unexpected, command.refusal()};
  const std::string tag = "A" + std::to_string(next_tag_++);
  Response completion;
  std::optional<ParseError> skipped;  // a response of this command that could not be read

  // Reads responses until the tagged completion (`want_continuation`: or a "+").
  auto await = [&](bool want_continuation) -> ImapResult<void> {
    for (;;) {
      auto n = next();
      if (!n) return n.error();
      Next& got = n.value();
      if (!got.response) {
        if (got.unparsable_tag == tag) return ImapFailure{ImapFailure::Kind::unexpected, std::string(got.unparsable->phrase)};
        if (!unreadable_skipped) skipped = got.unparsable;
        continue;
      }
      Response& r = *got.response;
      switch (r.kind) {
        case Response::Kind::untagged:
          untagged.push_back(std::move(r));
          continue;
        case Response::Kind::continuation:
          if (want_continuation) return {};
          return fail(ImapFailure{ImapFailure::Kind::unexpected, "demande de suite inattendue"});
        case Response::Kind::tagged:
          break;
      }
      if (r.tag != tag) return fail(ImapFailure{ImapFailure::Kind::unexpected, "réponse à une autre commande"});
      if (r.status == Response::Status::no) return ImapFailure{ImapFailure::Kind::no, r.text};
      if (r.status == Response::Status::bad) return ImapFailure{ImapFailure::Kind::bad, r.text};
      if (want_continuation) return ImapFailure{ImapFailure::Kind::unexpected, "littéral refusé"};
      if (skipped) return ImapFailure{ImapFailure::Kind::unexpected, std::string(skipped->phrase)};
      completion = std::move(r);
      return {};
    }
  };

  // What goes out may hold a password (LOGIN): one buffer, overwritten once sent.
  std::string out;
  std::size_t size = tag.size() + 3;
  for (const CommandLine::Piece& piece : command.pieces()) size += piece.bytes.size() + 24;
  out.reserve(size);
  struct Wiped {
    std::string& text;
    ~Wiped() { shell::wipe(text); }
  } wiped{out};
  out.append(tag).append(" ");
  for (const CommandLine::Piece& piece : command.pieces()) {
    if (!piece.literal) {
      out += piece.bytes;
      continue;
    }
    out += "{" + std::to_string(piece.bytes.size()) + "}\r\n";
    SHELL_TRY_VOID(send(out));
    ++round_trips_;
    SHELL_TRY_VOID(await(true));
    out = piece.bytes;
  }
  out += "\r\n";
  SHELL_TRY_VOID(send(out));
  ++round_trips_;
  SHELL_TRY_VOID(await(false));
  return completion;
}

Batch ImapClient::run_together(const std::vector<CommandLine>& commands) {
  Batch batch;
  const bool literal = std::any_of(commands.begin(), commands.end(), [](const CommandLine& c) {
    return std::any_of(c.pieces().begin(), c.pieces().end(), [](const CommandLine::Piece& p) { return p.literal; });
  });
  if (literal || commands.size() == 1) {
    for (const CommandLine& command : commands) {
      auto r = run(command);
      if (!r) {
        batch.completions.emplace_back(r.error());
        continue;
      }
      for (Response& u : r.value().untagged) batch.untagged.push_back(std::move(u));
      batch.completions.emplace_back(std::move(r.value().completion));
    }
    return batch;
  }

  // Each command's outcome once known; the refused one and those after it are never sent.
  std::vector<std::optional<ImapFailure>> failures(commands.size());
  std::vector<std::optional<Response>> completions(commands.size());
  std::vector<std::string> tags;
  std::string out;
  for (const CommandLine& command : commands) {
    if (command.refused()) break;
    tags.push_back("A" + std::to_string(next_tag_++));
    out += tags.back();
    out += ' ';
    if (!command.pieces().empty()) out += command.pieces().front().bytes;
    out += "\r\n";
  }
  for (std::size_t i = tags.size(); i < commands.size(); ++i)
    failures[i] = ImapFailure{ImapFailure::Kind::unexpected, commands[tags.size()].refusal()};
  auto settle_all = [&](const ImapFailure& f) {
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (!failures[i] && !completions[i]) failures[i] = f;
  };

  std::size_t pending = tags.size();
  if (broken_ && pending > 0) {
    settle_all(ImapFailure{ImapFailure::Kind::closed, "connexion déjà interrompue"});
    pending = 0;
  } else if (pending > 0) {
    if (auto sent = send(out); !sent) {
      settle_all(sent.error());
      pending = 0;
    }
    ++round_trips_;
  }
  auto outstanding = [&](std::string_view tag) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (tags[i] == tag && !failures[i] && !completions[i]) return i;
    return std::nullopt;
  };
  std::optional<ParseError> skipped;  // a response that could not be read, held against the next completion
  while (pending > 0) {
    auto n = next();
    if (!n) {
      settle_all(n.error());
      break;
    }
    Next& got = n.value();
    if (!got.response) {
      if (auto i = outstanding(got.unparsable_tag)) {
        failures[*i] = ImapFailure{ImapFailure::Kind::unexpected, std::string(got.unparsable->phrase)};
        --pending;
      } else {
        skipped = got.unparsable;
      }
      continue;
    }
    Response& r = *got.response;
    if (r.kind == Response::Kind::untagged) {
      batch.untagged.push_back(std::move(r));
      continue;
    }
    if (r.kind == Response::Kind::continuation) {
      settle_all(fail(ImapFailure{ImapFailure::Kind::unexpected, "demande de suite inattendue"}));
      break;
    }
    const auto i = outstanding(r.tag);
    if (!i) {
      settle_all(fail(ImapFailure{ImapFailure::Kind::unexpected, "réponse à une autre commande"}));
      break;
    }
    --pending;
    if (r.status == Response::Status::no) failures[*i] = ImapFailure{ImapFailure::Kind::no, r.text};
    else if (r.status == Response::Status::bad) failures[*i] = ImapFailure{ImapFailure::Kind::bad, r.text};
    else if (skipped) failures[*i] = ImapFailure{ImapFailure::Kind::unexpected, std::string(skipped->phrase)};
    else completions[*i] = std::move(r);
    skipped.reset();
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (completions[i]) batch.completions.emplace_back(std::move(*completions[i]));
    else batch.completions.emplace_back(std::move(*failures[i]));
  }
  return batch;
}

}  // namespace norvel::mail::imap
