// Typed bodies of the credential and mailbox commands, built only from the layout helpers.
#include "credentials/commands.hpp"

#include <algorithm>


namespace norvel::credentials {

using shell::Err;

namespace {

void clear_stored(SecretStore& store, std::string_view server, std::string_view username);

Result<void> write_account(SecretStore& store, const StoredAccount& account, std::string_view password) {
  SHELL_TRY_VOID(write_secret(store, account_key(account.server, account.username), password));
  return write_secret(store, kAccountEntry, serialize_stored_account(account));
}

}  // namespace

Result<void> credentials_save_body(SecretStore& store, const StoredAccount& account,
                                   std::string_view password, Persist persist) {
  // Another account's password, mailbox list and mailbox passwords must not outlive its
  // replacement. A record that cannot be read names nothing to forget; it is overwritten.
  if (auto stored = load_stored_account(store); stored && *stored) {
    const StoredAccount& old = **stored;
    if (account_key(old.server, old.username) != account_key(account.server, account.username))
      clear_stored(store, old.server, old.username);
  }
  forget_account_authorization();
  Result<void> written;
  if (persist == Persist::Yes) {
    end_memory_session();
    written = write_account(store, account, password);
  } else {
    written = write_account(*begin_memory_session(), account, password);
  }
  // The session's first requests follow at once: the value from the password in hand, rather
  // than read back from the store.
  if (written) hold_account_authorization(account.server, account.username, password);
  return written;
}

Result<std::optional<StoredAccount>> credentials_account_body(SecretStore& store) {
  return load_stored_account(store);
}

void credentials_clear_body(SecretStore& store, std::string_view server, std::string_view username) {
  forget_account_authorization();
  end_memory_session();
  clear_stored(store, server, username);
}

namespace {

void clear_stored(SecretStore& store, std::string_view server, std::string_view username) {
  // Every failure is ignored on purpose: forgetting must remove all it can.
  const std::string own_key = account_key(server, username);
  auto stored = load_stored_account(store);
  if (stored && *stored) {
    const std::string key = account_key((*stored)->server, (*stored)->username);
    if (auto names = read_mail_accounts(store))
      for (const auto& name : *names) (void)delete_secret(store, mailbox_key(key, name));
    (void)delete_secret(store, std::string(kMailAccountsPrefix) + key);
    // The stored account's own password goes too, even when the arguments name another
    // account: nothing else would ever remove it.
    if (key != own_key) (void)delete_secret(store, key);
  }
  (void)delete_secret(store, own_key);
  (void)delete_secret(store, kAccountEntry);
}

}  // namespace

Result<std::string_view> credentials_backend_body(SecretStore& store) {
  SHELL_TRY_VOID(store.reachable());
  return shell::kSecretStoreLabel;
}

Result<std::optional<std::string>> credentials_auth_header_body(SecretStore& store,
                                                                std::string_view server,
                                                                std::string_view username) {
  SHELL_TRY(std::optional<std::string> password, read_secret(store, account_key(server, username)));
  if (!password) return std::optional<std::string>();
  const shell::SecretText header = basic_authorization(username, *password);
  shell::wipe(*password);
  return std::optional<std::string>(header.view());
}

Result<bool> credentials_has_password_body(SecretStore& store, std::string_view server, std::string_view username) {
  SHELL_TRY(std::optional<std::string> password, read_secret(store, account_key(server, username)));
  if (!password) return false;
  // The session's requests follow this check at once: they take the value from here rather than
  // ask the keyring a second time.
  hold_account_authorization(server, username, *password);
  shell::wipe(*password);
  return true;
}

Result<void> mail_account_save_body(SecretStore& store, std::string_view username,
                                    std::string_view password) {
  SHELL_TRY(std::string key, account_key(store));
  // The list is read before anything is written: the password must go under the name's listed
  // form, or a second spelling ("alpha" after "Alpha") would never be used nor removed.
  SHELL_TRY(std::vector<std::string> names, read_mail_accounts(store));
  const auto listed = std::find_if(names.begin(), names.end(),
                                   [&](const std::string& n) { return same_mailbox_name(n, username); });
  const bool known = listed != names.end();
  SHELL_TRY_VOID(write_secret(store, mailbox_key(key, known ? *listed : username), password));
  if (known) return {};
  names.emplace_back(username);
  return write_mail_accounts(store, names);
}

Result<std::vector<std::string>> mail_account_list_body(SecretStore& store) {
  return read_mail_accounts(store);
}

Result<void> mail_account_remove_body(SecretStore& store, std::string_view username) {
  SHELL_TRY(std::string key, account_key(store));
  auto names = read_mail_accounts(store);
  (void)delete_secret(store, mailbox_key(key, username));
  if (!names) return std::move(names).take_error();
  std::vector<std::string> kept;
  for (auto& name : *names) {
    if (!same_mailbox_name(name, username)) {
      kept.push_back(std::move(name));
    } else if (name != username) {
      (void)delete_secret(store, mailbox_key(key, name));
    }
  }
  return write_mail_accounts(store, kept);
}

}  // namespace norvel::credentials
