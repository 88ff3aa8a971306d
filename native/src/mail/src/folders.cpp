#include "mail/folders.hpp"

#include <set>

#include "ascii.hpp"

namespace norvel::mail {

using imap::CommandLine;

namespace {

// The four attributes IMAP defines are written in their canonical case; others as sent.
std::string canonical_attribute(const std::string& a) {
  for (std::string_view known : {"\\Noinferiors", "\\Noselect", "\\Marked", "\\Unmarked"})
    if (iequals(a, known)) return std::string(known);
  return a;
}

void read_counts(MailboxConnection& connection, FolderRecord& folder) {
  auto examined = connection.client().run(CommandLine("EXAMINE ").quoted(folder.path));
  if (!examined) return;
  for (const auto& r : examined.value().untagged)
    if (r.name == "EXISTS" && r.number) folder.total = *r.number;
  auto searched = connection.client().run(CommandLine("SEARCH UNSEEN"));
  if (!searched) return;
  std::set<std::uint32_t> unseen;
  for (const auto& r : searched.value().untagged)
    if (auto numbers = imap::read_search(r)) unseen.insert(numbers->begin(), numbers->end());
  folder.unseen = static_cast<std::uint32_t>(unseen.size());
}

}  // namespace

shell::Result<std::vector<FolderRecord>> list_folders(MailboxConnection& connection) {
  SHELL_TRY(auto reply, run_command(connection, CommandLine("LIST ").quoted("").raw(" ").quoted("*"), "la liste des dossiers"));
  std::vector<FolderRecord> folders;
  for (const auto& r : reply.untagged) {
    auto entry = imap::read_list(r);
    if (!entry) continue;
    FolderRecord f;
    f.path = entry->name;
    f.delimiter = entry->delimiter;
    for (const auto& a : entry->attributes) {
      f.attributes.push_back(canonical_attribute(a));
      if (iequals(a, "\\Noselect")) f.selectable = false;
    }
    folders.push_back(std::move(f));
  }
  for (FolderRecord& f : folders)
    if (f.selectable) read_counts(connection, f);
  return folders;
}

ProbeRecord probe_failure(std::string error_text) {
  ProbeRecord p;
  p.certificate_error = has_code(error_text, Code::certificat_invalide);
  p.error = std::move(error_text);
  return p;
}

ProbeRecord probe_mailbox(const ServerSettings& server, const Credentials& login) {
  auto connection = open_connection(server, login);
  if (!connection) return probe_failure(connection.error());
  auto folders = list_folders(connection.value());
  connection.value().close();
  if (!folders) {
    ProbeRecord p;
    p.error = folders.error();
    return p;
  }
  ProbeRecord p;
  p.ok = true;
  for (auto& f : folders.value()) p.folders.push_back(std::move(f.path));
  return p;
}

}  // namespace norvel::mail
