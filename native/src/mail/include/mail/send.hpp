// Sending one message: the page's request checked and turned into MIME bytes, submitted over
// SMTP, then the very same bytes stored in the Sent folder over IMAP. The password is read by
// the caller before anything here runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/message_builder.hpp"
#include "mail/session.hpp"
#include "mail/tls.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

// The mail server as every command sees it. The program passes its compiled-in values; tests
// pass loopback, their ports and their CA.
struct MailSettings {
  ServerSettings server;    // host and ports; its TLS settings serve every IMAP connection
  TrustedRoots smtp_roots;  // the SMTP TLS settings are built from these once, then kept
  std::chrono::milliseconds smtp_timeout{60'000};
  // The overall limit of one command's job, all its connections together: a whole message
  // (fetched, an attachment, sent) is given longer than a listing or a flag.
  std::chrono::milliseconds job_limit{180'000};
  std::chrono::milliseconds message_job_limit{600'000};
};

struct SendRequest {
  std::string username;  // the SMTP and IMAP login and the sender address
  std::vector<OutgoingAddress> to, cc, bcc;
  std::string subject;
  std::string body_text;
  std::vector<std::string> attachments;  // local paths, each one the user must have chosen
  std::optional<std::string> sent_folder;  // raw IMAP name; none: no copy
  // The message answered, so that the recipients' programs thread the reply: Message-IDs as the
  // header records give them (angle brackets optional). None and empty: a new conversation.
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
};

// Recipients, addresses, message ids and attachments, in that order, each refusal with its mail error text.
// Nothing is contacted; every attachment is read whole.
MailResult<OutgoingMessage> prepare_message(const SendRequest& request);

// Everything after the password: prepare, build, submit, then the Sent copy. True when the
// copy was stored; a failed copy is no error (the message has left).
MailResult<bool> send_message(const MailSettings& settings, const Credentials& login, const SendRequest& request);

// APPEND of the bytes to the folder, seen and dated by the server. False on any failure.
bool store_sent_copy(const ServerSettings& server, const Credentials& login, std::string_view folder,
                     std::string message);

}  // namespace norvel::mail
