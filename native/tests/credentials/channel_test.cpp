// The commands as the page calls them: through the dispatcher and the headless channel,
// on the session's keyring. Checks the answer forms and which argument a refusal names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../dispatch/headless_fixture.hpp"
#include "credentials/credentials.hpp"
#include "keyring_view.hpp"
#include "shell/base64.hpp"

namespace norvel::credentials {
namespace {

using Kind = shell::headless::Captured::Kind;
using nlohmann::json;

class Channel : public norvel::testing::HeadlessProgram {
 protected:
  void SetUp() override {
    testing::keyring_wipe(kService);
    HeadlessProgram::SetUp();
    ASSERT_TRUE(started.ok()) << started.error();
  }
  void TearDown() override { testing::keyring_wipe(kService); }

  std::string answer(std::string_view command, const json& args = json::object()) {
    auto a = call(command, args);
    return a.kind == Kind::Error ? "!" + a.text : a.text;
  }
};

TEST_F(Channel, AnswersAsThePageExpects) {
  const json account = {{"server", "https://cloud.norvelcloud.fr"}, {"username", "marie"}};
  EXPECT_EQ(answer("credentials_backend"), R"("trousseau de clés du système")");
  EXPECT_EQ(answer("credentials_account"), "null");
  EXPECT_EQ(answer("credentials_save", {{"account", account}, {"password", "pw é"}}), "null");
  EXPECT_EQ(answer("credentials_account"),
            R"({"server":"https://cloud.norvelcloud.fr","username":"marie","display_name":""})");
  EXPECT_EQ(answer("credentials_auth_header", account), json("Basic " + shell::base64_encode("marie:pw é")).dump());
  EXPECT_EQ(answer("credentials_auth_header", {{"server", "https://cloud.norvelcloud.fr"}, {"username", "x"}}), "null");
  EXPECT_EQ(answer("mail_account_list"), "[]");
  EXPECT_EQ(answer("mail_account_save", {{"username", "Boite@norvelmail.fr"}, {"password", "mb"}}), "null");
  EXPECT_EQ(answer("mail_account_list"), R"(["Boite@norvelmail.fr"])");
  EXPECT_EQ(answer("mail_account_remove", {{"username", "boite@norvelmail.fr"}}), "null");
  EXPECT_EQ(answer("mail_account_list"), "[]");
  EXPECT_EQ(answer("credentials_clear", account), "null");
  EXPECT_EQ(answer("credentials_account"), "null");
  EXPECT_TRUE(testing::keyring_entries(kService).empty());
}

TEST_F(Channel, PersistFalseKeepsTheSessionInMemoryUntilCleared) {
  const json account = {{"server", "https://cloud.norvelcloud.fr"}, {"username", "marie"}};
  EXPECT_EQ(answer("credentials_save", {{"account", account}, {"password", "pw"}, {"persist", false}}), "null");
  EXPECT_EQ(answer("mail_account_save", {{"username", "b@norvelmail.fr"}, {"password", "pb"}}), "null");
  EXPECT_EQ(answer("mail_account_list"), R"(["b@norvelmail.fr"])");
  EXPECT_EQ(answer("credentials_account"), "null");
  EXPECT_EQ(answer("credentials_auth_header", account), "null");
  EXPECT_TRUE(testing::keyring_entries(kService).empty()) << "a session not remembered reached the keyring";
  auto password = mailbox_password("marie");
  ASSERT_TRUE(password.ok()) << password.error();
  EXPECT_EQ(*password, "pw");
  EXPECT_EQ(answer("credentials_clear", account), "null");
  EXPECT_FALSE(mailbox_password("marie").ok());
  EXPECT_EQ(answer("mail_account_list"), "[]");
  // persist true, or absent, is the remembered form.
  EXPECT_EQ(answer("credentials_save", {{"account", account}, {"password", "pw"}, {"persist", true}}), "null");
  EXPECT_EQ(answer("credentials_auth_header", account), json("Basic " + shell::base64_encode("marie:pw")).dump());
  EXPECT_EQ(answer("credentials_clear", account), "null");
}

// The value the HTTP facility adds to the account's requests: from the password kept (keyring or
// memory session), held until the password is saved again or forgotten; only whether a password
// is kept reaches the page.
TEST_F(Channel, TheAccountsAuthorizationStaysNative) {
  const json account = {{"server", "https://cloud.norvelcloud.fr"}, {"username", "marie"}};
  auto held = [] {
    auto value = account_authorization("https://cloud.norvelcloud.fr", "marie");
    if (!value) return "!" + value.error();
    return *value ? std::string((**value)->view()) : std::string("<none>");
  };
  EXPECT_EQ(answer("credentials_has_password", account), "false");
  EXPECT_EQ(held(), "<none>");
  for (const bool persist : {true, false}) {
    SCOPED_TRACE(persist ? "remembered" : "memory only");
    EXPECT_EQ(answer("credentials_save", {{"account", account}, {"password", "pw é"}, {"persist", persist}}), "null");
    EXPECT_EQ(held(), "Basic " + shell::base64_encode("marie:pw é"));
    // The keyring's own answer, for the start's check; the memory session is not remembered.
    EXPECT_EQ(answer("credentials_has_password", account), persist ? "true" : "false");
    EXPECT_EQ(answer("credentials_save", {{"account", account}, {"password", "nouveau"}, {"persist", persist}}), "null");
    EXPECT_EQ(held(), "Basic " + shell::base64_encode("marie:nouveau"));
    EXPECT_EQ(answer("credentials_clear", account), "null");
    EXPECT_EQ(held(), "<none>");
  }
  // Another account's value is never answered for this one.
  EXPECT_EQ(answer("credentials_save", {{"account", account}, {"password", "pw"}}), "null");
  auto other = account_authorization("https://cloud.norvelcloud.fr", "paul");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_FALSE(other->has_value());
  // Read from the keyring when nothing is held (a start after a remembered sign-in).
  forget_account_authorization();
  EXPECT_EQ(held(), "Basic " + shell::base64_encode("marie:pw"));
  EXPECT_EQ(answer("credentials_clear", account), "null");
}

TEST_F(Channel, RefusesBadArgumentsInReadingOrderBeforeTheBodyRuns) {
  struct Case { const char* command; json args; const char* named; };
  const std::vector<Case> cases = {
      {"credentials_save", json::object(), "account"},
      {"credentials_save", {{"account", {{"server", 1}}}}, "account"},  // the record is read first
      {"credentials_save", {{"account", nullptr}, {"password", "p"}}, "account"},
      {"credentials_save", {{"account", {{"server", "s"}, {"username", "u"}}}}, "password"},
      {"credentials_save", {{"account", {{"server", "s"}, {"username", "u"}}}, {"password", 3}}, "password"},
      {"credentials_save", {{"account", {{"server", "s"}, {"username", "u"}}}, {"password", "p"}, {"persist", "non"}}, "persist"},
      {"credentials_clear", json::object(), "server"},
      {"credentials_clear", {{"server", "s"}}, "username"},
      {"credentials_auth_header", {{"username", "u"}}, "server"},
      {"credentials_has_password", {{"server", "s"}}, "username"},
      {"mail_account_save", {{"password", "p"}}, "username"},
      {"mail_account_save", {{"username", "u"}}, "password"},
      {"mail_account_remove", {{"username", nullptr}}, "username"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    ASSERT_EQ(a.kind, Kind::Error) << c.command << " " << c.args.dump();
    EXPECT_NE(a.text.find(std::string("« ") + c.named + " »"), std::string::npos)
        << c.command << " " << c.args.dump() << ": " << a.text;
    EXPECT_NE(a.text.find(c.command), std::string::npos) << a.text;
  }
  EXPECT_TRUE(testing::keyring_entries(kService).empty()) << "a refused call wrote something";
}

// Under tests/servers/keyring/waiting-secret-service.py: the keyring holds every call as an open
// unlock prompt does. The credential commands wait for it off the UI thread, so another command
// answers meanwhile; once the prompt is dismissed each waiting command answers a refusal.
class WaitingKeyring : public norvel::testing::HeadlessProgram {};

TEST_F(WaitingKeyring, OtherCommandsAnswerWhileTheKeyringPrompts) {
  const char* release = std::getenv("NORVEL_SECRET_RELEASE");
  if (!release) GTEST_SKIP() << "needs the waiting Secret Service";
  ASSERT_TRUE(started.ok()) << started.error();
  const json account = {{"server", "https://cloud.norvelcloud.fr"}, {"username", "marie"}};
  // (command, arguments, its answer once the prompt is dismissed: a refusal, or the empty list of a
  // store that cannot be read)
  struct Waiting {
    const char* command;
    json args;
    std::string after;
    std::shared_ptr<shell::headless::Captured> answer;
  };
  std::vector<Waiting> waiting = {{"credentials_account", json::object(), "!", nullptr},
                                  {"credentials_auth_header", account, "!", nullptr},
                                  {"mail_account_list", json::object(), "[]", nullptr}};
  for (auto& w : waiting) w.answer = app->page_call(w.command, w.args);
  auto info = app->page_call("platform_info", json::object());
  EXPECT_TRUE(app->pump_until([&] { return info->done(); }, 60000)) << "platform_info waited for the keyring";
  for (const auto& w : waiting) EXPECT_FALSE(w.answer->done()) << w.command << " did not wait";

  std::ofstream(release).put('\n');
  for (const auto& w : waiting) {
    EXPECT_TRUE(app->pump_until([&] { return w.answer->done(); }, 120000)) << w.command << " never answered";
    const std::string got = w.answer->kind == Kind::Error ? "!" : w.answer->text;
    EXPECT_EQ(got, w.after) << w.command << ": " << w.answer->text;
  }
}

}  // namespace
}  // namespace norvel::credentials
