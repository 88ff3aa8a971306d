/*
 * Opens and manages an authenticated IMAP session. reach prepares TLS, connects with a timeout,
 * sets I/O limits, completes the handshake and reads the greeting; open_connection then sends
 * LOGIN alone and keeps the capabilities it announces. open_folder sends SELECT, the caller's
 * commands and optionally LOGOUT in one run_together batch. It strips the SELECT and LOGOUT
 * completions so that the remaining ones line up with the caller's commands. MailboxConnection
 * owns the client: release adds its round trips to an optional shared counter and drops it, and
 * close sends LOGOUT first unless the client is broken.
 */
#include "mail/session.hpp"

#include <algorithm>
#include <charconv>

namespace norvel::mail {

using imap::CommandLine;
using imap::ImapFailure;

// Any session this object holds is closed, with LOGOUT, before it takes the other's.
MailboxConnection& MailboxConnection::operator=(MailboxConnection&& o) noexcept {
  if (this != &o) {
    close();
    client_ = std::move(o.client_);
    round_trips_ = std::move(o.round_trips_);
    announced_ = std::move(o.announced_);
  }
  return *this;
}

void MailboxConnection::close() {
  if (!client_) return;
  // The LOGOUT outcome is ignored, and a broken client is not written to.
  if (!client_->broken()) (void)client_->run(CommandLine("LOGOUT"));
  release();
}

// LOGOUT rides with the caller's commands and its completion is popped, so completions match last
// index for index. The client is released afterwards, so the connection holds no client.
imap::Batch MailboxConnection::run_then_close(std::vector<CommandLine> last) {
  last.emplace_back("LOGOUT");
  imap::Batch batch = client_->run_together(last);
  batch.completions.pop_back();
  release();
  return batch;
}

// Tallying at release keeps the count once the client is gone; without a counter the count is
// simply dropped.
void MailboxConnection::release() {
  if (!client_) return;
  if (round_trips_) *round_trips_ += client_->round_trips();
  client_.reset();
}

void close_connection(MailboxConnection&& connection) { connection.close(); }

// Example: {3, 17, 42} gives "3,17,42". An empty span gives an empty string, and no ranges are
// formed.
std::string uid_set(std::span<const std::uint32_t> uids) {
  std::string out;
  out.reserve(uids.size() * 7);
  for (std::uint32_t uid : uids) {
    if (!out.empty()) out += ',';
    out += std::to_string(uid);
  }
  return out;
}

// A line break is refused as a request error, since it would end the command line early.
MailResult<std::string> quote_imap(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos)
    return mail_err(Code::requete_invalide, "Un nom de dossier ne peut pas contenir de retour à la ligne.");
  return imap::quote(text);
}

// io and closed map to Code::reseau; bad, no and unexpected map to protocole. Only the io text
// names the context.
MailError imap_err(const ImapFailure& failure, std::string_view context) {
  switch (failure.kind) {
    case ImapFailure::Kind::io:
      return mail_err(Code::reseau,
                      fill("L’échange avec le serveur de messagerie s’est interrompu pendant {} : {}", {context, failure.text}));
    case ImapFailure::Kind::bad:
      return mail_err(Code::protocole, fill("Le serveur de messagerie n’a pas compris la demande : {}", {failure.text}));
    case ImapFailure::Kind::no:
      return mail_err(Code::protocole, fill("Le serveur de messagerie a refusé la demande : {}", {failure.text}));
    case ImapFailure::Kind::closed:
      return mail_err(Code::reseau, "La connexion au serveur de messagerie a été perdue.");
    case ImapFailure::Kind::unexpected:
      break;
  }
  return mail_err(Code::protocole, fill("Réponse inattendue du serveur de messagerie : {}", {failure.text}));
}

MailResult<imap::Reply> run_command(MailboxConnection& connection, const CommandLine& command,
                                    std::string_view context) {
  auto r = connection.client().run(command);
  if (!r) return imap_err(r.error(), context);
  return std::move(r).value();
}

