#include "mail/send.hpp"

#include <algorithm>
#include <ctime>
#include <future>
#include <filesystem>
#include <mutex>
#include <string>

#include "ascii.hpp"
#include "mail/error.hpp"
#include "mail/smtp.hpp"
#include "platform/file_access.hpp"
#include "platform/paths.hpp"

namespace norvel::mail {

namespace {

// The platform reader's text opens with its own "Lecture impossible : ": the system's text is
// what follows it.
std::string system_text_of(const std::string& reader_text) {
  const std::size_t sep = reader_text.find(" : ");
  return sep == std::string::npos ? reader_text : reader_text.substr(sep + 3);
}

MailResult<std::vector<Mailbox>> mailboxes(const std::vector<OutgoingAddress>& list) {
  std::vector<Mailbox> out;
  out.reserve(list.size());
  for (const OutgoingAddress& a : list) {
    SHELL_TRY(Mailbox m, outgoing_mailbox(a));
    out.push_back(std::move(m));
  }
  return out;
}

// An attachment the user chose, its name checked: what can be known without reading it.
struct ChosenFile {
  std::string canonical;
  std::string name;
};

MailResult<ChosenFile> check_attachment(const std::string& path) {
  auto canonical = platform::check_chosen_path(path);
  if (!canonical) return mail_err(Code::requete_invalide, canonical.error());
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !platform::is_valid_utf8(name))
    return mail_err(Code::requete_invalide, "Chemin de pièce jointe illisible : " + path);
  return ChosenFile{std::move(canonical).value(), std::move(name)};
}

MailResult<AttachmentFile> read_attachment(ChosenFile chosen) {
  const std::string& canonical = chosen.canonical;
  // Read through the platform's reader: it opens the checked path itself, following no link.
  // In pieces of a few pages into one buffer sized at once: no second copy of a large file
  // is ever touched, and each piece's memory is the last one's.
  constexpr std::uint64_t kPiece = 1u << 20;
  AttachmentFile file{std::move(chosen.name), {}};
  std::error_code unknown;
  const auto expected = std::filesystem::file_size(canonical, unknown);
  if (!unknown && expected <= platform::kChunkLimit * 64) file.content.reserve(static_cast<std::size_t>(expected));
  for (std::uint64_t offset = 0;;) {
    auto chunk = platform::read_checked_chunk(canonical, offset, kPiece);
    if (!chunk) return mail_err(Code::requete_invalide, "« " + file.filename + " » est illisible : " + system_text_of(chunk.error()));
    file.content.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    offset += chunk->size();
    if (chunk->size() < kPiece) break;
  }
  return file;
}

// The TLS settings for these roots: parsing a whole CA bundle costs more than the handshake, so
// it is done once per set of roots and kept (a process sees one or two sets).
std::shared_ptr<const TlsSettings> smtp_tls_settings(const TrustedRoots& roots) {
  static std::mutex mutex;
  static std::vector<std::pair<std::vector<std::string>, std::shared_ptr<const TlsSettings>>> built;
  std::lock_guard lock(mutex);
  for (const auto& [pem, settings] : built)
    if (pem == roots.pem) return settings;
  if (built.size() == 4) built.erase(built.begin());
  built.emplace_back(roots.pem, TlsSettings::build(roots));
  return built.back().second;
}

// Every address of To, Cc and Bcc, each once: an address named twice would get two copies.
smtp::Envelope envelope_of(const OutgoingMessage& m) {
  smtp::Envelope e{m.from.address, {}};
  for (const auto* list : {&m.to, &m.cc, &m.bcc})
    for (const Mailbox& r : *list)
      if (std::find(e.recipients.begin(), e.recipients.end(), r.address) == e.recipients.end())
        e.recipients.push_back(r.address);
  return e;
}

}  // namespace

