// The eight credential and mailbox commands. Each command has a typed body, callable without a
// channel, and a channel body that reads its arguments in the command table's order and
// answers the call once. The channel bodies work on default_store().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credentials.hpp"
#include "shell/command.hpp"

namespace norvel::credentials {

// --- Typed bodies -----------------------------------------------------------------------------

// The password first, then the record; a failed record write leaves the password written.
Result<void> credentials_save_body(SecretStore& store, const StoredAccount& account,
                                   std::string_view password);
Result<std::optional<StoredAccount>> credentials_account_body(SecretStore& store);
// Never fails: each entry it cannot delete stays, the others go.
void credentials_clear_body(SecretStore& store, std::string_view server, std::string_view username);
std::string_view credentials_backend_body();
// "Basic " + Base64(username ":" password), or nullopt when no password is stored.
Result<std::optional<std::string>> credentials_auth_header_body(SecretStore& store,
                                                                std::string_view server,
                                                                std::string_view username);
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
void mail_account_save(shell::CommandCall& call, shell::App& app);
void mail_account_list(shell::CommandCall& call, shell::App& app);
void mail_account_remove(shell::CommandCall& call, shell::App& app);

}  // namespace norvel::credentials
