/*
 * Tests url_in_scope against allow and deny pattern lists. The rows show that the host is parsed
 * from the URL, not matched as text, and that "*." demands at least one whole label before the
 * domain.
 */
#include <gtest/gtest.h>

#include "shell/app_context.hpp"

namespace {

TEST(UrlScope, HttpScopeMatchesParsedHostAtLabelBoundary) {
  const shell::UrlScope http{{"https://*.norvelcloud.fr", "https://*.norvelsuite.fr", "https://*.norvelmail.fr"},
                             {"http://**"}};
  struct Row {
    const char* url;
    bool allowed;
  };
  // Scheme and host match in any case, and ports are accepted. Userinfo, query, fragment,
  // backslash, a trailing dot, empty labels, percent-encoded dots, out-of-range ports, a missing
  // "//", other schemes, spaces and empty input are all refused.
  const Row rows[] = {
      {"https://cloud.norvelcloud.fr/remote.php/dav/files/a", true},
      {"https://a.b.norvelsuite.fr/", true},
      {"https://CLOUD.NorvelCloud.FR/x", true},
      {"https://cloud.norvelcloud.fr:8443/x", true},
      {"https://mail.norvelmail.fr", true},
      {"HTTPS://cloud.norvelcloud.fr/", true},
      {"http://cloud.norvelcloud.fr/", false},
      {"https://norvelcloud.fr/", false},
      {"https://example.org/", false},
      {"https://x.evilnorvelcloud.fr/", false},
      {"https://a.norvelcloud.fr@evil.tld/", false},
      {"https://evil.tld/?x=.norvelcloud.fr", false},
      {"https://evil.tld#.norvelcloud.fr", false},
      {"https://evil.tld\\.norvelcloud.fr/", false},
      {"https://cloud.norvelcloud.fr./", false},
      {"https://cloud.norvelcloud.fr.evil.tld/", false},
      {"https://.norvelcloud.fr/", false},
      {"https://a..norvelcloud.fr/", false},
      {"https://x%2enorvelcloud.fr/", false},
      {"https://cloud.norvelcloud.fr:99999/", false},
      {"https:cloud.norvelcloud.fr", false},
      {"ftp://cloud.norvelcloud.fr/", false},
      {"https://cloud.norvel cloud.fr/", false},
      {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(shell::url_in_scope(http, r.url), r.allowed) << r.url;
}

TEST(UrlScope, OpenerScope) {
  // The opener scope has an empty deny list.
  const shell::UrlScope opener{{"https://*", "http://*", "mailto:*", "tel:*"}, {}};
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"https://example.org/page", true}, {"http://example.org", true},    {"mailto:a@example.org", true},
      {"tel:+33123456789", true},         {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
      {"norvel://localhost/", false},     {"smb://host/share", false},     {"https://", false},
  };
  for (const auto& r : rows) EXPECT_EQ(shell::url_in_scope(opener, r.url), r.allowed) << r.url;
}

}  // namespace
