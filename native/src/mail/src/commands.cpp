/*
 * Turns each mail command call into a typed request and a reply. A wrapper reads the named
 * arguments, job_of runs the matching body as a mail job under one snapshot of the settings, and
 * answer writes either the compact JSON of the result or the error's code-and-sentence text.
 * Settings are the ones given to install_mail_settings when there are any, else compiled-in
 * defaults built once. Bodies that reach the server read the mailbox password through login_of
 * first, except set_flags and move, which skip it when nothing would be sent. Saving an attachment
 * fetches it as a job, then asks for a destination and writes the bytes through a temporary file
 * renamed into place.
 */
#include "mail/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "credentials/credentials.hpp"
#include "mail/error.hpp"
#include "mail/flags.hpp"
#include "mail/folders.hpp"
#include "mail/job.hpp"
#include "mail/message.hpp"
#include "mail/mime.hpp"
#include "mail/window.hpp"
#include "mail/wire.hpp"
#include "mail/defaults.hpp"
#include "platform/paths.hpp"
#include "shell/args.hpp"
#include "shell/base64.hpp"
#include "shell/fd.hpp"

namespace norvel::mail {

namespace {

// ---- Settings -------------------------------------------------------------------------------

std::mutex settings_mutex;
// Empty until install_mail_settings runs; guarded by settings_mutex. Readers get their own
// shared_ptr copy, so a snapshot they hold survives a later install.
std::shared_ptr<const MailSettings> installed_settings;

std::shared_ptr<const MailSettings> compiled_in_settings() {
  // A function-local static, so the defaults are built once, on first use, even with concurrent
  // callers.
  static const std::shared_ptr<const MailSettings> settings = [] {
    auto s = std::make_shared<MailSettings>();
    s->server = default_server_settings();
    s->smtp_roots = builtin_roots();
    return std::shared_ptr<const MailSettings>(std::move(s));
  }();
  return settings;
}

// ---- The frame ------------------------------------------------------------------------------

void answer(shell::Reply& reply, const MailResult<void>& r) {
  // A failure is answered as "code: sentence" through error_text; a success that carries no value
  // is answered with null.
  if (!r) return reply.error(error_text(r.error()));
  reply.null();
}

template <class T, class Write>
void answer(shell::Reply& reply, const MailResult<T>& r, Write write) {
  if (!r) return reply.error(error_text(r.error()));
  reply.json(compact(write(r.value())));
}

// The job of a body: its deadline, and a throw turned into the `interne` text.
template <class Args, class Body>
auto job_of(JobSize size, const Args& args, Body body) {
  // The settings are read once per call, so the body works with one snapshot even if new settings
  // are installed meanwhile.
  const auto settings = current_mail_settings();
  return run_mail_job(size, [&] { return body(args, *settings); });
}

// The mailbox's password, read before any traffic.
MailResult<Credentials> login_of(const std::string& username) {
  // A missing or unreadable password becomes secret_absent carrying the credentials module's own
  // text, before any connection is tried.
  auto password = credentials::mailbox_password(username);
  if (!password) return mail_err(Code::secret_absent, password.error());
  return Credentials{username, std::move(password).value()};
}

// ---- Arguments, in the command table's order ----------------------------------------------

using shell::field;

shell::Result<MailboxArgs> mailbox_args(const shell::CommandCall& call) {
  return shell::read_args<MailboxArgs>(call, field("username", &MailboxArgs::username));
}

// Shared by fetching and by saving an attachment, which take the same five arguments.
shell::Result<AttachmentArgs> attachment_args(const shell::CommandCall& call) {
  using A = AttachmentArgs;
  return shell::read_args<A>(call, field("username", &A::username), field("folder", &A::folder),
                             field("uidValidity", &A::uid_validity), field("uid", &A::uid),
                             field("attachmentId", &A::attachment_id));
}

// ---- Saving an attachment -------------------------------------------------------------------

// The bytes go to a new file beside the target, which a rename then puts in its place: on a full
// disk or any other failure the file chosen keeps its old content and the partial copy is removed.
// A link chosen in the dialog is followed, so that the file it names is the one replaced; a file
// replaced keeps its permissions, a new one gets the usual 0666 less the umask.
MailResult<void> write_whole_file(const std::string& chosen, const std::string& bytes) {
  auto failed = [](int err) {
    // Every failure while saving is reported under the protocole code, with the system's text for
    // the errno.
    return mail_err(Code::protocole, "L’enregistrement a échoué : " + platform::system_error_text(err));
  };
  std::string path = chosen;
  struct stat old {};
  // stat follows links, so `replacing` is true when the chosen name, or the file a link points to,
  // already exists.
  bool replacing = ::stat(chosen.c_str(), &old) == 0;
  if (replacing) {
    std::error_code ec;
    // The link is resolved so that the temporary file is made in the real target's folder and the
    // rename replaces that file rather than the link. When resolving fails, the chosen path is
    // used as given.
    const auto resolved = std::filesystem::canonical(chosen, ec);
    if (!ec) path = resolved.string();
  }
  const auto slash = path.rfind('/');
  // For "/home/u/doc.pdf" the folder is "/home/u/" and the name "doc.pdf"; the trailing slash is
  // kept so the temporary name can be appended directly.
  const std::string folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
  // The partial copy's name fits where the final one does: shortened, never the chosen name.
  const long folder_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when the limit is unknown, and 255 is then assumed.
  const std::size_t name_max = folder_max > 0 ? static_cast<std::size_t>(folder_max) : 255;
  std::random_device random;
  std::string temp;
  shell::Fd fd;
  // O_CREAT with O_EXCL never opens a file that already exists. A name already taken (EEXIST) is
  // retried with a new random number, up to 16 times; any other error stops at once.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = folder + partial_file_name(name, name_max, random());
    fd = shell::Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
    if (!fd && errno != EEXIST) return failed(errno);
  }
  // All 16 random names were taken.
  if (!fd) return failed(EEXIST);
  // Closes the descriptor and removes the partial copy, so a failure leaves only the old file, if
  // there was one.
  auto abandon = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    return failed(err);
  };
  // A replaced regular file passes its permission bits, including setuid, setgid and sticky, to
  // the new file before any byte is written.
  if (replacing && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return abandon(errno);
  std::size_t done = 0;
  // write may write fewer bytes than asked or be interrupted; the loop resumes from `done` until
  // every byte is out.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk and the close checked before the rename, so that the rename never
  // puts in place a file whose content failed to be written.
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);
  // The temporary file sits in the target's own folder, so rename replaces the target in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);
  return {};
}

}  // namespace