namespace {

// Every check of the request but its attachments: what needs no file and no server.
MailResult<OutgoingMessage> prepare_headers(const SendRequest& request) {
  if (request.to.empty() && request.cc.empty() && request.bcc.empty())
    return mail_err(Code::requete_invalide, "Indiquez au moins un destinataire.");
  OutgoingMessage m;
  SHELL_TRY(m.from, outgoing_mailbox(OutgoingAddress{request.username, std::nullopt}));
  m.from.name.reset();
  SHELL_TRY(m.to, mailboxes(request.to));
  SHELL_TRY(m.cc, mailboxes(request.cc));
  SHELL_TRY(m.bcc, mailboxes(request.bcc));
  if (request.in_reply_to && !trim_ascii(*request.in_reply_to).empty()) {
    SHELL_TRY(std::string id, outgoing_message_id(*request.in_reply_to));
    m.in_reply_to = std::move(id);
  }
  if (request.references.size() > kMaxReferences)
    return mail_err(Code::requete_invalide, "Trop de références : " + std::to_string(request.references.size()) +
                                                " (au plus " + std::to_string(kMaxReferences) + ").");
  for (const std::string& reference : request.references) {
    SHELL_TRY(std::string id, outgoing_message_id(reference));
    m.references.push_back(std::move(id));
  }
  m.subject = request.subject;
  m.body_text = request.body_text;
  return m;
}

MailResult<std::vector<ChosenFile>> check_attachments(const std::vector<std::string>& paths) {
  std::vector<ChosenFile> chosen;
  chosen.reserve(paths.size());
  for (const std::string& path : paths) {
    SHELL_TRY(ChosenFile file, check_attachment(path));
    chosen.push_back(std::move(file));
  }
  return chosen;
}

MailResult<std::vector<AttachmentFile>> read_attachments(std::vector<ChosenFile> chosen) {
  std::vector<AttachmentFile> files;
  files.reserve(chosen.size());
  for (ChosenFile& c : chosen) {
    SHELL_TRY(AttachmentFile file, read_attachment(std::move(c)));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

MailResult<OutgoingMessage> prepare_message(const SendRequest& request) {
  SHELL_TRY(OutgoingMessage m, prepare_headers(request));
  SHELL_TRY(auto chosen, check_attachments(request.attachments));
  SHELL_TRY(m.attachments, read_attachments(std::move(chosen)));
  return m;
}

bool store_sent_copy(const ServerSettings& server, const Credentials& login, std::string_view folder,
                     std::string message) {
  auto connection = open_connection(server, login);
  if (!connection) return false;
  // The name comes from the server: quoted with its escapes (or a literal when it is 8-bit);
  // a line break refuses the command rather than end it early. Seen: it is the user's own message.
  imap::CommandLine append("APPEND ");
  append.string(folder).raw(" (\\Seen) ").literal(std::move(message));
  const bool stored = connection->client().run(append).ok();
  close_connection(std::move(*connection));
  return stored;
}

MailResult<bool> send_message(const MailSettings& settings, const Credentials& login, const SendRequest& request) {
  SHELL_TRY(OutgoingMessage message, prepare_headers(request));
  SHELL_TRY(std::vector<ChosenFile> chosen, check_attachments(request.attachments));
  const smtp::Envelope envelope = envelope_of(message);
  BuildOptions options;
  options.date = static_cast<std::int64_t>(std::time(nullptr));

  // The attachments are read and the message built while the connection is set up (the
  // server's greeting, TLS, the login): neither waits for the other. A file that cannot be read
  // still comes first, as when the message was built before any connection, and ends the
  // session before DATA.
  auto building = std::async(std::launch::async, [&message, &chosen, options]() -> MailResult<std::string> {
    SHELL_TRY(message.attachments, read_attachments(std::move(chosen)));
    return build_message(message, options);
  });
  std::optional<MailResult<std::string>> built;
  auto message_built = [&]() -> MailResult<std::string>& {
    if (!built) built = building.get();
    return *built;
  };
  auto unless_request_fault = [&](MailError network) -> MailError {
    if (!message_built()) return message_built().error();
    return network;
  };

  auto tls = smtp_tls_settings(settings.smtp_roots);
  if (!tls->ok()) return unless_request_fault(mail_err(Code::reseau, "SMTP injoignable : " + tls->error()));
  if (!is_valid_server_name(settings.server.host))
    return unless_request_fault(
        mail_err(Code::reseau, "SMTP injoignable : Nom de serveur invalide : " + settings.server.host));
  smtp::Settings smtp_settings{settings.server.host, settings.server.smtp_port, settings.smtp_timeout, tls};
  auto sent = smtp::submit(smtp_settings, smtp::Login{login.username, login.password}, envelope,
                           [&]() -> std::optional<std::string_view> {
                             if (!message_built()) return std::nullopt;
                             return std::string_view(message_built().value());
                           });
  if (std::holds_alternative<smtp::Stopped>(sent)) return message_built().error();
  const auto& submitted = std::get<shell::Result<void>>(sent);
  if (!submitted) return unless_request_fault(mail_err(Code::reseau, "Le serveur a refusé l’envoi : " + submitted.error()));

  if (!request.sent_folder) return false;
  // The Sent copy names the blind copies too, as the user sent them (never transmitted).
  return store_sent_copy(settings.server, login, *request.sent_folder,
                         with_bcc_header(std::move(message_built()).value(), message));
}

}  // namespace norvel::mail
