// The test build's peers file: what it turns into, and the files it refuses before anything starts.
#include "peers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../platform/temp_folder.hpp"
#include "mail/tls.hpp"

namespace {

using nlohmann::json;
using norvel::e2e::read_peers;

// A real certificate, so the mail TLS settings can be built from it.
const std::string& pem() {
  // The first built-in root, read once; at(0) throws if the built-in set is empty.
  static const std::string text = norvel::mail::builtin_roots().pem.at(0);
  return text;
}

json valid(const norvel::testing::TempFolder& dir) {
  // Both sections name the same CA file, rewritten on each call.
  const std::string ca = dir.write("ca.pem", pem());
  return {{"cloud", {{"host", "cloud.norvelcloud.fr"}, {"port", 41234}, {"ca_file", ca}}},
          {"mail", {{"host", "127.0.0.1"}, {"imap_port", 41235}, {"smtp_port", 41236}, {"ca_file", ca}}}};
}

TEST(E2ePeers, AValidFileNamesTheLoopbackStandIns) {
  norvel::testing::TempFolder dir;
  // write returns the path of the file it wrote, which read_peers then reads back.
  auto peers = read_peers(dir.write("peers.json", valid(dir).dump()));
  ASSERT_TRUE(peers.ok()) << peers.error();

  const auto http = norvel::e2e::http_settings(*peers);
  EXPECT_EQ(http.connect_to, std::vector<std::string>{"cloud.norvelcloud.fr:443:127.0.0.1:41234"});
  EXPECT_EQ(http.ca_pem, pem());
  // The CA travels as text in ca_pem, so no CA file path is set.
  EXPECT_TRUE(http.ca_file.empty());
  EXPECT_FALSE(http.use_system_proxy);

  const auto mail = norvel::e2e::mail_settings(*peers);
  EXPECT_EQ(mail->server.host, "127.0.0.1");
  EXPECT_EQ(mail->server.imap_port, 41235);
  EXPECT_EQ(mail->server.smtp_port, 41236);
  ASSERT_EQ(mail->smtp_roots.pem.size(), 1u);
  EXPECT_EQ(mail->smtp_roots.pem[0], pem());
  ASSERT_NE(mail->server.tls, nullptr);
  // The TLS settings must build from that one PEM and hold exactly one root.
  EXPECT_TRUE(mail->server.tls->ok()) << mail->server.tls->error();
  EXPECT_EQ(mail->server.tls->root_count(), 1u);
}

TEST(E2ePeers, RefusedFilesNameWhatIsWrong) {
  norvel::testing::TempFolder dir;
  const std::string text_file = dir.write("not-a-ca.pem", "no certificate here\n");
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* expected;
  };
  // Each case spoils one field of an otherwise valid file, so the expected text comes from the one
  // check that fails; "missing CA" expects read_text's "cannot be read".
  const Case cases[] = {
      {"no cloud", [](json& j) { j.erase("cloud"); }, "cloud: an object expected"},
      {"mail not an object", [](json& j) { j["mail"] = 3; }, "mail: an object expected"},
      {"host with a port", [](json& j) { j["cloud"]["host"] = "cloud.norvelcloud.fr:443"; }, "cloud.host"},
      {"empty host", [](json& j) { j["mail"]["host"] = ""; }, "mail.host"},
      {"port zero", [](json& j) { j["cloud"]["port"] = 0; }, "cloud.port"},
      {"port too large", [](json& j) { j["mail"]["imap_port"] = 65536; }, "mail.imap_port"},
      {"negative port", [](json& j) { j["mail"]["smtp_port"] = -1; }, "mail.smtp_port"},
      {"port as text", [](json& j) { j["cloud"]["port"] = "41234"; }, "cloud.port"},
      {"missing CA", [](json& j) { j["cloud"]["ca_file"] = "/nonexistent/ca.pem"; }, "cannot be read"},
      {"CA without a certificate", [&](json& j) { j["mail"]["ca_file"] = text_file; }, "no PEM certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json j = valid(dir);
    c.change(j);
    // The same peers.json is overwritten in each case.
    auto peers = read_peers(dir.write("peers.json", j.dump()));
    ASSERT_FALSE(peers.ok());
    EXPECT_NE(peers.error().find(c.expected), std::string::npos) << peers.error();
  }
  // Truncated JSON fails to parse and is reported as not being a JSON object.
  auto garbage = read_peers(dir.write("peers.json", "{\"cloud\": "));
  ASSERT_FALSE(garbage.ok());
  EXPECT_NE(garbage.error().find("not a JSON object"), std::string::npos);
  // A missing peers file fails in read_text, before any parsing.
  EXPECT_FALSE(read_peers(dir / "absent.json").ok());
}

}  // namespace
