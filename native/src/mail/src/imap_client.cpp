#include "mail/imap_client.hpp"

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
  return raw(quote(text));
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

std::optional<ImapFailure> ImapClient::send(std::string_view bytes) {
  if (auto e = transport_->write_all(bytes)) return fail(from_io(*e));
  return std::nullopt;
}

Outcome<bool> ImapClient::fill_buffer() {
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  // Read a pending literal in large pieces; a response line in small ones.
  const std::size_t want = std::clamp<std::size_t>(framer_.pending_literal(), 16 * 1024, 1u << 20);
  const std::size_t old = buffer_.size();
  buffer_.resize(old + want);
  auto r = transport_->read_some(buffer_.data() + old, want);
  if (auto* e = std::get_if<IoError>(&r)) {
    buffer_.resize(old);
    return fail(from_io(*e));
  }
  buffer_.resize(old + std::get<std::size_t>(r));
  return true;
}

Outcome<ImapClient::Next> ImapClient::next(std::string_view tag) {
  for (;;) {
    const std::string_view view(buffer_.data() + start_, buffer_.size() - start_);
    if (!view.empty()) {
      const Frame f = framer_.scan(view);
      if (f.state == Frame::State::error) return fail(ImapFailure{ImapFailure::Kind::unexpected, std::string(f.error.phrase)});
      if (f.state == Frame::State::complete) {
        const std::string_view frame = view.substr(0, f.length);
        Next n;
        auto parsed = parse_response(frame, limits_);
        if (auto* r = std::get_if<Response>(&parsed)) {
          n.response = std::move(*r);
        } else {
          const ParseError e = std::get<ParseError>(parsed);
          if (closes_connection(e)) return fail(ImapFailure{ImapFailure::Kind::unexpected, std::string(e.phrase)});
          n.unparsable = e;
          n.tagged_ours = !tag.empty() && frame.size() > tag.size() && frame.substr(0, tag.size()) == tag &&
                          frame[tag.size()] == ' ';
        }
        start_ += f.length;
        framer_.reset();
        return n;
      }
    }
    auto filled = fill_buffer();
    if (!filled) return filled.failure();
  }
}

Outcome<Response> ImapClient::read_greeting() {
  auto n = next("");
  if (!n) return n.failure();
  if (!n.value().response) return fail(ImapFailure{ImapFailure::Kind::unexpected, std::string(n.value().unparsable->phrase)});
  Response& r = *n.value().response;
  if (r.kind == Response::Kind::untagged && (r.status == Response::Status::ok || r.status == Response::Status::preauth))
    return std::move(r);
  if (r.kind == Response::Kind::untagged && r.status == Response::Status::bye)
    return fail(ImapFailure{ImapFailure::Kind::closed, r.text});
  return fail(ImapFailure{ImapFailure::Kind::unexpected, "accueil du serveur illisible"});
}

Outcome<Reply> ImapClient::run(const CommandLine& command) {
  if (broken_) return ImapFailure{ImapFailure::Kind::closed, "connexion déjà interrompue"};
  if (command.refused()) return ImapFailure{ImapFailure::Kind::unexpected, command.refusal()};
  const std::string tag = "A" + std::to_string(next_tag_++);
  Reply reply;
  std::optional<ParseError> skipped;  // a response of this command that could not be read

  // Reads responses until the tagged completion (`want_continuation`: or a "+").
  auto await = [&](bool want_continuation) -> std::optional<ImapFailure> {
    for (;;) {
      auto n = next(tag);
      if (!n) return n.failure();
      Next& got = n.value();
      if (!got.response) {
        if (got.tagged_ours) return ImapFailure{ImapFailure::Kind::unexpected, std::string(got.unparsable->phrase)};
        skipped = got.unparsable;
        continue;
      }
      Response& r = *got.response;
      switch (r.kind) {
        case Response::Kind::untagged:
          reply.untagged.push_back(std::move(r));
          continue;
        case Response::Kind::continuation:
          if (want_continuation) return std::nullopt;
          return fail(ImapFailure{ImapFailure::Kind::unexpected, "demande de suite inattendue"});
        case Response::Kind::tagged:
          break;
      }
      if (r.tag != tag) return fail(ImapFailure{ImapFailure::Kind::unexpected, "réponse à une autre commande"});
      if (r.status == Response::Status::no) return ImapFailure{ImapFailure::Kind::no, r.text};
      if (r.status == Response::Status::bad) return ImapFailure{ImapFailure::Kind::bad, r.text};
      if (want_continuation) return ImapFailure{ImapFailure::Kind::unexpected, "littéral refusé"};
      if (skipped) return ImapFailure{ImapFailure::Kind::unexpected, std::string(skipped->phrase)};
      reply.completion = std::move(r);
      return std::nullopt;
    }
  };

  std::string out = tag + " ";
  for (const CommandLine::Piece& piece : command.pieces()) {
    if (!piece.literal) {
      out += piece.bytes;
      continue;
    }
    out += "{" + std::to_string(piece.bytes.size()) + "}\r\n";
    if (auto e = send(out)) return *e;
    ++round_trips_;
    if (auto e = await(true)) return *e;
    out = piece.bytes;
  }
  out += "\r\n";
  if (auto e = send(out)) return *e;
  ++round_trips_;
  if (auto e = await(false)) return *e;
  return reply;
}

}  // namespace norvel::mail::imap