// Later calls see the new settings; a job already running keeps the snapshot it took. Installing
// null makes the compiled-in settings current again.
void install_mail_settings(std::shared_ptr<const MailSettings> settings) {
  std::lock_guard lock(settings_mutex);
  installed_settings = std::move(settings);
}

std::chrono::milliseconds job_limit(JobSize size) {
  // Small jobs and whole-message jobs each have their own time limit, taken from the current
  // settings.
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

namespace {

// The longest file name most Linux file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// The length of the longest start of `text` of at most `bytes` bytes that ends between two
// characters.
std::size_t utf8_prefix(std::string_view text, std::size_t bytes) {
  // Moves the cut back while the byte at it is a UTF-8 continuation byte (10xxxxxx), so that the
  // cut falls before the first byte of a character. With "aé" and 2 bytes, the byte at 2 continues
  // "é", so the prefix is 1 byte, "a".
  if (bytes >= text.size()) return text.size();
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

// Characters a name shown in a file manager must not carry: separators and controls, whatever
// changes how the rest reads without being seen (format characters: the bidirectional overrides
// that turn "facture\u202Efdp.exe" into "factureexe.pdf" on screen, zero-width marks) and the line
// and paragraph separators that would put its end on a line of its own.
bool dropped_from_names(gunichar c) {
  // Both separators are dropped, so the proposed name can never name a folder.
  if (c == '/' || c == '\\') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string proposed_file_name(std::string_view filename) {
  // Decoding one character at a time below relies on valid UTF-8, hence the valid_utf8 step first.
  const std::string text = valid_utf8(filename);
  std::string out;
  out.reserve(text.size());
  // Valid UTF-8 from here: a character's bytes never run past the end, a NUL is one of them.
  for (const char *p = text.data(), *end = p + text.size(), *next = p; p < end; p = next) {
    next = g_utf8_next_char(p);
    if (!dropped_from_names(g_utf8_get_char(p))) out.append(p, static_cast<std::size_t>(next - p));
  }
  // A name that is empty once filtered, or that would name the folder itself or its parent, is
  // replaced with a fixed name.
  if (out.empty() || out == "." || out == "..") return "piece-jointe";
  if (out.size() <= kNameMax) return out;
  // Too long to be written anywhere: shortened, its kind (the extension) kept, so that the name
  // the dialog shows is one that can be saved.
  const std::size_t dot = out.rfind('.');
  // The extension is kept only when its dot is not the first byte and it is at most 32 bytes long.
  // A 300-byte "xxx….pdf" keeps ".pdf", and its stem is cut to 251 bytes on a character boundary,
  // giving at most 255 bytes.
  const std::string_view kind =
      dot != std::string::npos && dot > 0 && out.size() - dot <= 32 ? std::string_view(out).substr(dot) : std::string_view();
  return out.substr(0, utf8_prefix(out, kNameMax - kind.size())) + std::string(kind);
}

std::string partial_file_name(std::string_view name, std::size_t name_max, std::uint32_t number) {
  // ".part-" and 8 hex digits make 14 characters, which fit with the NUL in 16; %08x always gives
  // 8 digits for a 32-bit number.
  char tail[16];
  std::snprintf(tail, sizeof tail, ".part-%08x", number);
  // Room for the name is name_max less the tail and the leading dot. At 255 that is 240 bytes, so
  // ".<240 bytes>.part-0000abcd" is exactly 255; when name_max is 15 or less, no part of the name
  // is kept.
  const std::size_t room = name_max > std::strlen(tail) + 1 ? name_max - std::strlen(tail) - 1 : 0;
  // The leading dot makes the partial copy hidden in most file managers, and its name always
  // differs from the chosen one.
  return "." + std::string(name.substr(0, utf8_prefix(name, room))) + tail;
}

// ---- The typed bodies -----------------------------------------------------------------------

MailResult<ProbeRecord> mail_test_connection_body(const MailboxArgs& a, const MailSettings& settings) {
  auto login = login_of(a.username);
  // A test of the connection reports a missing password as a probe record through probe_failure,
  // not as an error reply.
  if (!login) return probe_failure(login.error());
  return probe_mailbox(settings.server, *login);
}

MailResult<std::vector<FolderRecord>> mail_list_folders_body(const MailboxArgs& a, const MailSettings& settings) {
  SHELL_TRY(Credentials login, login_of(a.username));
  SHELL_TRY(MailboxConnection connection, open_connection(settings.server, login));
  // The connection is closed whether listing succeeded or not, and the listing's result is
  // returned as it came.
  auto folders = list_folders(connection);
  close_connection(std::move(connection));
  return folders;
}

MailResult<std::vector<HeaderRecord>> mail_list_messages_body(const ListMessagesArgs& a,
                                                              const MailSettings& settings) {
  SHELL_TRY(Credentials login, login_of(a.username));
  return list_window(settings.server, login,
                     WindowRequest{a.folder, a.limit, a.offset, a.search, a.before_uid, a.uid_validity});
}

MailResult<WindowRecord> mail_list_window_body(const ListWindowArgs& a, const MailSettings& settings) {
  SHELL_TRY(Credentials login, login_of(a.username));
  // Windows always start at offset 0 from before_uid. A limit of 0 asks for no rows, so only the
  // folder's state and the `known` UIDs are read.
  return read_window(settings.server, login, WindowRequest{a.folder, a.limit, 0, a.search, a.before_uid, a.uid_validity},
                     WindowChecks{a.limit > 0, a.known});
}

MailResult<BodyRecord> mail_fetch_message_body(const MessageArgs& a, const MailSettings& settings) {
  SHELL_TRY(Credentials login, login_of(a.username));
  return fetch_message(settings.server, login, a.folder, a.uid_validity, a.uid);
}

MailResult<AttachmentContent> mail_fetch_attachment_body(const AttachmentArgs& a, const MailSettings& settings) {
  // A malformed attachment id is refused before the password is read or any connection opened.
  SHELL_TRY_VOID(parse_attachment_id(a.attachment_id));
  SHELL_TRY(Credentials login, login_of(a.username));
  return fetch_attachment(settings.server, login, a.folder, a.uid_validity, a.uid, a.attachment_id);
}

MailResult<std::optional<std::string>> mail_save_attachment_body(const AttachmentContent& fetched, shell::App& app) {
  auto bytes = shell::base64_decode(fetched.content);
  // The fetched content arrives in base64; undecodable content is refused before any dialog is
  // shown.
  if (!bytes) return mail_err(Code::protocole, "Pièce jointe illisible : " + bytes.error());

  // This body runs on the blocking pool (a waiting task), so the wait holds no run-time worker.
  shell::FileDialogOptions options;
  options.default_name = proposed_file_name(fetched.filename);
  options.parent = "";
  auto chosen = shell::save_dialog_blocking(app, std::move(options));
  // The outer result failing means the dialog itself could not be shown or answered.
  if (!chosen) return mail_err(Code::protocole, "Le sélecteur de fichiers s’est fermé.");
  // A cancelled dialog is no error: the reply is null.
  if (!chosen->has_value()) return std::optional<std::string>{};
  const std::string& path = **chosen;
  // Only an absolute local path is written to; anything else the dialog returns is refused.
  if (path.empty() || path.front() != '/')
    return mail_err(Code::protocole, "Destination inutilisable : ce n’est pas un chemin local.");
  SHELL_TRY_VOID(write_whole_file(path, *bytes));
  return std::optional<std::string>{path};
}

MailResult<void> mail_set_flags_body(const SetFlagsArgs& a, const MailSettings& settings) {
  const FlagValue v = a.value ? FlagValue::set : FlagValue::clear;
  // With no UIDs set_flags returns at once, and with an unknown flag it refuses before connecting,
  // so the password is not read in those cases.
  if (a.uids.empty() || !imap_flag(a.flag))
    return set_flags(settings.server, Credentials{a.username, {}}, a.folder, a.uid_validity, a.uids, a.flag, v);
  SHELL_TRY(Credentials login, login_of(a.username));
  return set_flags(settings.server, login, a.folder, a.uid_validity, a.uids, a.flag, v);
}

MailResult<void> mail_move_body(const MoveArgs& a, const MailSettings& settings) {
  // Nothing to move: success without reading the password or connecting.
  if (a.uids.empty()) return {};
  SHELL_TRY(Credentials login, login_of(a.username));
  return move_messages(settings.server, login, a.folder, a.uid_validity, a.uids, a.target);
}

MailResult<bool> mail_send_body(const SendRequest& request, const MailSettings& settings) {
  SHELL_TRY(Credentials login, login_of(request.username));
  return send_message(settings, login, request);
}

// ---- The command-call wrappers --------------------------------------------------------------

void mail_test_connection(shell::CommandCall& call, shell::App&) {
  auto a = mailbox_args(call);
  // Argument errors are sent back as read_args worded them, without a mail code.
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::small, *a, mail_test_connection_body), probe_json);
}

void mail_list_folders(shell::CommandCall& call, shell::App&) {
  auto a = mailbox_args(call);
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::small, *a, mail_list_folders_body),
         [](const auto& list) { return list_json(list, folder_json); });
}