namespace {

// TLS, then the greeting: a client ready for LOGIN.
MailResult<std::unique_ptr<imap::ImapClient>> reach(const ServerSettings& server) {
  const std::string& host = server.host;
  auto tls_failed = [&](std::string_view inner) {
    return mail_err(Code::reseau, fill("La liaison chiffrée avec {} n’a pas pu être établie. {}", {host, inner}));
  };
  auto silent = [&](std::string_view inner) {
    return mail_err(Code::reseau, fill("Le serveur de messagerie ne répond pas. {}", {inner}));
  };

  // TLS is prepared before connecting, so a bad TLS setup fails without touching the network.
  auto prepared = TlsStream::prepare(server.tls, host);
  if (!prepared) return tls_failed(prepared.error());
  std::unique_ptr<TlsStream> stream = std::move(prepared).value();

  auto connected = connect_host(host, server.imap_port, server.connect_timeout);
  if (!connected) return silent(connected.error().text);
  Socket socket = std::move(connected).value();
  // The I/O limit is set before the handshake, so the handshake's reads are bounded too.
  if (auto set = set_io_timeouts(socket, server.io_timeout); !set) return silent(set.error());

  if (auto shaken = stream->handshake(std::move(socket)); !shaken) {
    const TlsFailure& e = shaken.error();
    // Certificate failures get their own code, so the user sees a certificate message and not a
    // generic TLS one.
    if (e.certificate)
      return mail_err(Code::certificat_invalide,
                      fill("Le certificat présenté par {} n’est pas reconnu par votre système. Tant qu’il n’est pas "
                           "corrigé sur le serveur, personne ne peut garantir que vous parlez bien à votre messagerie.",
                           {host}));
    return tls_failed(e.text);
  }

  auto client = std::make_unique<imap::ImapClient>(std::move(stream), server.limits);
  if (auto g = client->read_greeting(); !g) return imap_err(g.error(), "l’accueil du serveur");
  return client;
}

// Eight-bit bytes are not allowed in a quoted string: such a name or password goes as a
// literal. A line break is refused before anything is sent.
CommandLine login_command(const Credentials& login) {
  CommandLine cmd("LOGIN ");
  cmd.string(login.username).raw(" ").string(login.password);
  return cmd;
}

// The LOGIN outcome as the operation's result; the capabilities it announced kept.
MailResult<void> logged_in(MailboxConnection& connection, const imap::ImapResult<imap::Response>& completion,
                           const std::vector<imap::Response>& untagged) {
  // NO or BAD to LOGIN reads as refused credentials; other failures keep their network or protocol
  // meaning.
  if (!completion) {
    const auto kind = completion.error().kind;
    if (kind == ImapFailure::Kind::no || kind == ImapFailure::Kind::bad)
      return mail_err(Code::identifiants_refuses, "Votre adresse ou votre mot de passe a été refusé par le serveur de messagerie.");
    return imap_err(completion.error(), "la connexion");
  }
  // Capabilities announced before LOGIN may change after it; only these count.
  std::vector<std::string> caps;
  // Capabilities come from untagged responses during login; failing those, from the completion
  // itself.
  for (const auto& u : untagged) {
    auto more = imap::read_capabilities(u);
    caps.insert(caps.end(), more.begin(), more.end());
  }
  if (caps.empty()) caps = imap::read_capabilities(completion.value());
  // When none were announced, announced() is left as it was, and server_capabilities asks with
  // CAPABILITY.
  if (!caps.empty()) connection.announced() = std::move(caps);
  return {};
}

// A NO to SELECT is read as a missing folder.
MailResult<void> selected(const ImapFailure& failure, std::string_view folder) {
  if (failure.kind == ImapFailure::Kind::no)
    return mail_err(Code::dossier_introuvable,
                    fill("Le dossier « {} » n’existe pas sur le serveur. {}", {folder, failure.text}));
  return imap_err(failure, "l’ouverture du dossier");
}

}  // namespace

MailResult<MailboxConnection> open_connection(const ServerSettings& server, const Credentials& login) {
  SHELL_TRY(auto client, reach(server));
  MailboxConnection connection(std::move(client), server.round_trips);
  auto r = connection.client().run(login_command(login));
  // A failed run carries no untagged data, so logged_in gets an empty list.
  if (!r) SHELL_TRY_VOID(logged_in(connection, r.error(), {}));
  else SHELL_TRY_VOID(logged_in(connection, r.value().completion, r.value().untagged));
  return connection;
}

