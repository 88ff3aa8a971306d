// The eight commands driven in sequence, each scenario checked answer by answer and then by
// the set of entries the store holds at its end. Runs on the keyring and on the double.
#include <nlohmann/json.hpp>

#include "credentials/commands.hpp"
#include "shell/base64.hpp"
#include "store_fixture.hpp"

namespace norvel::credentials::testing {
namespace {

using Entries = std::map<std::string, std::string>;

struct Step {
  std::string op;  // a command, "mailbox_password", or "put" / "drop" on the store itself
  std::vector<std::string> args;
  std::string answer;  // "null", a JSON value, or "!" followed by the error text
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  Entries entries;
};

std::string err(std::string_view text) { return "!" + std::string(text); }
std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }
std::string basic(std::string_view credentials) { return json_string("Basic " + shell::base64_encode(credentials)); }

template <class T, class F>
std::string answer_of(const Result<T>& r, F&& form) {
  return r ? form(*r) : err(r.error());
}
std::string answer_of(const Result<void>& r) { return r ? "null" : err(r.error()); }

std::string run(SecretStore& store, const Step& s) {
  const auto& a = s.args;
  // The mailbox commands and the mail engine work where the channel sends them: in the memory
  // session when there is one.
  const auto session = memory_session();
  SecretStore& mail = session ? *session : store;
  if (s.op == "put") return answer_of(write_secret(store, a.at(0), a.at(1)));
  if (s.op == "drop") return answer_of(delete_secret(store, a.at(0)));
  if (s.op == "credentials_save")
    return answer_of(credentials_save_body(store, StoredAccount{a.at(0), a.at(1), a.at(2)}, a.at(3)));
  if (s.op == "credentials_save_in_memory")
    return answer_of(credentials_save_body(store, StoredAccount{a.at(0), a.at(1), a.at(2)}, a.at(3), Persist::No));
  if (s.op == "credentials_account")
    return answer_of(credentials_account_body(store), [](const std::optional<StoredAccount>& acc) {
      return acc ? serialize_stored_account(*acc) : std::string("null");
    });
  if (s.op == "credentials_clear") {
    credentials_clear_body(store, a.at(0), a.at(1));
    return "null";
  }
  if (s.op == "credentials_backend")
    return answer_of(credentials_backend_body(store), [](std::string_view label) { return json_string(label); });
  if (s.op == "credentials_auth_header")
    return answer_of(credentials_auth_header_body(store, a.at(0), a.at(1)),
                     [](const std::optional<std::string>& h) { return h ? json_string(*h) : std::string("null"); });
  if (s.op == "mail_account_save") return answer_of(mail_account_save_body(mail, a.at(0), a.at(1)));
  if (s.op == "mail_account_list")
    return answer_of(mail_account_list_body(mail),
                     [](const std::vector<std::string>& names) { return serialize_name_list(names); });
  if (s.op == "mail_account_remove") return answer_of(mail_account_remove_body(mail, a.at(0)));
  if (s.op == "mailbox_password")
    return answer_of(mailbox_password(mail, a.at(0)), [](const std::string& pw) { return json_string(pw); });
  ADD_FAILURE() << "unknown step " << s.op;
  return {};
}

const std::string S = "https://cloud.norvelcloud.fr";
const std::string U = "Marie.Dupont";
const std::string K = S + "|" + U;
const std::string A = R"({"server":"https://cloud.norvelcloud.fr","username":"Marie.Dupont","display_name":"Marie Dupont"})";
const std::string L = "mail-accounts|" + K;
std::string M(std::string_view mailbox) { return "mail|" + K + "|" + std::string(mailbox); }

const std::string kNoAccount = "Aucun compte n’est connecté sur cet ordinateur.";
const std::string kNoRecord = "Aucun compte n’est enregistré sur cet ordinateur. Connectez-vous d’abord.";
const std::string kPasswordGone = "Le mot de passe n’est plus dans le magasin du système. Reconnectez-vous.";
std::string no_mailbox(std::string_view m) {
  return "Aucun mot de passe enregistré pour « " + std::string(m) +
         " ». Ajoutez cette boîte dans Paramètres → Messagerie.";
}

const Step kSave{"credentials_save", {S, U, "Marie Dupont", "cloud-pw"}, "null"};

std::vector<Scenario> scenarios() {
  return {
      {"nothing stored",
       {{"credentials_account", {}, "null"},
        {"credentials_auth_header", {S, U}, "null"},
        {"mail_account_list", {}, "[]"},
        {"mail_account_save", {"a@norvelmail.fr", "pw"}, err(kNoAccount)},
        {"mail_account_remove", {"a@norvelmail.fr"}, err(kNoAccount)},
        {"mailbox_password", {"a@norvelmail.fr"}, err(kNoRecord)},
        {"credentials_clear", {S, U}, "null"},
        {"credentials_backend", {}, json_string("trousseau de clés du système")}},
       {}},
      {"save, read back, save again",
       {{"credentials_save", {S, U, "Marie Dupont", "s3cr3t é"}, "null"},
        {"credentials_account", {}, A},
        {"credentials_auth_header", {S, U}, basic(U + ":s3cr3t é")},
        {"credentials_auth_header", {S, "marie.dupont"}, "null"},  // the account key keeps its case
        {"credentials_save", {S, U, "", "nouveau"}, "null"},
        {"credentials_account", {}, R"({"server":"https://cloud.norvelcloud.fr","username":"Marie.Dupont","display_name":""})"},
        {"credentials_auth_header", {S, U}, basic(U + ":nouveau")}},
       {{"account", R"({"server":"https://cloud.norvelcloud.fr","username":"Marie.Dupont","display_name":""})"},
        {K, "nouveau"}}},
      {"record without display_name, empty password",
       {{"put", {"account", R"({"username":"u","server":"s"})"}, "null"},
        {"put", {"s|u", ""}, "null"},
        {"credentials_account", {}, R"({"server":"s","username":"u","display_name":""})"},
        {"credentials_auth_header", {"s", "u"}, json_string("Basic dTo=")},
        {"mailbox_password", {"U"}, json_string("")}},
       {{"account", R"({"username":"u","server":"s"})"}, {"s|u", ""}}},
      {"unreadable account record",
       {{"put", {"account", "null"}, "null"},
        {"credentials_account", {}, err("un objet attendu, null reçu")},
        {"mail_account_list", {}, "[]"},
        {"mail_account_save", {"a", "pw"}, err("un objet attendu, null reçu")},
        {"mailbox_password", {"a"}, err("un objet attendu, null reçu")},
        {"put", {"account", "[]"}, "null"},
        {"credentials_account", {}, err("un objet attendu, une liste reçue")},
        {"mail_account_remove", {"a"}, err("un objet attendu, une liste reçue")},
        {"credentials_clear", {S, U}, "null"}},
       {}},
      {"unreadable mailbox list",
       {kSave,
        {"put", {L, "[1]"}, "null"},
        {"mail_account_list", {}, err("une liste de textes attendue, elle contient un nombre")},
        {"mail_account_save", {"b", "pw"}, err("une liste de textes attendue, elle contient un nombre")},
        {"mail_account_remove", {"b"}, err("une liste de textes attendue, elle contient un nombre")},
        {"mailbox_password", {"marie.dupont"}, json_string("cloud-pw")}},
       {{"account", A}, {K, "cloud-pw"}, {L, "[1]"}}},
      {"Alpha then alpha: one name, the new password used",
       {kSave,
        {"mail_account_save", {"Alpha", "first"}, "null"},
        {"mail_account_save", {"alpha", "second"}, "null"},
        {"mail_account_list", {}, R"(["Alpha"])"},
        {"mailbox_password", {"alpha"}, json_string("second")},
        {"mailbox_password", {"ALPHA"}, json_string("second")}},
       {{"account", A}, {K, "cloud-pw"}, {L, R"(["Alpha"])"}, {M("Alpha"), "second"}}},
      {"Alpha then alpha, removed as ALPHA: nothing left behind",
       {kSave,
        {"mail_account_save", {"Alpha", "first"}, "null"},
        {"mail_account_save", {"alpha", "second"}, "null"},
        {"mail_account_remove", {"ALPHA"}, "null"},
        {"mail_account_list", {}, "[]"},
        {"mailbox_password", {"alpha"}, err(no_mailbox("alpha"))}},
       {{"account", A}, {K, "cloud-pw"}, {L, "[]"}}},
      {"mailboxes kept in order; removing an absent name rewrites the list",
       {kSave,
        {"mail_account_save", {"b@norvelmail.fr", "pb"}, "null"},
        {"mail_account_save", {"a@norvelmail.fr", "pa"}, "null"},
        {"mail_account_list", {}, R"(["b@norvelmail.fr","a@norvelmail.fr"])"},
        {"mail_account_remove", {"zed@norvelmail.fr"}, "null"},
        {"mail_account_list", {}, R"(["b@norvelmail.fr","a@norvelmail.fr"])"},
        {"mail_account_remove", {"b@norvelmail.fr"}, "null"},
        {"mail_account_list", {}, R"(["a@norvelmail.fr"])"},
        {"mailbox_password", {"b@norvelmail.fr"}, err(no_mailbox("b@norvelmail.fr"))},
        {"mailbox_password", {"a@norvelmail.fr"}, json_string("pa")}},
       {{"account", A}, {K, "cloud-pw"}, {L, R"(["a@norvelmail.fr"])"}, {M("a@norvelmail.fr"), "pa"}}},
      {"the account login as a mailbox",
       {{"credentials_save", {S, "Marie@NorvelMail.fr", "", "cloud"}, "null"},
        {"mailbox_password", {"marie@norvelmail.FR"}, json_string("cloud")},
        {"mailbox_password", {"marie@norvelmail.fr "}, err(no_mailbox("marie@norvelmail.fr "))},
        {"mail_account_save", {"marie@norvelmail.fr", "own"}, "null"},
        {"mailbox_password", {"Marie@NorvelMail.fr"}, json_string("own")}},
       {{"account", R"({"server":"https://cloud.norvelcloud.fr","username":"Marie@NorvelMail.fr","display_name":""})"},
        {S + "|Marie@NorvelMail.fr", "cloud"},
        {"mail-accounts|" + S + "|Marie@NorvelMail.fr", R"(["marie@norvelmail.fr"])"},
        {"mail|" + S + "|Marie@NorvelMail.fr|marie@norvelmail.fr", "own"}}},
      {"non-ASCII case is not folded",
       {{"credentials_save", {S, "élise@norvelmail.fr", "", "cloud"}, "null"},
        {"mailbox_password", {"Élise@norvelmail.fr"}, err(no_mailbox("Élise@norvelmail.fr"))},
        {"mailbox_password", {"élise@NORVELMAIL.fr"}, json_string("cloud")}},
       {{"account", R"({"server":"https://cloud.norvelcloud.fr","username":"élise@norvelmail.fr","display_name":""})"},
        {S + "|élise@norvelmail.fr", "cloud"}}},
      {"account password gone",
       {{"put", {"account", A}, "null"},
        {"mailbox_password", {U}, err(kPasswordGone)},
        {"credentials_auth_header", {S, U}, "null"}},
       {{"account", A}}},
      {"clear with the stored account",
       {kSave,
        {"mail_account_save", {"a", "pa"}, "null"},
        {"mail_account_save", {"b", "pb"}, "null"},
        {"credentials_clear", {S, U}, "null"},
        {"credentials_account", {}, "null"},
        {"mail_account_list", {}, "[]"}},
       {}},
      {"clear with another account's arguments removes the stored account's password too",
       {{"credentials_save", {"https://autre.norvelcloud.fr", "paul", "", "paul-pw"}, "null"},
        kSave,
        {"mail_account_save", {"a", "pa"}, "null"},
        {"credentials_clear", {"https://autre.norvelcloud.fr", "paul"}, "null"},
        {"credentials_auth_header", {S, U}, "null"}},
       {}},
      {"clear with arguments naming nothing stored",
       {kSave, {"credentials_clear", {"https://x.norvelcloud.fr", "y"}, "null"}},
       {}},
      {"not remembered: the mailboxes read their passwords from memory, the store holds nothing",
       {{"credentials_save_in_memory", {S, U, "Marie Dupont", "cloud-pw"}, "null"},
        {"credentials_account", {}, "null"},
        {"credentials_auth_header", {S, U}, "null"},
        {"mailbox_password", {"marie.dupont"}, json_string("cloud-pw")},
        {"mail_account_save", {"b@norvelmail.fr", "pb"}, "null"},
        {"mail_account_list", {}, R"(["b@norvelmail.fr"])"},
        {"mailbox_password", {"b@norvelmail.fr"}, json_string("pb")},
        {"credentials_clear", {S, U}, "null"},
        {"mailbox_password", {U}, err(kNoRecord)},
        {"mailbox_password", {"b@norvelmail.fr"}, err(kNoRecord)},
        {"mail_account_list", {}, "[]"}},
       {}},
      {"not remembered after another remembered account: that account is forgotten whole",
       {{"credentials_save", {"https://autre.norvelcloud.fr", "paul", "", "paul-pw"}, "null"},
        {"mail_account_save", {"p@norvelmail.fr", "pp"}, "null"},
        {"credentials_save_in_memory", {S, U, "", "cloud-pw"}, "null"},
        {"credentials_auth_header", {"https://autre.norvelcloud.fr", "paul"}, "null"},
        {"mailbox_password", {U}, json_string("cloud-pw")},
        {"mailbox_password", {"p@norvelmail.fr"}, err(no_mailbox("p@norvelmail.fr"))}},
       {}},
      {"remembered after a session kept in memory: the memory is dropped",
       {{"credentials_save_in_memory", {S, U, "", "ancien"}, "null"},
        {"mail_account_save", {"b@norvelmail.fr", "pb"}, "null"},
        kSave,
        {"mail_account_list", {}, "[]"},
        {"mailbox_password", {"b@norvelmail.fr"}, err(no_mailbox("b@norvelmail.fr"))},
        {"mailbox_password", {U}, json_string("cloud-pw")}},
       {{"account", A}, {K, "cloud-pw"}}},
      {"another account remembered replaces the stored one whole",
       {{"credentials_save", {"https://autre.norvelcloud.fr", "paul", "", "paul-pw"}, "null"},
        {"mail_account_save", {"p@norvelmail.fr", "pp"}, "null"},
        kSave,
        {"credentials_auth_header", {"https://autre.norvelcloud.fr", "paul"}, "null"},
        {"mail_account_list", {}, "[]"}},
       {{"account", A}, {K, "cloud-pw"}}},
  };
}

class Scenarios : public StoreTest {};

TEST_P(Scenarios, AnswersAndResultingEntries) {
  for (const auto& sc : scenarios()) {
    reset();
    for (std::size_t i = 0; i < sc.steps.size(); ++i)
      EXPECT_EQ(run(store(), sc.steps[i]), sc.steps[i].answer)
          << sc.name << ", step " << i + 1 << " (" << sc.steps[i].op << ")";
    EXPECT_EQ(entries(), sc.entries) << sc.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, Scenarios, ::testing::Values(Backend::Memory), backend_name);
INSTANTIATE_TEST_SUITE_P(Keyring, Scenarios, ::testing::Values(Backend::Keyring), backend_name);

}  // namespace
}  // namespace norvel::credentials::testing