void mail_list_messages(shell::CommandCall& call, shell::App&) {
  using A = ListMessagesArgs;
  // The old paged listing: unlike mail_list_window it takes an offset and has no `known` UIDs.
  auto a = shell::read_args<A>(call, field("username", &A::username), field("folder", &A::folder),
                               field("limit", &A::limit), field("offset", &A::offset), field("search", &A::search),
                               field("beforeUid", &A::before_uid), field("uidValidity", &A::uid_validity));
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::small, *a, mail_list_messages_body),
         [](const auto& list) { return list_json(list, header_json); });
}

void mail_list_window(shell::CommandCall& call, shell::App&) {
  using A = ListWindowArgs;
  auto a = shell::read_args<A>(call, field("username", &A::username), field("folder", &A::folder),
                               field("limit", &A::limit), field("search", &A::search),
                               field("beforeUid", &A::before_uid), field("uidValidity", &A::uid_validity),
                               field("known", &A::known, shell::absent_is_default));
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::small, *a, mail_list_window_body), window_json);
}

void mail_fetch_message(shell::CommandCall& call, shell::App&) {
  using A = MessageArgs;
  auto a = shell::read_args<A>(call, field("username", &A::username), field("folder", &A::folder),
                               field("uidValidity", &A::uid_validity), field("uid", &A::uid));
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::whole_message, *a, mail_fetch_message_body), body_json);
}

