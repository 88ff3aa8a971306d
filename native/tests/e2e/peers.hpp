// The end-to-end test build's only input: a JSON file, named on its command line, saying where
// the cloud host and the mail host stand on loopback and which test CA vouches for each.
//
//   {"cloud": {"host": "cloud.norvelcloud.fr", "port": 41234, "ca_file": "/tmp/…/cloud-ca.pem"},
//    "mail":  {"host": "127.0.0.1", "imap_port": 41235, "smtp_port": 41236, "ca_file": "/tmp/…/mail-ca.pem"}}
//
// cloud: the page's https://HOST (default port) is answered by 127.0.0.1:PORT, the certificate
// still checked for HOST against that CA alone. mail: the engine connects to HOST at those ports
// and trusts that CA alone (HOST is also the TLS name, so it is what the test certificate names).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "mail/send.hpp"
#include "shell/facilities/http.hpp"
#include "shell/result.hpp"

namespace norvel::e2e {

struct CloudPeer {
  std::string host;
  std::uint16_t port = 0;
  std::string ca_pem;
};

struct MailPeer {
  std::string host;
  std::uint16_t imap_port = 0;
  std::uint16_t smtp_port = 0;
  std::string ca_pem;
};

struct Peers {
  CloudPeer cloud;
  MailPeer mail;
};

shell::Result<Peers> read_peers(const std::filesystem::path& file);

// The HTTP facility's client: only the cloud CA trusted, the cloud host reached on loopback.
shell::http::ClientSettings http_settings(const Peers& peers);
// The mail commands' server: the mail host and ports, only the mail CA trusted.
std::shared_ptr<const mail::MailSettings> mail_settings(const Peers& peers);

}  // namespace norvel::e2e
