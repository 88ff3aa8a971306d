#include "mail/commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "credentials/credentials.hpp"
#include "mail/error.hpp"
#include "mail/flags.hpp"
#include "mail/folders.hpp"
#include "mail/job.hpp"
#include "mail/message.hpp"
#include "mail/window.hpp"
#include "mail/wire.hpp"
#include "mail/defaults.hpp"
#include "platform/paths.hpp"
#include "shell/base64.hpp"

namespace norvel::mail {

namespace {

// ---- Settings -------------------------------------------------------------------------------

std::mutex settings_mutex;
std::shared_ptr<const MailSettings> installed_settings;

std::shared_ptr<const MailSettings> compiled_in_settings() {
  static const std::shared_ptr<const MailSettings> settings = [] {
    auto s = std::make_shared<MailSettings>();
    s->server = default_server_settings();
    s->smtp_roots = builtin_roots();
    return std::shared_ptr<const MailSettings>(std::move(s));
  }();
  return settings;
}

// ---- The frame ------------------------------------------------------------------------------

template <class T, class Write>
void answer(shell::Reply& reply, const shell::Result<T>& r, Write write) {
  if (!r) return reply.error(r.error());
  reply.json(compact(write(r.value())));
}

// The settings, or the `interne` text when the build has no mail server and no test set one.
shell::Result<std::shared_ptr<const MailSettings>> settings_for_call() {
  auto s = current_mail_settings();
  if (!s) return mail_err(Code::interne, "Aucun serveur de messagerie n’est configuré dans cette version.");
  return s;
}

// The mailbox's password, read before any traffic.
shell::Result<Credentials> login_of(const std::string& username) {
  auto password = credentials::mailbox_password(username);
  if (!password) return mail_err(Code::secret_absent, password.error());
  return Credentials{username, std::move(password).value()};
}

// ---- Arguments ------------------------------------------------------------------------------

template <class T>
bool read(shell::CommandCall& call, std::string_view key, T& out) {
  auto v = shell::arg<T>(call, key);
  if (!v) {
    call.reply.error(v.error());
    return false;
  }
  out = std::move(v).value();
  return true;
}

bool read_addresses(shell::CommandCall& call, std::string_view key, std::vector<OutgoingAddress>& out) {
  auto raw = shell::arg_value(call, key);
  if (!raw) {
    call.reply.error(raw.error());
    return false;
  }
  auto list = outgoing_addresses(**raw);
  if (!list) {
    call.reply.error(shell::invalid_argument_text(call.name, key, list.error()));
    return false;
  }
  out = std::move(list).value();
  return true;
}

// An optional list of texts: absent or null is an empty list.
bool read_optional_texts(shell::CommandCall& call, std::string_view key, std::vector<std::string>& out) {
  const auto found = call.args.find(std::string(key));
  if (found == call.args.end() || found->is_null()) return true;
  return read(call, key, out);
}

// username, then folder: the start of most commands.
bool read_mailbox_folder(shell::CommandCall& call, std::string& username, std::string& folder) {
  return read(call, "username", username) && read(call, "folder", folder);
}

// ---- Saving an attachment -------------------------------------------------------------------

shell::Result<void> write_whole_file(const std::string& path, const std::string& bytes) {
  auto failed = [](int err) {
    return mail_err(Code::protocole, "L'enregistrement a echoue : " + platform::system_error_text(err));
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return failed(errno);
  return {};
}

}  // namespace

void install_mail_settings(std::shared_ptr<const MailSettings> settings) {
  std::lock_guard lock(settings_mutex);
  installed_settings = std::move(settings);
}

std::chrono::milliseconds job_limit(JobSize size) {
  const auto s = current_mail_settings();
  if (!s) return size == JobSize::small ? MailSettings{}.job_limit : MailSettings{}.message_job_limit;
  return size == JobSize::small ? s->job_limit : s->message_job_limit;
}

std::shared_ptr<const MailSettings> current_mail_settings() {
  {
    std::lock_guard lock(settings_mutex);
    if (installed_settings) return installed_settings;
  }
  return compiled_in_settings();
}

std::string proposed_file_name(std::string_view filename) {
  std::string out;
  out.reserve(filename.size());
  for (char c : filename) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
    out += c;
  }
  if (out.empty() || out == "." || out == "..") return "piece-jointe";
  return out;
}

// ---- The nine bodies ------------------------------------------------------------------------

void mail_test_connection(shell::CommandCall& call, shell::App&) {
  std::string username;
  if (!read(call, "username", username)) return;
  auto r = run_mail_job(JobSize::small, [username]() -> shell::Result<ProbeRecord> {
    SHELL_TRY(auto settings, settings_for_call());
    auto login = login_of(username);
    if (!login) return probe_failure(login.error());
    return probe_mailbox(settings->server, *login);
  });
  answer(call.reply, r, probe_json);
}

void mail_list_folders(shell::CommandCall& call, shell::App&) {
  std::string username;
  if (!read(call, "username", username)) return;
  auto r = run_mail_job(JobSize::small, [username]() -> shell::Result<std::vector<FolderRecord>> {
    SHELL_TRY(auto settings, settings_for_call());
    SHELL_TRY(Credentials login, login_of(username));
    SHELL_TRY(MailboxConnection connection, open_connection(settings->server, login));
    auto folders = list_folders(connection);
    close_connection(std::move(connection));
    return folders;
  });
  answer(call.reply, r, [](const auto& list) { return list_json(list, folder_json); });
}

void mail_list_messages(shell::CommandCall& call, shell::App&) {
  std::string username;
  WindowRequest request;
  if (!read_mailbox_folder(call, username, request.folder) || !read(call, "limit", request.limit) ||
      !read(call, "offset", request.offset) || !read(call, "search", request.search))
    return;
  auto r = run_mail_job(JobSize::small, [username, request]() -> shell::Result<std::vector<HeaderRecord>> {
    SHELL_TRY(auto settings, settings_for_call());
    SHELL_TRY(Credentials login, login_of(username));
    return list_window(settings->server, login, request);
  });
  answer(call.reply, r, [](const auto& list) { return list_json(list, header_json); });
}

void mail_fetch_message(shell::CommandCall& call, shell::App&) {
  std::string username, folder;
  std::uint32_t uid = 0;
  if (!read_mailbox_folder(call, username, folder) || !read(call, "uid", uid)) return;
  auto r = run_mail_job(JobSize::whole_message, [username, folder, uid]() -> shell::Result<BodyRecord> {
    SHELL_TRY(auto settings, settings_for_call());
    SHELL_TRY(Credentials login, login_of(username));
    return fetch_message(settings->server, login, folder, uid);
  });
  answer(call.reply, r, body_json);
}

namespace {

struct AttachmentArgs {
  std::string username, folder, attachment_id;
  std::uint32_t uid = 0;
};

bool read_attachment_args(shell::CommandCall& call, AttachmentArgs& a) {
  return read_mailbox_folder(call, a.username, a.folder) && read(call, "uid", a.uid) &&
         read(call, "attachmentId", a.attachment_id);
}

// The attachment job: a bad part address is refused before the password is even read.
shell::Result<AttachmentContent> fetch_attachment_job(const AttachmentArgs& a) {
  SHELL_TRY_VOID(parse_attachment_id(a.attachment_id));
  SHELL_TRY(auto settings, settings_for_call());
  SHELL_TRY(Credentials login, login_of(a.username));
  return fetch_attachment(settings->server, login, a.folder, a.uid, a.attachment_id);
}

}  // namespace

void mail_fetch_attachment(shell::CommandCall& call, shell::App&) {
  AttachmentArgs a;
  if (!read_attachment_args(call, a)) return;
  auto r = run_mail_job(JobSize::whole_message, [a] { return fetch_attachment_job(a); });
  answer(call.reply, r, attachment_content_json);
}

void mail_save_attachment(shell::CommandCall& call, shell::App& app) {
  AttachmentArgs a;
  if (!read_attachment_args(call, a)) return;
  auto fetched = run_mail_job(JobSize::whole_message, [a] { return fetch_attachment_job(a); });
  if (!fetched) return call.reply.error(fetched.error());
  auto bytes = shell::base64_decode(fetched->content);
  if (!bytes) return call.reply.error(mail_error(Code::protocole, "Piece jointe illisible : " + bytes.error()));

  // This body runs on the blocking pool (a waiting task), so the wait holds no run-time worker.
  shell::FileDialogOptions options;
  options.default_name = proposed_file_name(fetched->filename);
  options.parent = "";
  auto chosen = shell::save_dialog_blocking(app, std::move(options));
  if (!chosen) return call.reply.error(mail_error(Code::protocole, "Le selecteur de fichiers s'est ferme."));
  if (!chosen->has_value()) return call.reply.null();
  const std::string& path = **chosen;
  if (path.empty() || path.front() != '/')
    return call.reply.error(mail_error(Code::protocole, "Destination inutilisable : ce n'est pas un chemin local"));
  if (auto w = write_whole_file(path, *bytes); !w) return call.reply.error(w.error());
  call.reply.value(nlohmann::json(path));
}

void mail_set_flags(shell::CommandCall& call, shell::App&) {
  std::string username, folder, flag;
  std::vector<std::uint32_t> uids;
  bool value = false;
  if (!read_mailbox_folder(call, username, folder) || !read(call, "uids", uids) || !read(call, "flag", flag) ||
      !read(call, "value", value))
    return;
  auto r = run_mail_job(JobSize::small, [username, folder, uids, flag, value]() -> shell::Result<std::nullptr_t> {
    const FlagValue v = value ? FlagValue::set : FlagValue::clear;
    SHELL_TRY(auto settings, settings_for_call());
    // An empty list or an unknown flag is settled before any connection: no password needed.
    if (uids.empty() || !imap_flag(flag)) {
      SHELL_TRY_VOID(set_flags(settings->server, Credentials{username, {}}, folder, uids, flag, v));
      return nullptr;
    }
    SHELL_TRY(Credentials login, login_of(username));
    SHELL_TRY_VOID(set_flags(settings->server, login, folder, uids, flag, v));
    return nullptr;
  });
  answer(call.reply, r, [](std::nullptr_t) { return WireJson(nullptr); });
}

void mail_move(shell::CommandCall& call, shell::App&) {
  std::string username, folder, target;
  std::vector<std::uint32_t> uids;
  if (!read_mailbox_folder(call, username, folder) || !read(call, "uids", uids) || !read(call, "target", target))
    return;
  auto r = run_mail_job(JobSize::small, [username, folder, uids, target]() -> shell::Result<std::nullptr_t> {
    if (uids.empty()) return nullptr;  // nothing to move: no connection, no password
    SHELL_TRY(auto settings, settings_for_call());
    SHELL_TRY(Credentials login, login_of(username));
    SHELL_TRY_VOID(move_messages(settings->server, login, folder, uids, target));
    return nullptr;
  });
  answer(call.reply, r, [](std::nullptr_t) { return WireJson(nullptr); });
}

void mail_send(shell::CommandCall& call, shell::App&) {
  SendRequest request;
  if (!read(call, "username", request.username) || !read_addresses(call, "to", request.to) ||
      !read_addresses(call, "cc", request.cc) || !read_addresses(call, "bcc", request.bcc) ||
      !read(call, "subject", request.subject) || !read(call, "bodyText", request.body_text) ||
      !read(call, "attachments", request.attachments) || !read(call, "sentFolder", request.sent_folder) ||
      !read(call, "inReplyTo", request.in_reply_to) || !read_optional_texts(call, "references", request.references))
    return;
  auto r = run_mail_job(JobSize::whole_message, [request]() -> shell::Result<bool> {
    SHELL_TRY(auto settings, settings_for_call());
    SHELL_TRY(Credentials login, login_of(request.username));
    return send_message(*settings, login, request);
  });
  answer(call.reply, r, [](bool stored) { return WireJson(stored); });
}

}  // namespace norvel::mail
