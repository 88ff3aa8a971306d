// A store that refuses some operations: which answers come back and what stays written. Only
// the double can refuse one chosen entry, so these run on it.
#include <gtest/gtest.h>

#include "credentials/commands.hpp"

namespace norvel::credentials {
namespace {

using Entries = std::map<std::string, std::string>;

const std::string kRefused = "Le trousseau de clés du système a refusé l’opération.";
const StoredAccount kAccount{"https://cloud.norvelcloud.fr", "marie", ""};
const std::string K = "https://cloud.norvelcloud.fr|marie";
const std::string A = serialize_stored_account(kAccount);
const std::string L = "mail-accounts|" + K;

class Refusals : public ::testing::Test {
 protected:
  Entries entries() const {
    Entries out;
    for (const auto& [key, secret] : store.entries()) out.emplace(key.second, secret);
    return out;
  }
  void signed_in() { ASSERT_TRUE(credentials_save_body(store, kAccount, "cloud").ok()); }

  shell::MemorySecretStore store;
};

TEST_F(Refusals, SaveStopsAtTheFirstRefusal) {
  store.refuse(K, kRefused);
  auto r = credentials_save_body(store, kAccount, "cloud");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kRefused);
  EXPECT_TRUE(entries().empty());

  store.accept_all();
  store.refuse("account", kRefused);
  r = credentials_save_body(store, kAccount, "cloud");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kRefused);
  EXPECT_EQ(entries(), (Entries{{K, "cloud"}}));  // the password written first stays
}

TEST_F(Refusals, MailboxSaveWritesNothingWhenTheListCannotBeRead) {
  signed_in();
  store.refuse(L, kRefused);
  auto r = mail_account_save_body(store, "a@norvelmail.fr", "pa");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kRefused);
  EXPECT_EQ(entries(), (Entries{{"account", A}, {K, "cloud"}}));
}

TEST_F(Refusals, MailboxSaveDoesNotListAMailboxWhosePasswordWasRefused) {
  signed_in();
  store.refuse("mail|" + K + "|a@norvelmail.fr", kRefused);
  auto r = mail_account_save_body(store, "a@norvelmail.fr", "pa");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kRefused);
  auto names = mail_account_list_body(store);
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

TEST_F(Refusals, ClearRemovesEverythingItCan) {
  signed_in();
  ASSERT_TRUE(mail_account_save_body(store, "a", "pa").ok());
  ASSERT_TRUE(mail_account_save_body(store, "b", "pb").ok());
  store.refuse("mail|" + K + "|a", kRefused);
  credentials_clear_body(store, kAccount.server, kAccount.username);
  store.accept_all();
  EXPECT_EQ(entries(), (Entries{{"mail|" + K + "|a", "pa"}}));
}

TEST_F(Refusals, MailboxPasswordFallsBackToTheAccountWhenItsEntryIsRefused) {
  signed_in();
  ASSERT_TRUE(mail_account_save_body(store, "Marie", "own").ok());
  store.refuse("mail|" + K + "|Marie", kRefused);
  auto pw = mailbox_password(store, "marie");
  ASSERT_TRUE(pw.ok()) << pw.error();
  EXPECT_EQ(*pw, "cloud");

  store.refuse(K, kRefused);
  pw = mailbox_password(store, "marie");
  ASSERT_FALSE(pw.ok());
  EXPECT_EQ(pw.error(), kRefused);
}

TEST_F(Refusals, ReadFailuresAreAnsweredAsTheStoresText) {
  signed_in();
  store.refuse("", kRefused);
  auto header = credentials_auth_header_body(store, kAccount.server, kAccount.username);
  ASSERT_FALSE(header.ok());
  EXPECT_EQ(header.error(), kRefused);
  auto account = credentials_account_body(store);
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(account.error(), kRefused);
  // With the record unreadable the list is empty by rule; refusing the list itself fails it.
  store.accept_all();
  store.refuse(L, kRefused);
  auto list = mail_account_list_body(store);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), kRefused);
}

TEST(DefaultStore, AnInstalledDoubleServesTheMailEngine) {
  auto memory = std::make_shared<shell::MemorySecretStore>();
  ASSERT_TRUE(credentials_save_body(*memory, kAccount, "cloud").ok());
  install_default_store(memory);
  auto pw = mailbox_password("MARIE");
  install_default_store(nullptr);
  ASSERT_TRUE(pw.ok()) << pw.error();
  EXPECT_EQ(*pw, "cloud");
  EXPECT_EQ(default_store().get(), &shell::system_secret_store());
}

}  // namespace
}  // namespace norvel::credentials
