// What the program keeps in the system's secret store and how each entry is named: the
// remembered cloud account, its password, the added mailboxes and one password per mailbox.
// No secret goes anywhere else: no log, no error text, no file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "norvel/build_settings.hpp"
#include "shell/result.hpp"
#include "shell/secret_store.hpp"
#include "shell/secret_text.hpp"

namespace norvel::credentials {

using shell::Result;
using shell::SecretStore;

// The service of every entry: the application's identifier.
inline constexpr std::string_view kService = settings::kIdentifier;
inline constexpr std::string_view kAccountEntry = "account";
inline constexpr std::string_view kMailAccountsPrefix = "mail-accounts|";
inline constexpr std::string_view kMailboxPrefix = "mail|";

inline constexpr std::string_view kNoAccountConnected =
    "Aucun compte n’est connecté sur cet ordinateur.";

struct StoredAccount {
  std::string server;
  std::string username;
  std::string display_name;

  bool operator==(const StoredAccount&) const = default;
};

// --- JSON forms -------------------------------------------------------------------------------

// Strict reading: one object, nothing after it; duplicate keys, non-text values, a missing
// "server" or "username" are errors; other keys are skipped; no "display_name" gives "".
Result<StoredAccount> parse_stored_account(std::string_view json_text);
// The same rules over an already parsed value (a command's argument).
Result<StoredAccount> stored_account_from_json(const nlohmann::json& value);
// {"server":...,"username":...,"display_name":...}, compact, in that order.
std::string serialize_stored_account(const StoredAccount& account);

// A JSON array of texts, nothing after it.
Result<std::vector<std::string>> parse_name_list(std::string_view json_text);
// ["a","b"], compact; the empty list gives "[]".
std::string serialize_name_list(const std::vector<std::string>& names);

// --- Store access -----------------------------------------------------------------------------

// The store used by every caller that does not name one: the system's Secret Service, unless a
// test of another component installed a double (shell::MemorySecretStore).
std::shared_ptr<SecretStore> default_store();
void install_default_store(std::shared_ptr<SecretStore> store);  // nullptr: back to the system's

// The session whose user did not ask to be remembered keeps its entries in memory only, under
// the same names; nullptr when there is none. Beginning one replaces any earlier one.
std::shared_ptr<SecretStore> memory_session();
std::shared_ptr<SecretStore> begin_memory_session();
void end_memory_session();
// Where the open session's mailbox list and passwords live: the memory session, else the
// default store.
std::shared_ptr<SecretStore> mailbox_store();

Result<std::optional<std::string>> read_secret(SecretStore& store, std::string_view entry);
Result<void> write_secret(SecretStore& store, std::string_view entry, std::string_view secret);
Result<void> delete_secret(SecretStore& store, std::string_view entry);  // done also when absent

// --- Layout helpers ---------------------------------------------------------------------------

// server "|" username, joined as they are.
std::string account_key(std::string_view server, std::string_view username);

Result<std::optional<StoredAccount>> load_stored_account(SecretStore& store);
// The stored record's key, or kNoAccountConnected, or the record's reading failure.
Result<std::string> account_key(SecretStore& store);
Result<std::string> mailbox_key(SecretStore& store, std::string_view mailbox);
// "mail|" account key "|" mailbox, for a key already in hand.
std::string mailbox_key(std::string_view account_key, std::string_view mailbox);
Result<std::string> mail_accounts_key(SecretStore& store);

// Empty when no account (or no readable account) is stored.
Result<std::vector<std::string>> read_mail_accounts(SecretStore& store);
Result<void> write_mail_accounts(SecretStore& store, const std::vector<std::string>& names);

// Same length in bytes and equal once A-Z are mapped onto a-z; nothing else is folded.
bool same_mailbox_name(std::string_view a, std::string_view b);
// The form under which the list holds `mailbox`, or `mailbox` itself when it is not listed.
std::string listed_form(const std::vector<std::string>& names, std::string_view mailbox);

// The password the mail engine logs in with, asked before any network traffic: the mailbox's
// own, else the cloud account's when the mailbox is the account's login.
Result<std::string> mailbox_password(SecretStore& store, std::string_view username);
Result<std::string> mailbox_password(std::string_view username);  // on mailbox_store()

// --- The open account's Authorization value -----------------------------------------------------

// "Basic " and the Base64 of username ":" password (RFC 7617, from the UTF-8 bytes); nothing
// else keeps a copy of either.
shell::SecretText basic_authorization(std::string_view username, std::string_view password);

// The value for the account named by server and login, for the HTTP facility's requests: built
// from its password in mailbox_store() at its first use, then held (one account at a time)
// until the password is saved again or forgotten; nothing when no password is stored.
// NOTE: held, where every other helper goes to the store each time: the page's requests would
// otherwise each read the keyring (and prompt when it is locked again).
Result<std::optional<std::shared_ptr<const shell::SecretText>>> account_authorization(std::string_view server,
                                                                                       std::string_view username);
// The value built from a password the caller has in hand (a save), held as above.
void hold_account_authorization(std::string_view server, std::string_view username, std::string_view password);
void forget_account_authorization();

}  // namespace norvel::credentials
