// Channel bodies: read the arguments with the shell's readers, run the typed body on the
// default store and answer once. Kept apart from the typed bodies so that code using only
// those needs nothing of the shell's channel.
#include <array>

#include <nlohmann/json.hpp>

#include "credentials/commands.hpp"

namespace norvel::credentials {

namespace {

void answer(shell::Reply& reply, const Result<void>& r) {
  if (r) reply.null(); else reply.error(r.error());
}

// The text arguments under `keys`, read in that order; the first refusal is answered and
// nothing is returned.
template <std::size_t N>
std::optional<std::array<std::string, N>> texts(shell::CommandCall& call,
                                                const std::array<std::string_view, N>& keys) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto value = shell::arg<std::string>(call, keys[i]);
    if (!value) {
      call.reply.error(value.error());
      return std::nullopt;
    }
    out[i] = std::move(*value);
  }
  return out;
}

constexpr std::array<std::string_view, 2> kAccountKeys = {"server", "username"};
constexpr std::array<std::string_view, 2> kMailboxKeys = {"username", "password"};
constexpr std::array<std::string_view, 1> kMailboxName = {"username"};

}  // namespace

void credentials_save(shell::CommandCall& call, shell::App&) {
  auto raw = shell::arg_value(call, "account");
  if (!raw) return call.reply.error(raw.error());
  auto account = stored_account_from_json(**raw);
  if (!account)
    return call.reply.error(shell::invalid_argument_text(call.name, "account", account.error()));
  auto password = shell::arg<std::string>(call, "password");
  if (!password) return call.reply.error(password.error());
  // Absent: remembered, as before this argument existed.
  auto persist = shell::arg<std::optional<bool>>(call, "persist");
  if (!persist) return call.reply.error(persist.error());
  answer(call.reply, credentials_save_body(*default_store(), *account, *password,
                                           persist->value_or(true) ? Persist::Yes : Persist::No));
}

void credentials_account(shell::CommandCall& call, shell::App&) {
  auto account = credentials_account_body(*default_store());
  if (!account) return call.reply.error(account.error());
  if (!*account) return call.reply.null();
  call.reply.json(serialize_stored_account(**account));
}

void credentials_clear(shell::CommandCall& call, shell::App&) {
  auto a = texts(call, kAccountKeys);
  if (!a) return;
  credentials_clear_body(*default_store(), (*a)[0], (*a)[1]);
  call.reply.null();
}

void credentials_backend(shell::CommandCall& call, shell::App&) {
  auto label = credentials_backend_body(*default_store());
  if (!label) return call.reply.error(label.error());
  call.reply.value(nlohmann::json(std::string(*label)));
}

void credentials_auth_header(shell::CommandCall& call, shell::App&) {
  auto a = texts(call, kAccountKeys);
  if (!a) return;
  auto header = credentials_auth_header_body(*default_store(), (*a)[0], (*a)[1]);
  if (!header) return call.reply.error(header.error());
  if (!*header) return call.reply.null();
  call.reply.value(nlohmann::json(**header));
}

void mail_account_save(shell::CommandCall& call, shell::App&) {
  auto a = texts(call, kMailboxKeys);
  if (!a) return;
  answer(call.reply, mail_account_save_body(*mailbox_store(), (*a)[0], (*a)[1]));
}

void mail_account_list(shell::CommandCall& call, shell::App&) {
  auto names = mail_account_list_body(*mailbox_store());
  if (!names) return call.reply.error(names.error());
  call.reply.json(serialize_name_list(*names));
}

void mail_account_remove(shell::CommandCall& call, shell::App&) {
  auto a = texts(call, kMailboxName);
  if (!a) return;
  answer(call.reply, mail_account_remove_body(*mailbox_store(), (*a)[0]));
}

}  // namespace norvel::credentials
