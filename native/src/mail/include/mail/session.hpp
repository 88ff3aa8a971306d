// A mailbox connection: server settings, opening (TLS, greeting, LOGIN), folder selection,
// closing, and the translation of client failures into mail error texts. Every mail operation
// opens its own connection and closes it before it returns; nothing is pooled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mail/error.hpp"
#include "mail/imap_client.hpp"
#include "mail/tls.hpp"
#include "shell/result.hpp"
#include "shell/secret_text.hpp"

namespace norvel::mail {

// Where the mail server is and how it is trusted. The program passes its compiled-in values
// (defaults.hpp); tests pass loopback, their ports and their own CA.
struct ServerSettings {
  std::string host;  // also the TLS server name and the "{}" of the error sentences
  std::uint16_t imap_port = 993;
  std::uint16_t smtp_port = 587;
  std::chrono::milliseconds connect_timeout{15'000};  // for each resolved address
  std::chrono::milliseconds io_timeout{45'000};       // every read and write afterwards
  std::shared_ptr<const TlsSettings> tls;             // the program: mail_tls_settings()
  imap::Limits limits;
  // Measurements only: when set, each connection adds the round trips it made when it closes.
  std::shared_ptr<std::atomic<std::uint64_t>> round_trips;
};

// The mailbox's login. The command layer reads the password (mailbox_password) before it
// calls an operation; the engine never touches the credential store.
// Each copy overwrites its password when it ends.
struct Credentials {
  std::string username;
  std::string password;
  ~Credentials() { shell::wipe(password); }
};

// A logged-in IMAP connection, owned by one operation. Destroying it closes it (LOGOUT, its
// outcome dropped), so every path out of an operation closes what it opened.
class MailboxConnection {
 public:
  explicit MailboxConnection(std::unique_ptr<imap::ImapClient> client,
                             std::shared_ptr<std::atomic<std::uint64_t>> round_trips = nullptr)
      : client_(std::move(client)), round_trips_(std::move(round_trips)) {}
  MailboxConnection(MailboxConnection&&) noexcept = default;
  MailboxConnection& operator=(MailboxConnection&& o) noexcept;
  MailboxConnection(const MailboxConnection&) = delete;
  MailboxConnection& operator=(const MailboxConnection&) = delete;
  ~MailboxConnection() { close(); }

  imap::ImapClient& client() { return *client_; }
  // What the server announced with its LOGIN answer, when it did; see server_capabilities.
  std::optional<std::vector<std::string>>& announced() { return announced_; }
  // Sends LOGOUT, ignores its answer and releases the socket. Safe to call twice.
  void close();
  // The operation's last commands sent together with LOGOUT, then close: their answers
  // (LOGOUT's left out) come back without a wait of their own for the LOGOUT.
  imap::Batch run_then_close(std::vector<imap::CommandLine> last);
  // Releases the socket without a LOGOUT (one was sent already).
  void release();

 private:
  std::unique_ptr<imap::ImapClient> client_;
  std::shared_ptr<std::atomic<std::uint64_t>> round_trips_;
  std::optional<std::vector<std::string>> announced_;
};

// Connects (each resolved address in turn), completes the TLS handshake, reads the greeting
// and logs in. A non-ASCII user name or password goes as a literal.
MailResult<MailboxConnection> open_connection(const ServerSettings& server, const Credentials& login);

// A connection opened on a folder, and the answers to the commands sent with its opening.
struct OpenedFolder {
  MailboxConnection connection;
  imap::Batch then;  // the answers to `then`, by command
  std::optional<std::uint32_t> uid_validity;  // as the SELECT announced it
};
// open_connection, then select_folder with `then` sent in the same write (`logout`: LOGOUT
// too, and the connection comes back closed). The login's failure wins over the selection's,
// which wins over those of `then`, as when sent one by one; the caller reads those of `then`
// from the batch.
MailResult<OpenedFolder> open_folder(const ServerSettings& server, const Credentials& login, std::string_view folder,
                                     std::vector<imap::CommandLine> then = {}, bool logout = false);

// The UIDVALIDITY a SELECT or EXAMINE announced among these responses.
std::optional<std::uint32_t> uid_validity(const std::vector<imap::Response>& untagged);

// UIDs name messages only under the UIDVALIDITY they were listed under: the refusal when the
// selection announced another one (the folder was rebuilt under the same name, its UIDs may now
// name other messages) or none at all, which can vouch for nothing.
MailResult<void> check_listed_validity(std::string_view folder, std::uint32_t listed,
                                       std::optional<std::uint32_t> selected);

// The capabilities of the logged-in session: those the LOGIN answer carried, else CAPABILITY's
// (sent once per connection). Names as the server lists them.
MailResult<std::vector<std::string>> server_capabilities(MailboxConnection& connection);
bool has_capability(const std::vector<std::string>& capabilities, std::string_view name);

// SELECT (read-write). NO: dossier_introuvable naming the folder as given.
MailResult<void> select_folder(MailboxConnection& connection, std::string_view folder);

// The UIDs in the given order, in decimal, joined by ","; duplicates kept, no ranges.
std::string uid_set(std::span<const std::uint32_t> uids);

// The IMAP quoted form, or requete_invalide when the text holds CR or LF.
MailResult<std::string> quote_imap(std::string_view text);

// The mail error of a client failure during the operation named by `context`.
MailError imap_err(const imap::ImapFailure& failure, std::string_view context);

void close_connection(MailboxConnection&& connection);

// A command's outcome from a batch as a reply: the batch's untagged responses go with it.
MailResult<imap::Reply> batch_reply(imap::Batch& batch, std::size_t index, std::string_view context);

// Runs a command and turns a failure into its mail error.
MailResult<imap::Reply> run_command(MailboxConnection& connection, const imap::CommandLine& command,
                                    std::string_view context);

}  // namespace norvel::mail
