// Channel bodies: read the arguments with the shell's readers, run the typed body on the
// default store and answer once. Kept apart from the typed bodies so that code using only
// those needs nothing of the shell's channel.
#include <mutex>

#include <nlohmann/json.hpp>

#include "credentials/commands.hpp"
#include "shell/args.hpp"

namespace norvel::credentials {

namespace {

// The commands run on the blocking pool; one keyring conversation at a time keeps a save, a
// clear and a read from interleaving, as when they all ran on the UI thread.
std::mutex g_keyring_turn;

// Replies null on success, else the error text. Used by the commands whose body returns
// Result<void>.
void answer(shell::Reply& reply, const Result<void>& r) {
  if (r) reply.null(); else reply.error(r.error());
}

using shell::field;

// The account goes through stored_account_from_json, so it meets the same strict rules as a stored
// record: a missing server or username, or a non-text value, is refused before anything is
// written.
struct SaveArgs {
  StoredAccount account;
  std::string password;
  std::optional<bool> persist;  // absent: remembered, as before this argument existed
};

struct AccountArgs {
  std::string server, username;
};

struct MailboxArgs {
  std::string username, password;
};

struct MailboxNameArgs {
  std::string username;
};

// Shared by the commands that take an account's server and username, read in that order.
Result<AccountArgs> account_args(const shell::CommandCall& call) {
  return shell::read_args<AccountArgs>(call, field("server", &AccountArgs::server),
                                       field("username", &AccountArgs::username));
}

}  // namespace

void credentials_save(shell::CommandCall& call, shell::App&) {
  // The turn is taken before the arguments are read and held until the reply, so no other keyring
  // command runs in between.
  std::lock_guard turn(g_keyring_turn);
  auto a = shell::read_args<SaveArgs>(call, field("account", &SaveArgs::account, stored_account_from_json),
                                      field("password", &SaveArgs::password), field("persist", &SaveArgs::persist));
  // A bad argument is answered before any store is touched.
  if (!a) return call.reply.error(a.error());
  // Absent or true persists. Only an explicit false keeps the account in a new memory session.
  const auto saved = credentials_save_body(*default_store(), a->account, a->password,
                                           a->persist.value_or(true) ? Persist::Yes : Persist::No);
  // Wiped whatever the body returned. The reply itself carries only null or the error.
  shell::wipe(a->password);
  answer(call.reply, saved);
}

void credentials_account(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto account = credentials_account_body(*default_store());
  if (!account) return call.reply.error(account.error());
  // No stored record answers null. Otherwise the compact serialized text is sent as JSON already
  // formed.
  if (!*account) return call.reply.null();
  call.reply.json(serialize_stored_account(**account));
}

void credentials_clear(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto a = account_args(call);
  if (!a) return call.reply.error(a.error());
  // The clear body cannot fail, so once the arguments are read the reply is always null.
  credentials_clear_body(*default_store(), a->server, a->username);
  call.reply.null();
}

void credentials_backend(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  // Fails when the store cannot be reached, so the page is never given a label for a store that is
  // not there.
  auto label = credentials_backend_body(*default_store());
  if (!label) return call.reply.error(label.error());
  call.reply.value(nlohmann::json(std::string(*label)));
}

void credentials_auth_header(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto a = account_args(call);
  if (!a) return call.reply.error(a.error());
  auto header = credentials_auth_header_body(*default_store(), a->server, a->username);
  if (!header) return call.reply.error(header.error());
  if (!*header) return call.reply.null();
  // Unlike has_password, this hands the full header value itself to the page, as a JSON string.
  call.reply.value(nlohmann::json(**header));
}

void credentials_has_password(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto a = account_args(call);
  if (!a) return call.reply.error(a.error());
  // Besides answering true or false, a found password is turned into the held authorization value.
  auto present = credentials_has_password_body(*default_store(), a->server, a->username);
  if (!present) return call.reply.error(present.error());
  call.reply.value(nlohmann::json(*present));
}

void mail_account_save(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto a = shell::read_args<MailboxArgs>(call, field("username", &MailboxArgs::username),
                                         field("password", &MailboxArgs::password));
  if (!a) return call.reply.error(a.error());
  // Mailbox commands work on mailbox_store(): the memory session when one is open, else the
  // default store.
  const auto saved = mail_account_save_body(*mailbox_store(), a->username, a->password);
  shell::wipe(a->password);
  answer(call.reply, saved);
}

void mail_account_list(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto names = mail_account_list_body(*mailbox_store());
  if (!names) return call.reply.error(names.error());
  call.reply.json(serialize_name_list(*names));
}

void mail_account_remove(shell::CommandCall& call, shell::App&) {
  std::lock_guard turn(g_keyring_turn);
  auto a = shell::read_args<MailboxNameArgs>(call, field("username", &MailboxNameArgs::username));
  if (!a) return call.reply.error(a.error());
  // Removes the entry under the given spelling and any listed spelling matching it once A-Z are
  // folded, then writes the shortened list back.
  answer(call.reply, mail_account_remove_body(*mailbox_store(), a->username));
}

}  // namespace norvel::credentials