void mail_fetch_attachment(shell::CommandCall& call, shell::App&) {
  auto a = attachment_args(call);
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::whole_message, *a, mail_fetch_attachment_body), attachment_content_json);
}

void mail_save_attachment(shell::CommandCall& call, shell::App& app) {
  auto a = attachment_args(call);
  if (!a) return call.reply.error(a.error());
  // The fetch runs as a whole-message job; saving runs outside job_of, so the wait on the dialog
  // counts against no job deadline.
  auto fetched = job_of(JobSize::whole_message, *a, mail_fetch_attachment_body);
  if (!fetched) return call.reply.error(error_text(fetched.error()));
  answer(call.reply, mail_save_attachment_body(*fetched, app),
         [](const std::optional<std::string>& path) { return path ? WireJson(*path) : WireJson(nullptr); });
}

void mail_set_flags(shell::CommandCall& call, shell::App&) {
  using A = SetFlagsArgs;
  auto a = shell::read_args<A>(call, field("username", &A::username), field("folder", &A::folder),
                               field("uidValidity", &A::uid_validity), field("uids", &A::uids),
                               field("flag", &A::flag), field("value", &A::value));
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::small, *a, mail_set_flags_body));
}

void mail_move(shell::CommandCall& call, shell::App&) {
  using A = MoveArgs;
  auto a = shell::read_args<A>(call, field("username", &A::username), field("folder", &A::folder),
                               field("uidValidity", &A::uid_validity), field("uids", &A::uids),
                               field("target", &A::target));
  if (!a) return call.reply.error(a.error());
  answer(call.reply, job_of(JobSize::small, *a, mail_move_body));
}

void mail_send(shell::CommandCall& call, shell::App&) {
  using R = SendRequest;
  auto request = shell::read_args<R>(
      call, field("username", &R::username), field("to", &R::to, outgoing_addresses),
      field("cc", &R::cc, outgoing_addresses), field("bcc", &R::bcc, outgoing_addresses),
      field("subject", &R::subject), field("bodyText", &R::body_text), field("attachments", &R::attachments),
      field("sentFolder", &R::sent_folder), field("inReplyTo", &R::in_reply_to),
      field("references", &R::references, shell::absent_is_default));
  if (!request) return call.reply.error(request.error());
  answer(call.reply, job_of(JobSize::whole_message, *request, mail_send_body),
         [](bool stored) { return WireJson(stored); });
}

}  // namespace norvel::mail
