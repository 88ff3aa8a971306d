/*
 * Helper functions shared by the command and sending tests. env() returns the test server
 * environment, or aborts the binary without it. settings(), the logins and the passwords are all
 * derived from that environment. Passwords installs a memory credential store as the default for
 * its lifetime. raw_messages opens its own IMAP connection on each call to read whole messages
 * back by subject token, and header_block and header pick apart those raw bytes.
 */
#include "send_support.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "credentials/commands.hpp"
#include "credentials/credentials.hpp"
#include "mail/session.hpp"

namespace sendtest {

using norvel::mail::imap::CommandLine;

const mailtest::DovecotEnv& env() {
  const mailtest::DovecotEnv* e = mailtest::DovecotEnv::get();
  // get() gives null when the environment is not set. The failure is recorded with instructions,
  // then the process aborts, because every helper dereferences the result.
  if (e == nullptr) {
    ADD_FAILURE() << "NORVEL_MAIL_TEST_ENV is not set: run through ctest, or under "
                     "tests/servers/mail/mail-servers run ENVFILE -- this binary";
    std::abort();
  }
  return *e;
}

norvel::mail::MailSettings settings() {
  norvel::mail::MailSettings s;
  s.server = env().settings();
  // SMTP trusts the test CA alone, read from the file the environment names.
  s.smtp_roots = norvel::mail::TrustedRoots{{mailtest::read_file(env().value("MAIL_TEST_CA"))}};
  // Allows each SMTP wait 20 seconds; a test can override this, as the silent-QUIT test does.
  s.smtp_timeout = std::chrono::milliseconds(20'000);
  return s;
}

Passwords::Passwords() : store_(std::make_shared<shell::MemorySecretStore>()) {
  namespace c = norvel::credentials;
  // The sending mailbox is saved as a full account with its server and display name. The receiving
  // mailboxes below get only a mail password.
  const c::StoredAccount account{"https://cloud.example.test", "envoi@example.test", "Envoi"};
  EXPECT_TRUE(c::credentials_save_body(*store_, account, env().password("envoi@example.test")).ok());
  for (const char* user : {"reception@example.test", "copie@example.test", "cachee@example.test", "lecture@example.test",
                           "ecriture@example.test"})
    EXPECT_TRUE(c::mail_account_save_body(*store_, user, env().password(user)).ok());
  // Installs the store as the credential layer's default; the destructor installs null again.
  c::install_default_store(store_);
}

Passwords::~Passwords() { norvel::credentials::install_default_store(nullptr); }

// Joins the stem, process id, a per-process counter and the last five digits of the steady clock,
// separated by "x". For example, stem "canal", pid 4242, counter 0 and clock ending 12345 give
// "canal4242x0x12345".
std::string unique_token(const std::string& stem) {
  static std::atomic<int> n{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return stem + std::to_string(::getpid()) + "x" + std::to_string(n++) + "x" + std::to_string(now % 100000);
}

// Opens a new connection as the user each time. Connection failure records a test failure and
// yields an empty list, as does a refused EXAMINE or SEARCH.
std::vector<std::string> raw_messages(const std::string& user, const std::string& folder, const std::string& token) {
  auto conn = norvel::mail::open_connection(env().settings(), env().login(user));
  EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : error_text(conn.error()));
  if (!conn) return {};
  auto& client = conn->client();
  std::vector<std::string> out;
  // EXAMINE opens the folder read-only, and BODY.PEEK below reads without setting the seen flag.
  // The seen-state checks in the send tests depend on reading back leaving flags alone.
  if (!client.run(CommandLine("EXAMINE ").quoted(folder))) return out;
  auto found = client.run(CommandLine("UID SEARCH SUBJECT ").quoted(token));
  if (!found) return out;
  for (auto& r : found.value().untagged) {
    auto uids = norvel::mail::imap::try_read_search(r);
    if (!uids) continue;
    for (std::uint32_t uid : *uids) {
      // Runs one FETCH per uid found. The section "" is the whole message, kept only when the
      // answer holds a value for it.
      auto fetched = client.run(CommandLine("UID FETCH " + std::to_string(uid) + " (BODY.PEEK[])"));
      if (!fetched) continue;
      for (auto& f : fetched.value().untagged)
        if (auto data = norvel::mail::imap::try_read_fetch(std::move(f)); data)
          if (const auto* body = data->body(""); body && *body) out.push_back(**body);
    }
  }
  return out;
}

// Cuts after the CR LF that ends the last header line, and returns the whole message when there is
// no blank line. For example, "A: 1\r\n\r\nbody" gives "A: 1\r\n".
std::string header_block(const std::string& message) {
  const std::size_t end = message.find("\r\n\r\n");
  return end == std::string::npos ? message : message.substr(0, end + 2);
}

std::optional<std::string> header(const std::string& message, const std::string& name) {
  // A leading CR LF lets the first header match the "\r\nname:" pattern too. The colon in the
  // pattern stops "Bcc" from matching a longer name.
  const std::string block = "\r\n" + header_block(message);
  std::string lower_block = block, lower_name = "\r\n" + name + ":";
  // Lowercasing keeps every byte in place, so the offset found in the lowercase copy reads the
  // value from the original block.
  for (char& c : lower_block) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : lower_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower_block.find(lower_name);
  if (at == std::string::npos) return std::nullopt;
  std::string value;
  std::size_t pos = at + lower_name.size();
  for (;;) {
    const std::size_t end = block.find("\r\n", pos);
    value += block.substr(pos, end - pos);
    // Continuation lines start with a space or tab and are appended without their CR LF. For
    // example, "Subject: a\r\n b\r\n" gives " a b", then "a b" after the trim.
    if (end == std::string::npos || end + 2 >= block.size() || (block[end + 2] != ' ' && block[end + 2] != '\t')) break;
    pos = end + 2;
  }
  const std::size_t first = value.find_first_not_of(" \t");
  // A header present but blank gives an empty string, not nothing.
  return first == std::string::npos ? std::string() : value.substr(first);
}

}  // namespace sendtest
