// Support for the sending and command tests against the private mail servers: their settings
// as the commands take them, the mailbox passwords in a memory store, unique subjects, and the
// raw messages read back over IMAP.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../mail/support.hpp"
#include "mail/send.hpp"
#include "shell/secret_store.hpp"

namespace sendtest {

const mailtest::DovecotEnv& env();

// The servers as the commands see them: loopback, the submission port, the test CA.
norvel::mail::MailSettings settings();

// A memory store as the credential layer's default, holding an account for envoi@example.test
// and the passwords of the other test mailboxes; removed by the destructor.
class Passwords {
 public:
  Passwords();
  ~Passwords();
  Passwords(const Passwords&) = delete;
  Passwords& operator=(const Passwords&) = delete;
  shell::MemorySecretStore& store() { return *store_; }

 private:
  std::shared_ptr<shell::MemorySecretStore> store_;
};

// A subject word no other test run uses.
std::string unique_token(const std::string& stem);

// The raw bytes of every message of `folder` whose subject holds `token`, in UID order.
std::vector<std::string> raw_messages(const std::string& user, const std::string& folder, const std::string& token);

// The message's header block (up to and with the first empty line's CR LF).
std::string header_block(const std::string& message);

// The unfolded value of the first header of that name, or nothing.
std::optional<std::string> header(const std::string& message, const std::string& name);

}  // namespace sendtest
