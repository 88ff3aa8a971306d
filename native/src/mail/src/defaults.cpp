/*
 * Builds the compiled-in server settings: host and the IMAP and SMTP ports from the build-time
 * constants, TLS settings from mail_tls_settings.
 */
#include "mail/defaults.hpp"

#include "norvel/build_settings.hpp"

namespace norvel::mail {

ServerSettings default_server_settings() {
  ServerSettings s;
  s.host = std::string(settings::kMailHost);
  s.imap_port = settings::kImapPort;
  s.smtp_port = settings::kSmtpPort;
  s.tls = mail_tls_settings();
  return s;
}

}  // namespace norvel::mail
