// The ten mail commands: their typed bodies over a record of arguments, callable without a
// channel, and the wrappers the dispatcher runs, which read the arguments in the command table's
// order, run the body as one job on the run-time's blocking pool and answer its record as
// compact JSON or its mail error text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/records.hpp"
#include "mail/send.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

// The server of every later command. Without one installed, the program's compiled-in server
// and built-in roots; tests install loopback and their CA. nullptr: back to the compiled-in one.
void install_mail_settings(std::shared_ptr<const MailSettings> settings);
std::shared_ptr<const MailSettings> current_mail_settings();

// --- typed bodies: each runs its whole IMAP or SMTP session on the calling thread ---------------

struct MailboxArgs {
  std::string username;
};

struct ListMessagesArgs {
  std::string username, folder;
  std::uint32_t limit = 50, offset = 0;
  std::optional<std::string> search;
  std::optional<std::uint32_t> before_uid, uid_validity;
};

// mail_list_window: `limit` 0 reads no message, only where the folder stands; `known`, UIDs of
// messages listed before, to be told which the folder no longer holds.
struct ListWindowArgs {
  std::string username, folder;
  std::uint32_t limit = 50;
  std::optional<std::string> search;
  std::optional<std::uint32_t> before_uid, uid_validity;
  std::vector<std::uint32_t> known;
};

// Every command naming messages by UID carries the UIDVALIDITY they were listed under.
struct MessageArgs {
  std::string username, folder;
  std::uint32_t uid_validity = 0, uid = 0;
};

struct AttachmentArgs {
  std::string username, folder;
  std::uint32_t uid_validity = 0, uid = 0;
  std::string attachment_id;
};

struct SetFlagsArgs {
  std::string username, folder;
  std::uint32_t uid_validity = 0;
  std::vector<std::uint32_t> uids;
  std::string flag;
  bool value = false;
};

struct MoveArgs {
  std::string username, folder;
  std::uint32_t uid_validity = 0;
  std::vector<std::uint32_t> uids;
  std::string target;
};

// A mailbox without a stored password answers a failed probe, not an error.
MailResult<ProbeRecord> mail_test_connection_body(const MailboxArgs& a, const MailSettings& settings);
MailResult<std::vector<FolderRecord>> mail_list_folders_body(const MailboxArgs& a, const MailSettings& settings);
MailResult<std::vector<HeaderRecord>> mail_list_messages_body(const ListMessagesArgs& a,
                                                              const MailSettings& settings);
MailResult<WindowRecord> mail_list_window_body(const ListWindowArgs& a, const MailSettings& settings);
MailResult<BodyRecord> mail_fetch_message_body(const MessageArgs& a, const MailSettings& settings);
// A bad part address is refused before the password is even read.
MailResult<AttachmentContent> mail_fetch_attachment_body(const AttachmentArgs& a, const MailSettings& settings);
// The fetched attachment decoded, offered in the save dialog and written whole: the path, or
// none when the user cancelled. Waits for the dialog, so it runs outside the fetch's job.
MailResult<std::optional<std::string>> mail_save_attachment_body(const AttachmentContent& fetched, shell::App& app);
// An empty list or an unknown flag is settled before any connection: no password needed.
MailResult<void> mail_set_flags_body(const SetFlagsArgs& a, const MailSettings& settings);
// An empty list moves nothing: no connection, no password.
MailResult<void> mail_move_body(const MoveArgs& a, const MailSettings& settings);
// True when the Sent copy was stored.
MailResult<bool> mail_send_body(const SendRequest& request, const MailSettings& settings);

// --- command-call wrappers ----------------------------------------------------------------------

void mail_test_connection(shell::CommandCall& call, shell::App& app);
void mail_list_folders(shell::CommandCall& call, shell::App& app);
void mail_list_messages(shell::CommandCall& call, shell::App& app);
void mail_list_window(shell::CommandCall& call, shell::App& app);
void mail_fetch_message(shell::CommandCall& call, shell::App& app);
void mail_fetch_attachment(shell::CommandCall& call, shell::App& app);
void mail_save_attachment(shell::CommandCall& call, shell::App& app);
void mail_set_flags(shell::CommandCall& call, shell::App& app);
void mail_move(shell::CommandCall& call, shell::App& app);
void mail_send(shell::CommandCall& call, shell::App& app);

// The name the save dialog proposes: the attachment's name without path separators, control or
// format characters (bidirectional overrides among them), shortened to 255 bytes with its
// extension kept; "piece-jointe" when nothing usable is left.
std::string proposed_file_name(std::string_view filename);

// The name of the partial copy written beside `name` before it replaces it: hidden, numbered, and
// within `name_max` bytes (its start of `name` shortened between two characters as needed).
std::string partial_file_name(std::string_view name, std::size_t name_max, std::uint32_t number);

}  // namespace norvel::mail
