// The credential and mailbox commands. Each command has a typed body, callable without a
// channel, and a channel body that reads its arguments in the command table's order and
// answers the call once. The channel bodies work on default_store(), the mailbox commands on
// mailbox_store().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credentials.hpp"
#include "shell/command.hpp"

namespace norvel::credentials {

// --- Typed bodies -----------------------------------------------------------------------------

enum class Persist { Yes, No };

// A record stored for another account is forgotten first, with everything that hangs off it.
// Persist::Yes: the password first, then the record, in `store`; a failed record write leaves
// the password written. Persist::No: both go to a new memory session instead, and `store`
// keeps nothing of this account (credentials_account and the header never find it).
Result<void> credentials_save_body(SecretStore& store, const StoredAccount& account,
                                   std::string_view password, Persist persist = Persist::Yes);
Result<std::optional<StoredAccount>> credentials_account_body(SecretStore& store);
// Never fails: ends the memory session, then each entry it cannot delete stays, the others go.
void credentials_clear_body(SecretStore& store, std::string_view server, std::string_view username);
// The store's label, or its failure when it cannot be reached: the page must not claim a
// protection that does not exist.
Result<std::string_view> credentials_backend_body(SecretStore& store);
// "Basic " + Base64(username ":" password), or nullopt when no password is stored.
Result<std::optional<std::string>> credentials_auth_header_body(SecretStore& store,
                                                                std::string_view server,
                                                                std::string_view username);
// Whether a password is stored for the account, without handing it out: the page's check at
// start, its requests then naming the account (account_authorization).
Result<bool> credentials_has_password_body(SecretStore& store, std::string_view server, std::string_view username);
Result<void> mail_account_save_body(SecretStore& store, std::string_view username,
                                    std::string_view password);
Result<std::vector<std::string>> mail_account_list_body(SecretStore& store);
Result<void> mail_account_remove_body(SecretStore& store, std::string_view username);

// --- Channel bodies ---------------------------------------------------------------------------

void credentials_save(shell::CommandCall& call, shell::App& app);
void credentials_account(shell::CommandCall& call, shell::App& app);
void credentials_clear(shell::CommandCall& call, shell::App& app);
void credentials_backend(shell::CommandCall& call, shell::App& app);
void credentials_auth_header(shell::CommandCall& call, shell::App& app);
void credentials_has_password(shell::CommandCall& call, shell::App& app);
void mail_account_save(shell::CommandCall& call, shell::App& app);
void mail_account_list(shell::CommandCall& call, shell::App& app);
void mail_account_remove(shell::CommandCall& call, shell::App& app);

}  // namespace norvel::credentials
