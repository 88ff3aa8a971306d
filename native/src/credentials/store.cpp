// The entry layout over the secret store, and the mailbox password lookup of the mail engine.
// Every helper goes to the store it is given; only a session that is not remembered keeps its
// secrets in memory (session.cpp).
#include <future>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "credentials/credentials.hpp"

namespace norvel::credentials {

using shell::Err;

namespace {

std::shared_mutex g_store_mutex;
std::shared_ptr<SecretStore> g_installed;  // guarded by g_store_mutex

Result<std::vector<std::string>> read_list_under(SecretStore& store, std::string_view key) {
  SHELL_TRY(std::optional<std::string> text,
            read_secret(store, std::string(kMailAccountsPrefix) + std::string(key)));
  if (!text) return std::vector<std::string>();
  return parse_name_list(*text);
}

}  // namespace

std::shared_ptr<SecretStore> default_store() {
  {
    std::shared_lock lock(g_store_mutex);
    if (g_installed) return g_installed;
  }
  // The system store lives for the whole process; the shared pointer must not delete it.
  static const std::shared_ptr<SecretStore> system(&shell::system_secret_store(), [](SecretStore*) {});
  return system;
}

void install_default_store(std::shared_ptr<SecretStore> store) {
  {
    std::unique_lock lock(g_store_mutex);
    g_installed = std::move(store);
  }
  forget_account_authorization();  // built from the store just replaced
}

Result<std::optional<std::string>> read_secret(SecretStore& store, std::string_view entry) {
  return store.read(kService, entry);
}

Result<void> write_secret(SecretStore& store, std::string_view entry, std::string_view secret) {
  return store.write(kService, entry, secret);
}

Result<void> delete_secret(SecretStore& store, std::string_view entry) {
  return store.remove(kService, entry);
}

std::string account_key(std::string_view server, std::string_view username) {
  std::string key;
  key.reserve(server.size() + 1 + username.size());
  key.append(server).append("|").append(username);
  return key;
}

Result<std::optional<StoredAccount>> load_stored_account(SecretStore& store) {
  SHELL_TRY(std::optional<std::string> text, read_secret(store, kAccountEntry));
  if (!text) return std::optional<StoredAccount>();
  SHELL_TRY(StoredAccount account, parse_stored_account(*text));
  return std::optional<StoredAccount>(std::move(account));
}

Result<std::string> account_key(SecretStore& store) {
  SHELL_TRY(std::optional<StoredAccount> account, load_stored_account(store));
  if (!account) return Err{std::string(kNoAccountConnected)};
  return account_key(account->server, account->username);
}

std::string mailbox_key(std::string_view key, std::string_view mailbox) {
  return std::string(kMailboxPrefix) + std::string(key) + "|" + std::string(mailbox);
}

Result<std::string> mailbox_key(SecretStore& store, std::string_view mailbox) {
  SHELL_TRY(std::string key, account_key(store));
  return mailbox_key(key, mailbox);
}

Result<std::string> mail_accounts_key(SecretStore& store) {
  SHELL_TRY(std::string key, account_key(store));
  return std::string(kMailAccountsPrefix) + key;
}

Result<std::vector<std::string>> read_mail_accounts(SecretStore& store) {
  auto key = account_key(store);
  if (!key) return std::vector<std::string>();
  return read_list_under(store, *key);
}

Result<void> write_mail_accounts(SecretStore& store, const std::vector<std::string>& names) {
  const std::string text = serialize_name_list(names);
  SHELL_TRY(std::string key, mail_accounts_key(store));
  return write_secret(store, key, text);
}

bool same_mailbox_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string listed_form(const std::vector<std::string>& names, std::string_view mailbox) {
  for (const auto& name : names)
    if (same_mailbox_name(name, mailbox)) return name;
  return std::string(mailbox);
}

namespace {

Result<std::string> read_mailbox_password(SecretStore& store, std::string_view username) {
  // NOTE: a record that cannot be read fails here at once; it would fail the same way after
  // the mailbox step, which needs the record's key too.
  SHELL_TRY(std::optional<StoredAccount> account, load_stored_account(store));
  if (!account)
    return Err{"Aucun compte n’est enregistré sur cet ordinateur. Connectez-vous d’abord."};
  const std::string key = account_key(account->server, account->username);
  // The mailbox's own entry under the name asked (the page asks with the names the list holds),
  // else under the form the list holds, so that "alpha" finds what was saved for "Alpha"; the
  // list is read only then. A failed read here falls through to the account password.
  if (auto secret = read_secret(store, mailbox_key(key, username)); secret && *secret)
    return std::move(**secret);
  auto listed = read_list_under(store, key);
  const std::string name = listed ? listed_form(*listed, username) : std::string(username);
  if (name != username)
    if (auto secret = read_secret(store, mailbox_key(key, name)); secret && *secret)
      return std::move(**secret);
  if (!same_mailbox_name(username, account->username))
    return Err{"Aucun mot de passe enregistré pour « " + std::string(username) +
               " ». Ajoutez cette boîte dans Paramètres → Messagerie."};
  SHELL_TRY(std::optional<std::string> password, read_secret(store, key));
  if (!password)
    return Err{"Le mot de passe n’est plus dans le magasin du système. Reconnectez-vous."};
  return std::move(*password);
}

// A read shared by the callers that asked together; the password it holds is overwritten when
// the last of them lets it go.
struct SharedRead {
  Result<std::string> answer;
  explicit SharedRead(Result<std::string> a) : answer(std::move(a)) {}
  SharedRead(const SharedRead&) = delete;
  SharedRead& operator=(const SharedRead&) = delete;
  ~SharedRead() {
    if (answer) shell::wipe(*answer);
  }
};
using Flight = std::shared_future<std::shared_ptr<const SharedRead>>;
std::mutex g_flights_mutex;
std::map<std::pair<const SecretStore*, std::string>, Flight> g_flights;  // guarded by g_flights_mutex

}  // namespace

Result<std::string> mailbox_password(SecretStore& store, std::string_view username) {
  // Mail commands started together (a conversation's body and its marking as read) ask for the
  // same password at once, and the keyring answers one read at a time: a later caller shares the
  // read under way instead of queueing three reads of its own behind it. A read that has ended
  // is never shared.
  auto key = std::make_pair(static_cast<const SecretStore*>(&store), std::string(username));
  std::promise<std::shared_ptr<const SharedRead>> promise;
  {
    std::unique_lock lock(g_flights_mutex);
    if (auto it = g_flights.find(key); it != g_flights.end()) {
      Flight under_way = it->second;
      lock.unlock();
      return under_way.get()->answer;
    }
    g_flights.emplace(key, promise.get_future().share());
  }
  auto landed = [&] {
    std::lock_guard lock(g_flights_mutex);
    g_flights.erase(key);
  };
  try {
    auto read = std::make_shared<const SharedRead>(read_mailbox_password(store, username));
    landed();
    promise.set_value(read);
    return read->answer;
  } catch (...) {
    landed();
    promise.set_exception(std::current_exception());
    throw;
  }
}

Result<std::string> mailbox_password(std::string_view username) {
  return mailbox_password(*mailbox_store(), username);
}

}  // namespace norvel::credentials
