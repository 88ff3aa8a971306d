/*
 * Reads the end-to-end peers file into Peers and turns it into the HTTP client settings and the
 * mail settings. read_peers reads the whole file, parses it without exceptions, then checks the
 * cloud section and then the mail section field by field in a fixed order. The first failing check
 * returns its error through SHELL_TRY, prefixed with the file path and naming the key, such as
 * "cloud.port". Each CA file named inside is read during that pass and kept as PEM text, so
 * building the settings needs no file access.
 */
#include "peers.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace norvel::e2e {

namespace {

using nlohmann::json;

shell::Err bad(const std::filesystem::path& file, const std::string& what) {
  return shell::Err{file.string() + ": " + what};
}

shell::Result<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return shell::Err{file.string() + ": cannot be read"};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host name or an IP literal: what curl's connect-to list and the TLS name can carry.
bool plain_host(const std::string& host) {
  // Only letters, digits, dots and hyphens up to 253 characters: "cloud.norvelcloud.fr:443" fails
  // on the colon, "" fails at once, and IPv6 literals are refused for their colons.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}

shell::Result<std::string> host_of(const std::filesystem::path& file, const json& peer, const char* name) {
  auto it = peer.find("host");
  if (it == peer.end() || !it->is_string() || !plain_host(it->get<std::string>()))
    return bad(file, std::string(name) + ".host: a host name or an IPv4 address expected");
  return it->get<std::string>();
}

shell::Result<std::uint16_t> port_of(const std::filesystem::path& file, const json& peer, const char* name,
                                     const char* key) {
  auto it = peer.find(key);
  // is_number_unsigned is false for -1, for 4.5 and for the string "41234", so each is refused
  // like 0 and 65536.
  if (it == peer.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0 ||
      it->get<std::uint64_t>() > 65535)
    return bad(file, std::string(name) + "." + key + ": a port from 1 to 65535 expected");
  return static_cast<std::uint16_t>(it->get<std::uint64_t>());
}

shell::Result<std::string> ca_of(const std::filesystem::path& file, const json& peer, const char* name) {
  auto it = peer.find("ca_file");
  if (it == peer.end() || !it->is_string()) return bad(file, std::string(name) + ".ca_file: a path expected");
  // The ca_file path is opened as written, so a relative path resolves against the working
  // directory rather than the peers file's folder.
  SHELL_TRY(std::string pem, read_text(it->get<std::string>()));
  // Only the presence of a certificate header is checked; the whole text is kept as it is.
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return bad(file, std::string(name) + ".ca_file: no PEM certificate in " + it->get<std::string>());
  return pem;
}

shell::Result<const json*> section(const std::filesystem::path& file, const json& root, const char* name) {
  auto it = root.find(name);
  if (it == root.end() || !it->is_object()) return bad(file, std::string(name) + ": an object expected");
  // Points into root, so it is only valid while root lives; read_peers keeps root for every check
  // that uses it.
  return &*it;
}

}  // namespace

shell::Result<Peers> read_peers(const std::filesystem::path& file) {
  SHELL_TRY(std::string text, read_text(file));
  // With exceptions off, unparsable text yields a discarded value, reported below as "not a JSON
  // object".
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return bad(file, "not a JSON object");
  Peers peers;
  SHELL_TRY(const json* cloud, section(file, root, "cloud"));
  SHELL_TRY(peers.cloud.host, host_of(file, *cloud, "cloud"));
  SHELL_TRY(peers.cloud.port, port_of(file, *cloud, "cloud", "port"));
  SHELL_TRY(peers.cloud.ca_pem, ca_of(file, *cloud, "cloud"));
  SHELL_TRY(const json* mail, section(file, root, "mail"));
  SHELL_TRY(peers.mail.host, host_of(file, *mail, "mail"));
  SHELL_TRY(peers.mail.imap_port, port_of(file, *mail, "mail", "imap_port"));
  SHELL_TRY(peers.mail.smtp_port, port_of(file, *mail, "mail", "smtp_port"));
  SHELL_TRY(peers.mail.ca_pem, ca_of(file, *mail, "mail"));
  return peers;
}

shell::http::ClientSettings http_settings(const Peers& peers) {
  shell::http::ClientSettings s;
  s.ca_pem = peers.cloud.ca_pem;
  s.connect_to = {peers.cloud.host + ":443:127.0.0.1:" + std::to_string(peers.cloud.port)};
  s.use_system_proxy = false;  // an ambient proxy variable must not reroute loopback traffic
  return s;
}

std::shared_ptr<const mail::MailSettings> mail_settings(const Peers& peers) {
  auto s = std::make_shared<mail::MailSettings>();
  // The same single-root set builds the TLS settings and becomes smtp_roots, so both trust this CA
  // alone.
  const mail::TrustedRoots roots{{peers.mail.ca_pem}};
  s->server.host = peers.mail.host;
  s->server.imap_port = peers.mail.imap_port;
  s->server.smtp_port = peers.mail.smtp_port;
  s->server.tls = mail::TlsSettings::build(roots);
  s->smtp_roots = roots;
  return s;
}

}  // namespace norvel::e2e
