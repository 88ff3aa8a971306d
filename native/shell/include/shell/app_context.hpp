// What the shell needs before it can create the application, fixed at build time. The program
// generates a value of this type from its configuration files; the shell only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct WindowConfig {
  std::string label;             // "main"
  std::string url;               // page inside the asset table
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false, visible = true, decorations = true, create = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, focusable = true, drag_drop_enabled = true, shadow = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false, incognito = false;
  bool zoom_hotkeys_enabled = false, use_https_scheme = false, javascript_disabled = false;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// One permission of a facility's manifest: "allow-set-focus" grants `set_focus`.
struct Permission {
  std::string id;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionManifest {
  std::string group;  // "core", "window", "http"...
  std::vector<Permission> permissions;
  std::vector<std::string> default_set;  // permission ids (for "core": other groups' "x:default")
};

struct UrlScope {
  std::vector<std::string> allow;  // patterns: "https://*.example.fr", "mailto:*", "http://**"
  std::vector<std::string> deny;
};

// The resolved grants of the one capability: "facility|command" pairs, with the scope bound to
// a command when it has one.
struct Grant {
  std::string facility;  // "window", "http"... ("core" groups keep their own name)
  std::string command;
  std::optional<std::size_t> scope;  // index into Capability::scopes
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // exact labels or globs
  bool local = true;                 // the local page only
  std::vector<Grant> grants;         // distinct, sorted by facility then command
  std::vector<UrlScope> scopes;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the two-line minisign public-key file
  std::string install_mode;
};

struct AppContext {
  // identity
  std::string product_name, version_text, identifier, description, package_name;
  SemVer version;
  // configuration
  std::vector<WindowConfig> windows;
  std::vector<CspDirective> csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> installer_icons;
  UpdaterConfig updater;
  // embedded front-end
  AssetTable assets;
  // default window icon: 32 x 32 RGBA
  std::uint32_t icon_width = 0, icon_height = 0;
  std::span<const std::uint8_t> icon_rgba;
  // access control
  std::vector<PermissionManifest> manifests;
  Capability capability;

  const WindowConfig* window(std::string_view label) const;
};

// "default-src 'self'; img-src ..." in the directives' order.
std::string csp_text(const std::vector<CspDirective>& csp);

// The capability check: the command must be granted, the window label must match and the
// call must come from the local page. Answers the grant (to reach its scope) or none.
const Grant* find_grant(const Capability& cap, std::string_view facility, std::string_view command,
                        std::string_view window_label, bool from_local_page);

// URL scopes match on the parsed URL (scheme, host at a label boundary), never on its text.
bool url_in_scope(const UrlScope& scope, std::string_view url);

}  // namespace shell
