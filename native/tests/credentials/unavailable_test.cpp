// The keyring locked, or no Secret Service on the bus at all: every operation answers the
// store's own text, nothing is claimed as done and no secret leaks into an answer or the log.
#include <cstdlib>

#include <gtest/gtest.h>

#include "credentials/commands.hpp"
#include "keyring_view.hpp"

namespace norvel::credentials {
namespace {

const StoredAccount kAccount{"https://cloud.norvelcloud.fr", "marie", ""};
constexpr const char* kPassword = "Unique-Secret-7f3a9c";

void expect_all_refused(const std::string& text) {
  SecretStore& store = shell::system_secret_store();
  auto r = store.read(kService, "account");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), text);
  auto w = store.write(kService, "other", kPassword);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), text);
  auto d = store.remove(kService, "account");
  ASSERT_FALSE(d.ok()) << "a removal that did not happen must not be reported as done";
  EXPECT_EQ(d.error(), text);

  auto save = credentials_save_body(store, kAccount, kPassword);
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error(), text);
  auto account = credentials_account_body(store);
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(account.error(), text);
  auto header = credentials_auth_header_body(store, kAccount.server, kAccount.username);
  ASSERT_FALSE(header.ok());
  EXPECT_EQ(header.error(), text);
  auto mailbox = mail_account_save_body(store, "a", kPassword);
  ASSERT_FALSE(mailbox.ok());
  EXPECT_EQ(mailbox.error(), text);
  auto pw = mailbox_password(store, "marie");
  ASSERT_FALSE(pw.ok());
  EXPECT_EQ(pw.error(), text);
  credentials_clear_body(store, kAccount.server, kAccount.username);  // answers, whatever fails
}

// Run with DBUS_SESSION_BUS_ADDRESS naming a bus that does not exist.
TEST(NoSecretService, EveryOperationSaysTheKeyringDoesNotAnswer) {
  ::testing::internal::CaptureStderr();
  expect_all_refused("Le trousseau de clés du système ne répond pas.");
  // No protection is claimed where none exists.
  auto label = credentials_backend_body(shell::system_secret_store());
  ASSERT_FALSE(label.ok());
  EXPECT_EQ(label.error(), "Le trousseau de clés du système ne répond pas.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  // Each of the dozen operations failed alike: the terminal hears it once, in French, without
  // the library's English.
  const std::string said = "norvelsuite: pas de trousseau de clés du système sur le bus de session";
  const auto first = log.find(said);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
}

// Run inside with-keyring.sh without a display, so the unlock prompt cannot be shown.
TEST(LockedKeyring, EveryOperationSaysItIsLocked) {
  SecretStore& store = shell::system_secret_store();
  ASSERT_TRUE(credentials_save_body(store, kAccount, "before").ok());
  ASSERT_TRUE(testing::keyring_lock());
  ::testing::internal::CaptureStderr();
  expect_all_refused("Le trousseau de clés du système est verrouillé. Déverrouillez-le, puis réessayez.");
  // A locked keyring is there: using it asks to unlock it.
  auto label = credentials_backend_body(store);
  ASSERT_TRUE(label.ok()) << label.error();
  EXPECT_EQ(*label, "trousseau de clés du système");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// The keyring as an automatic login leaves it: written, then read by gnome-keyring from its file,
// locked, where a search by the schema's name finds nothing. Without a display the unlock prompt
// cannot be shown: every command says the keyring is locked, none answers "nothing stored" nor
// claims a removal, and once the keyring is unlocked again everything is there.
TEST(LockedKeyring, ReadLockedFromItsFileTheAccountIsNeverTakenForNone) {
  SecretStore& store = shell::system_secret_store();
  const char* password = std::getenv("NORVEL_KEYRING_PASSWORD");
  ASSERT_NE(password, nullptr) << "runs under tests/servers/keyring/with-keyring.sh";
  ASSERT_TRUE(testing::keyring_restart(std::string(password)));  // unlocked, whatever came before
  testing::keyring_wipe(kService);
  ASSERT_TRUE(credentials_save_body(store, kAccount, kPassword).ok());
  ASSERT_TRUE(mail_account_save_body(store, "boite@example.test", "mailbox-pw").ok());
  const auto written = testing::keyring_entries(kService);
  ASSERT_EQ(written.size(), 4u);

  ASSERT_TRUE(testing::keyring_restart(std::nullopt));
  const std::string locked = "Le trousseau de clés du système est verrouillé. Déverrouillez-le, puis réessayez.";
  auto account = credentials_account_body(store);
  ASSERT_FALSE(account.ok()) << "a locked account read as " << (*account ? (*account)->username : "none");
  EXPECT_EQ(account.error(), locked);
  auto present = credentials_has_password_body(store, kAccount.server, kAccount.username);
  ASSERT_FALSE(present.ok());
  EXPECT_EQ(present.error(), locked);
  auto removed = store.remove(kService, "account");
  ASSERT_FALSE(removed.ok()) << "a removal that found nothing to remove was reported done";
  EXPECT_EQ(removed.error(), locked);
  auto saved = credentials_save_body(store, kAccount, "another-password");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), locked);
  credentials_clear_body(store, kAccount.server, kAccount.username);

  ASSERT_TRUE(testing::keyring_restart(std::string(password)));
  EXPECT_EQ(testing::keyring_entries(kService), written);
  testing::keyring_wipe(kService);
}

}  // namespace
}  // namespace norvel::credentials
