#include "mail/folders.hpp"

#include <optional>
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

// A refusal leaves the folder at 0 and 0; a lost connection or the job's deadline fails the
// list, as zeros would pass for empty folders.
MailResult<void> read_counts(MailboxConnection& connection, FolderRecord& folder) {
  auto lost = [&](const imap::ImapFailure& failure) -> MailResult<void> {
    if (connection.client().broken()) return imap_err(failure, "la lecture des dossiers");
    return {};
  };
  auto examined = connection.client().run(CommandLine("EXAMINE ").quoted(folder.path));
  if (!examined) return lost(examined.error());
  for (const auto& r : examined.value().untagged)
    if (r.name == "EXISTS" && r.number) folder.total = *r.number;
  auto searched = connection.client().run(CommandLine("SEARCH UNSEEN"));
  if (!searched) return lost(searched.error());
  std::set<std::uint32_t> unseen;
  for (const auto& r : searched.value().untagged)
    if (auto numbers = imap::try_read_search(r)) unseen.insert(numbers->begin(), numbers->end());
  folder.unseen = static_cast<std::uint32_t>(unseen.size());
  return {};
}

// Whether a path lies in the namespace of `prefix`: under it, or its root itself ("Other Users").
bool under_prefix(std::string_view path, const imap::Namespace& n) {
  if (n.prefix.empty()) return true;
  // INBOX is case-insensitive wherever it stands, so is a prefix built on it ("INBOX.").
  auto starts = [](std::string_view s, std::string_view p) {
    if (istarts_with(p, "INBOX") && istarts_with(s, "INBOX"))
      return s.size() >= p.size() && s.substr(5, p.size() - 5) == p.substr(5);
    return s.substr(0, p.size()) == p;
  };
  if (starts(path, n.prefix)) return true;
  if (n.delimiter && n.prefix.size() > n.delimiter->size() && n.prefix.ends_with(*n.delimiter)) {
    const std::string_view root = std::string_view(n.prefix).substr(0, n.prefix.size() - n.delimiter->size());
    return path.size() == root.size() && starts(path, root);
  }
  return false;
}

// The longest matching prefix decides (Cyrus lists its shared folders under the prefix "",
// its personal ones under "INBOX."). A path no namespace claims is taken as the user's own.
bool personal_path(std::string_view path, const imap::Namespaces& spaces) {
  if (iequals(path, "INBOX")) return true;
  std::size_t best = 0;
  bool found = false, personal = true;
  auto consider = [&](const std::vector<imap::Namespace>& group, bool is_personal) {
    for (const auto& n : group) {
      if (!under_prefix(path, n)) continue;
      if (!found || n.prefix.size() > best || (n.prefix.size() == best && !is_personal)) {
        best = n.prefix.size();
        personal = is_personal;
      }
      found = true;
    }
  };
  consider(spaces.personal, true);
  consider(spaces.other_users, false);
  consider(spaces.shared, false);
  return personal;
}

}  // namespace

MailResult<std::vector<FolderRecord>> list_folders(MailboxConnection& connection) {
  SHELL_TRY(const auto caps, server_capabilities(connection));
  std::optional<imap::Namespaces> spaces;
  if (has_capability(caps, "NAMESPACE")) {
    // Without the answer every folder counts as the user's own, as on a server without NAMESPACE.
    auto answered = connection.client().run(CommandLine("NAMESPACE"));
    if (answered)
      for (const auto& r : answered.value().untagged)
        if (auto read = imap::try_read_namespace(r)) spaces = std::move(read);
  }

  const CommandLine plain = CommandLine("LIST ").quoted("").raw(" ").quoted("*");
  std::optional<imap::Reply> listed;
  if (has_capability(caps, "SPECIAL-USE")) {
    // Some servers mark special-use folders only when asked to.
    auto r = connection.client().run(CommandLine("LIST ").quoted("").raw(" ").quoted("*").raw(" RETURN (SPECIAL-USE)"));
    if (r) listed = std::move(r).value();
    else if (r.error().kind != imap::ImapFailure::Kind::bad) return imap_err(r.error(), "la liste des dossiers");
  }
  if (!listed) {
    SHELL_TRY(auto reply, run_command(connection, plain, "la liste des dossiers"));
    listed = std::move(reply);
  }
  const imap::Reply& reply = *listed;
  std::vector<FolderRecord> folders;
  for (const auto& r : reply.untagged) {
    auto entry = imap::try_read_list(r);
    if (!entry) continue;
    FolderRecord f;
    f.path = entry->name;
    f.delimiter = entry->delimiter;
    bool nonexistent = false;
    for (const auto& a : entry->attributes) {
      f.attributes.push_back(canonical_attribute(a));
      if (iequals(a, "\\Noselect")) f.selectable = false;
      if (iequals(a, "\\NonExistent")) nonexistent = true;
    }
    // An extended LIST (RETURN options) marks a missing parent level \NonExistent, which
    // implies \Noselect: said so, for readers that look for the latter alone.
    if (nonexistent && f.selectable) {
      f.attributes.emplace_back("\\Noselect");
      f.selectable = false;
    }
    f.personal = !spaces || personal_path(f.path, *spaces);
    folders.push_back(std::move(f));
  }
  for (FolderRecord& f : folders)
    if (f.selectable) SHELL_TRY_VOID(read_counts(connection, f));
  return folders;
}

ProbeRecord probe_failure(const MailError& error) {
  ProbeRecord p;
  p.certificate_error = error.code == Code::certificat_invalide;
  p.error = error_text(error);
  return p;
}

ProbeRecord probe_mailbox(const ServerSettings& server, const Credentials& login) {
  auto connection = open_connection(server, login);
  if (!connection) return probe_failure(connection.error());
  auto folders = list_folders(connection.value());
  connection.value().close();
  if (!folders) {
    ProbeRecord p;
    p.error = error_text(folders.error());
    return p;
  }
  ProbeRecord p;
  p.ok = true;
  for (auto& f : folders.value()) p.folders.push_back(std::move(f.path));
  return p;
}

}  // namespace norvel::mail
