// Secrets live in the keyring only: after a sign-in and a mailbox, no file under the session's
// home holds a password or the Basic header in the clear. Run inside with-keyring.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "credentials/commands.hpp"
#include "keyring_view.hpp"

namespace norvel::credentials {
namespace {

TEST(KeyringFiles, NoSecretInTheClearUnderHome) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  ASSERT_NE(std::string(home).find("norvel-keyring"), std::string::npos) << "run inside with-keyring.sh";

  SecretStore& store = shell::system_secret_store();
  const StoredAccount account{"https://cloud.norvelcloud.fr", "marie", ""};
  ASSERT_TRUE(credentials_save_body(store, account, "Cloud-Secret-5be1").ok());
  ASSERT_TRUE(mail_account_save_body(store, "boite@norvelmail.fr", "Mailbox-Secret-91d0").ok());
  auto header = credentials_auth_header_body(store, account.server, account.username);
  ASSERT_TRUE(header.ok() && header->has_value());
  const std::vector<std::string> secrets = {"Cloud-Secret-5be1", "Mailbox-Secret-91d0",
                                            header->value().substr(6)};

  std::size_t files = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(home)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ++files;
    for (const auto& s : secrets)
      EXPECT_EQ(bytes.str().find(s), std::string::npos) << f.path() << " holds a secret";
  }
  EXPECT_GT(files, 0u) << "the keyring file should be under HOME";
  testing::keyring_wipe(kService);
}

}  // namespace
}  // namespace norvel::credentials
