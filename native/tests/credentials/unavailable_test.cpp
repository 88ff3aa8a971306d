// The keyring locked, or no Secret Service on the bus at all: every operation answers the
// store's own text, nothing is claimed as done and no secret leaks into an answer or the log.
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

}  // namespace
}  // namespace norvel::credentials