MailResult<OpenedFolder> open_folder(const ServerSettings& server, const Credentials& login, std::string_view folder,
                                     std::vector<CommandLine> then, bool logout) {
  // LOGIN goes alone: a server whose login process hands the session over to another process
  // once logged in (Courier) loses whatever was sent with it.
  SHELL_TRY(MailboxConnection connection, open_connection(server, login));
  // Two extra slots: SELECT and possibly LOGOUT.
  std::vector<CommandLine> flight;
  flight.reserve(then.size() + 2);
  flight.push_back(CommandLine("SELECT ").quoted(folder));
  for (CommandLine& c : then) flight.push_back(std::move(c));
  if (logout) flight.emplace_back("LOGOUT");
  imap::Batch batch = connection.client().run_together(flight);
  // With logout the client is released at once, even when SELECT failed. The returned connection
  // then holds no client, but the batch keeps the replies.
  if (logout) {
    batch.completions.pop_back();
    connection.release();
  }
  // A SELECT failure ends here. Once its completion is erased, completions[i] answers then[i].
  if (!batch.completions[0]) SHELL_TRY_VOID(selected(batch.completions[0].error(), folder));
  batch.completions.erase(batch.completions.begin());
  // UIDVALIDITY is sought among all untagged responses of the batch.
  const auto validity = uid_validity(batch.untagged);
  return OpenedFolder{std::move(connection), std::move(batch), validity};
}

// The list is cached once read, even when CAPABILITY announced nothing, so the command is sent at
// most once per connection.
MailResult<std::vector<std::string>> server_capabilities(MailboxConnection& connection) {
  if (connection.announced()) return *connection.announced();
  SHELL_TRY(auto reply, run_command(connection, CommandLine("CAPABILITY"), "la lecture des capacités du serveur"));
  std::vector<std::string> caps;
  for (const auto& r : reply.untagged) {
    auto more = imap::read_capabilities(r);
    caps.insert(caps.end(), more.begin(), more.end());
  }
  connection.announced() = caps;
  return caps;
}

// The comparison is case-sensitive.
bool has_capability(const std::vector<std::string>& capabilities, std::string_view name) {
  // Compared exactly, as the server lists them.
  return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

MailResult<void> select_folder(MailboxConnection& connection, std::string_view folder) {
  auto r = connection.client().run(CommandLine("SELECT ").quoted(folder));
  if (r) return {};
  return selected(r.error(), folder);
}

// Only untagged OK responses with the UIDVALIDITY code count, and code_data must be entirely a
// decimal number that fits 32 bits. "3857529045" is taken, "12a" is skipped, and the first valid
// one wins.
std::optional<std::uint32_t> uid_validity(const std::vector<imap::Response>& untagged) {
  for (const auto& r : untagged) {
    if (r.kind != imap::Response::Kind::untagged || r.status != imap::Response::Status::ok || r.code != "UIDVALIDITY") continue;
    std::uint32_t value = 0;
    const char* end = r.code_data.data() + r.code_data.size();
    const auto [at, ec] = std::from_chars(r.code_data.data(), end, value);
    if (ec == std::errc() && at == end) return value;
  }
  return std::nullopt;
}

// An unknown selected validity fails too: nothing is done unless the folder is shown to be the one
// listed.
MailResult<void> check_listed_validity(std::string_view folder, std::uint32_t listed,
                                       std::optional<std::uint32_t> selected) {
  if (selected && *selected == listed) return {};
  return mail_err(Code::dossier_introuvable,
                  fill("Le dossier « {} » a changé sur le serveur depuis l’affichage de sa liste : rien n’a été fait. "
                       "Actualisez la liste.",
                       {folder}));
}

// The untagged responses are moved out, so later calls on the same batch no longer get them.
MailResult<imap::Reply> batch_reply(imap::Batch& batch, std::size_t index, std::string_view context) {
  if (!batch.completions[index]) return imap_err(batch.completions[index].error(), context);
  return imap::Reply{std::move(batch.untagged), std::move(batch.completions[index]).value()};
}

}  // namespace norvel::mail
