/*
 * Checks the application context built from the build settings: identity, main window, the content
 * security policy text, the updater, and the capability's grants and scopes. One context, built
 * over an empty asset table, is shared by every test through a function-local static. The
 * capability tests pin the grant count per facility, look grants up by facility, command, window
 * label and local origin, and read each grant's scope by index.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "norvel/build_settings.hpp"
#include "norvel/context.hpp"

namespace {

const shell::AppContext& ctx() {
  // Built once on the first call; later calls return the same object.
  static const shell::AppContext c = norvel::build_app_context(shell::AssetTable{});
  return c;
}

TEST(AppContext, IdentityAndWindow) {
  const auto& c = ctx();
  EXPECT_EQ(c.product_name, "NorvelSuite");
  EXPECT_EQ(c.version_text, "1.6.3");
  EXPECT_EQ(c.version.major, 1u);
  EXPECT_EQ(c.version.minor, 6u);
  EXPECT_EQ(c.version.patch, 3u);
  EXPECT_EQ(c.identifier, "fr.norvelsuite.desktop");
  EXPECT_EQ(c.description, "NorvelSuite \u2014 espace de travail num\u00e9rique souverain");
  EXPECT_EQ(c.package_name, "norvelsuite");
  // The window is looked up by label, and nullptr means the label is unknown.
  const shell::WindowConfig* w = c.window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->url, "index.html");
  EXPECT_EQ(w->title, "NorvelSuite");
  EXPECT_EQ(w->width, 1360);
  EXPECT_EQ(w->height, 860);
  EXPECT_EQ(w->min_width, 940);
  EXPECT_EQ(w->min_height, 620);
  EXPECT_FALSE(w->max_width.has_value());
  EXPECT_TRUE(w->center);
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->decorations);
  EXPECT_TRUE(w->resizable);
  EXPECT_FALSE(w->zoom_hotkeys_enabled);
  EXPECT_FALSE(w->incognito);
  EXPECT_EQ(c.dev_url, "http://127.0.0.1:5183/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.installer_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"}));
  EXPECT_EQ(c.icon_width, 32u);
  EXPECT_EQ(c.icon_height, 32u);
  // 32 × 32 pixels × 4 RGBA bytes = 4096.
  EXPECT_EQ(c.icon_rgba.size(), 4096u);
}

TEST(AppContext, PolicyInDirectiveOrder) {
  // Directives are joined with "; " in the order the context holds them.
  EXPECT_EQ(shell::csp_text(ctx().csp),
            "default-src 'self'; img-src 'self' data: blob: asset: http://asset.localhost https:; "
            "media-src 'self' blob: asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; connect-src 'self' ipc: norvel-ipc://localhost https://cloud.norvelcloud.fr "
            "https://api.norvelsuite.fr; frame-src 'none'; object-src 'none'");
}

TEST(AppContext, Updater) {
  const auto& u = ctx().updater;
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_EQ(u.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_TRUE(u.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(u.pubkey.size(), 152u);
  EXPECT_EQ(u.pubkey, norvel::settings::kUpdatePubkey);
  EXPECT_EQ(u.install_mode, "passive");
}

TEST(Capability, GrantsAndScopes) {
  const auto& cap = ctx().capability;
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(cap.local);
  EXPECT_EQ(cap.grants.size(), 157u);
  // The capability holds 157 grants while capability_grant_count reports 164; both numbers are
  // pinned.
  EXPECT_EQ(norvel::capability_grant_count(), 164u);
  EXPECT_EQ(cap.scopes.size(), 6u);
  std::set<std::pair<std::string, std::string>> distinct;
  std::map<std::string, int> per_facility;
  for (const auto& g : cap.grants) {
    distinct.insert({g.facility, g.command});
    ++per_facility[g.facility];
  }
  // Equal sizes mean no facility and command pair is granted twice.
  EXPECT_EQ(distinct.size(), cap.grants.size());
  // These counts add up to the 157 grants: 27 + 56 + 74.
  const std::map<std::string, int> expected{
      {"app", 8},        {"autostart", 3}, {"dialog", 2},  {"event", 4},   {"http", 5},  {"image", 5},
      {"menu", 22},      {"notification", 16}, {"opener", 1}, {"os", 7},   {"path", 8},  {"process", 2},
      {"resources", 1},  {"store", 14},    {"tray", 12},   {"updater", 5}, {"webview", 4}, {"window", 38}};
  EXPECT_EQ(per_facility, expected);

  // The HTTP scope names the three domains of the build settings, in their order.
  const shell::Grant* fetch = shell::find_grant(cap, "http", "fetch_send", "main", true);
  ASSERT_NE(fetch, nullptr);
  ASSERT_TRUE(fetch->scope.has_value());
  // The grant's scope is an index into cap.scopes.
  const auto& http = cap.scopes[*fetch->scope];
  ASSERT_EQ(http.allow.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(http.allow[i], "https://*." + std::string(norvel::settings::kAllowedDomains[i]));
  EXPECT_EQ(http.deny, std::vector<std::string>{"http://**"});
  const shell::Grant* open = shell::find_grant(cap, "opener", "open_url", "main", true);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->scope.has_value());
  EXPECT_EQ(cap.scopes[*open->scope].allow, (std::vector<std::string>{"https://*", "http://*", "mailto:*", "tel:*"}));
}

TEST(Capability, CheckRefusesWhatIsNotGranted) {
  const auto& cap = ctx().capability;
  struct Row {
    const char* facility;
    const char* command;
    const char* window;
    bool local;
    bool granted;
  };
  // The last three rows show that the same command is refused from another window, from a
  // non-local origin, and from a label that only starts with "main".
  const Row rows[] = {
      {"dialog", "save", "main", true, true},
      {"dialog", "message", "main", true, true},
      {"dialog", "open", "main", true, false},
      {"window", "start_dragging", "main", true, true},
      {"window", "minimize", "main", true, true},
      {"window", "toggle_maximize", "main", true, true},
      {"window", "hide", "main", true, true},
      {"window", "close", "main", true, true},
      {"window", "set_size", "main", true, false},
      {"window", "set_position", "main", true, false},
      {"global-shortcut", "register", "main", true, false},
      {"window-state", "save_window_state", "main", true, false},
      {"opener", "open_path", "main", true, false},
      {"http", "fetch", "other", true, false},
      {"http", "fetch", "main", false, false},
      {"http", "fetch", "mainx", true, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(shell::find_grant(cap, r.facility, r.command, r.window, r.local) != nullptr, r.granted)
        << r.facility << "|" << r.command << " from " << r.window << (r.local ? "" : " (remote)");
}

}  // namespace
