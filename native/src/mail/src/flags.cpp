/*
 * Sets or clears a system flag on listed messages, and moves messages between folders, each over
 * its own connection opened on the source folder. Both first check that the folder's UIDVALIDITY
 * equals the one the UIDs were listed under, so UIDs from another numbering are never acted on.
 * Moving uses MOVE when the server offers it. Otherwise it uses COPY, a \Deleted mark, and a UID
 * EXPUNGE limited to the same UIDs.
 */
#include "mail/flags.hpp"

#include <algorithm>

namespace norvel::mail {

using imap::CommandLine;

// Maps the page's lowercase names to IMAP system flags; any other name, including "Seen" in
// another case, gives nothing.
std::optional<std::string_view> imap_flag(std::string_view name) {
  if (name == "seen") return "\\Seen";
  if (name == "answered") return "\\Answered";
  if (name == "flagged") return "\\Flagged";
  if (name == "deleted") return "\\Deleted";
  if (name == "draft") return "\\Draft";
  return std::nullopt;
}

MailResult<void> set_flags(const ServerSettings& server, const Credentials& login, std::string_view folder,
                           std::uint32_t validity, std::span<const std::uint32_t> uids, std::string_view flag,
                           FlagValue value) {
  // An empty UID list succeeds before any connection is opened.
  if (uids.empty()) return {};
  const auto imap = imap_flag(flag);
  if (!imap) return mail_err(Code::requete_invalide, fill("Le marquage « {} » n’existe pas dans ce protocole.", {flag}));
  std::vector<CommandLine> store(1, CommandLine("UID STORE "));
  // The command is built before connecting; .SILENT asks the server not to send back each
  // message's new flags.
  store[0].raw(uid_set(uids)).raw(value == FlagValue::set ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (").raw(*imap).raw(")");
  // The selection's UIDVALIDITY is read before the UIDs are acted on.
  SHELL_TRY(OpenedFolder opened, open_folder(server, login, folder));
  SHELL_TRY_VOID(check_listed_validity(folder, validity, opened.uid_validity));
  imap::Batch stored = opened.connection.run_then_close(std::move(store));
  SHELL_TRY(auto reply, batch_reply(stored, 0, "le marquage des messages"));
  return {};
}

MailResult<void> move_messages(const ServerSettings& server, const Credentials& login, std::string_view folder,
                               std::uint32_t validity, std::span<const std::uint32_t> uids, std::string_view target) {
  if (uids.empty()) return {};
  SHELL_TRY(OpenedFolder opened, open_folder(server, login, folder));
  SHELL_TRY_VOID(check_listed_validity(folder, validity, opened.uid_validity));
  MailboxConnection& connection = opened.connection;
  const std::string set = uid_set(uids);

  SHELL_TRY(const std::vector<std::string> caps, server_capabilities(connection));
  auto has = [&](std::string_view name) { return has_capability(caps, name); };

  // With MOVE the messages leave the folder in one command, and nothing is left marked in the
  // source folder.
  if (has("MOVE")) {
    CommandLine move("UID MOVE ");
    move.raw(set).raw(" ").quoted(target);
    SHELL_TRY(auto moved, run_command(connection, move, "le déplacement"));
    connection.close();
    return {};
  }
  // The target is quoted before the copy, so a name that cannot be quoted fails before any message
  // is copied.
  SHELL_TRY(std::string quoted, quote_imap(target));
  SHELL_TRY(auto copied, run_command(connection, CommandLine("UID COPY ").raw(set).raw(" ").raw(quoted),
                                     "la copie vers le dossier de destination"));
  SHELL_TRY(auto marked, run_command(connection, CommandLine("UID STORE ").raw(set).raw(" +FLAGS.SILENT (\\Deleted)"),
                                     "le marquage des messages déplacés"));
  // UID EXPUNGE comes with UIDPLUS; a plain EXPUNGE would remove every \Deleted message in the
  // folder, not just these. Without UIDPLUS the copies stay and the originals stay marked.
  if (!has("UIDPLUS"))
    return mail_err(Code::protocole,
                    "Les messages ont été copiés mais votre serveur ne permet pas de retirer seulement ceux-là de leur "
                    "dossier d’origine.");
  SHELL_TRY(auto expunged, run_command(connection, CommandLine("UID EXPUNGE ").raw(set), "le retrait des messages d’origine"));
  connection.close();
  return {};
}

}  // namespace norvel::mail
