#!/usr/bin/env python3
"""Generates the application context and the build-settings constants from native/config.

Usage: generate_context.py CONFIG_DIR OUT_DIR
Any fault in a configuration file stops the build with the file and the key named.
"""
import json
import re
import sys
from pathlib import Path


class ConfigError(Exception):
    pass


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=no_duplicates(path))
    except json.JSONDecodeError as e:
        raise ConfigError(f"{path}: invalid JSON at line {e.lineno}, column {e.colno}: {e.msg}")
    except OSError as e:
        raise ConfigError(f"{path}: cannot be read: {e.strerror}")


def no_duplicates(path):
    def hook(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                raise ConfigError(f"{path}: key `{k}` appears twice")
            seen[k] = v
        return seen
    return hook


def need(obj, key, kind, where):
    if key not in obj:
        raise ConfigError(f"{where}: missing key `{key}`")
    value = obj[key]
    if kind is float and isinstance(value, int) and not isinstance(value, bool):
        value = float(value)
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise ConfigError(f"{where}: key `{key}` must be {kind.__name__}")
    return value


def substitute(text, settings, where):
    def repl(m):
        node = settings
        for part in m.group(1).split("."):
            if not isinstance(node, dict) or part not in node:
                raise ConfigError(f"{where}: unknown setting `{m.group(1)}`")
            node = node[part]
        return str(node)
    return re.sub(r"\$\{([A-Za-z0-9_.]+)\}", repl, text)


def deep_substitute(value, settings, where):
    if isinstance(value, str):
        return substitute(value, settings, where)
    if isinstance(value, list):
        return [deep_substitute(v, settings, where) for v in value]
    if isinstance(value, dict):
        return {k: deep_substitute(v, settings, f"{where}.{k}") for k, v in value.items()}
    return value


def cstr(s):
    out = ['"']
    for b in s.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append(f'\\{b:03o}')
    out.append('"')
    return "".join(out)


def origin(url, where):
    m = re.fullmatch(r"(https)://([a-z0-9.-]+)(:[0-9]+)?/?", url)
    if not m:
        raise ConfigError(f"{where}: `{url}` is not an https origin")
    return f"{m.group(1)}://{m.group(2)}{m.group(3) or ''}"


def resolve_capability(cap, manifests, settings, cap_path, perm_path):
    """Expands the capability's permissions into (facility, command, scope) grants."""
    scopes = []
    raw = []

    def expand(group, perm, where, scope_index):
        manifest = manifests.get(group)
        if manifest is None:
            raise ConfigError(f"{where}: unknown facility `{group}`")
        if perm == "default":
            for entry in manifest["default"]:
                if ":" in entry:
                    g, p = entry.split(":", 1)
                    expand(g, p, f"{perm_path}: {group}.default", scope_index)
                elif entry in manifest.get("scopes", {}):
                    scopes.append(manifest["scopes"][entry])
                else:
                    raw.append((group, entry, scope_index))
            return
        if perm in manifest.get("scopes", {}):
            scope = manifest["scopes"][perm]
            scopes.append(scope)
            return
        m = re.fullmatch(r"allow-([a-z0-9-]+)", perm)
        if not m:
            raise ConfigError(f"{where}: unknown permission `{group}:{perm}`")
        command = m.group(1).replace("-", "_")
        if command not in manifest["commands"]:
            raise ConfigError(f"{where}: permission `{group}:{perm}` names the unknown command `{command}`")
        raw.append((group, command, scope_index))

    for i, p in enumerate(need(cap, "permissions", list, str(cap_path))):
        where = f"{cap_path}: permissions[{i}]"
        scope_index = None
        if isinstance(p, dict):
            ident = need(p, "identifier", str, where)
            scope = {"allow": p.get("allow", []), "deny": p.get("deny", [])}
            scopes.append(scope)
            scope_index = len(scopes) - 1
        elif isinstance(p, str):
            ident = p
        else:
            raise ConfigError(f"{where}: a permission must be a text or an object")
        if ident.startswith("core:") and ident.count(":") == 2:
            _, group, perm = ident.split(":")
        elif ident.startswith("core:"):
            group, perm = "core", ident.split(":", 1)[1]
        elif ":" in ident:
            group, perm = ident.split(":", 1)
        else:
            raise ConfigError(f"{where}: `{ident}` names no facility")
        expand(group, perm, where, scope_index)

    # A scope permission without its own command binds to the facility's scoped command.
    opener_scope = None
    for idx, s in enumerate(scopes):
        if s is manifests.get("opener", {}).get("scopes", {}).get("allow-default-urls"):
            opener_scope = idx
    distinct = {}
    for group, command, scope_index in raw:
        if group == "opener" and command == "open_url" and scope_index is None:
            scope_index = opener_scope
        key = (group, command)
        if key not in distinct or distinct[key] is None:
            distinct[key] = scope_index
    return raw, distinct, scopes


def main():
    if len(sys.argv) != 3:
        print("usage: generate_context.py CONFIG_DIR OUT_DIR", file=sys.stderr)
        return 2
    cfg = Path(sys.argv[1])
    out = Path(sys.argv[2])
    settings_path = cfg / "build-settings.json"
    app_path = cfg / "app.json"
    cap_path = cfg / "capabilities" / "main.json"
    perm_path = cfg / "permissions.json"
    settings = load(settings_path)
    for key in ("cloudDomain", "suiteDomain", "mailDomain", "defaultServer", "apiHost"):
        need(settings, key, str, str(settings_path))
    mail = need(settings, "mail", dict, str(settings_path))
    need(mail, "host", str, f"{settings_path}: mail")
    for k in ("imapPort", "smtpPort"):
        need(mail, k, int, f"{settings_path}: mail")
    update = need(settings, "update", dict, str(settings_path))
    endpoint = need(update, "endpoint", str, f"{settings_path}: update")
    pubkey = need(update, "pubkey", str, f"{settings_path}: update")
    # A build that does not update itself leaves both empty; one without the other is a mistake.
    if bool(endpoint.strip()) != bool(pubkey.strip()):
        raise ConfigError(f"{settings_path}: update: the endpoint and the public key go together; "
                          "leave both empty for a build that does not update itself")
    settings_for_subst = dict(settings)
    settings_for_subst["defaultServer"] = origin(settings["defaultServer"], f"{settings_path}: defaultServer")
    settings_for_subst["apiHost"] = origin(settings["apiHost"], f"{settings_path}: apiHost")

    app = deep_substitute(load(app_path), settings_for_subst, str(app_path))
    cap = deep_substitute(load(cap_path), settings_for_subst, str(cap_path))
    perms = load(perm_path)
    manifests = {}
    for group, m in perms.items():
        where = f"{perm_path}: {group}"
        manifests[group] = {
            "commands": need(m, "commands", list, where),
            "default": need(m, "default", list, where),
            "scopes": m.get("scopes", {}),
        }
        for d in manifests[group]["default"]:
            if ":" not in d and d not in manifests[group]["commands"] and d not in manifests[group]["scopes"]:
                raise ConfigError(f"{where}.default: unknown command `{d}`")

    raw, distinct, scopes = resolve_capability(cap, manifests, settings_for_subst, cap_path, perm_path)

    version = need(app, "version", str, str(app_path))
    if not re.fullmatch(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)", version):
        raise ConfigError(f"{app_path}: key `version` is not a semantic version")
    major, minor, patch = (int(x) for x in version.split("."))

    L = []
    w = L.append
    w("// Generated from native/config by generate_context.py. Do not edit.")
    w('#include "norvel/context.hpp"')
    w('#include "norvel/default_icon.hpp"')
    w("namespace norvel {")
    w("shell::AppContext build_app_context(shell::AssetTable assets) {")
    w("  shell::AppContext c;")
    for field, key in (("product_name", "productName"), ("version_text", "version"), ("identifier", "identifier"),
                       ("description", "description"), ("package_name", "packageName")):
        w(f"  c.{field} = {cstr(need(app, key, str, str(app_path)))};")
    w(f"  c.version = shell::SemVer{{{major}, {minor}, {patch}}};")
    build = need(app, "build", dict, str(app_path))
    w(f"  c.dev_url = {cstr(need(build, 'devUrl', str, f'{app_path}: build'))};")
    w(f"  c.frontend_dist = {cstr(need(build, 'frontendDist', str, f'{app_path}: build'))};")
    for i, win in enumerate(need(app, "windows", list, str(app_path))):
        where = f"{app_path}: windows[{i}]"
        w("  {")
        w("    shell::WindowConfig win;")
        for field, key in (("label", "label"), ("url", "url"), ("title", "title")):
            w(f"    win.{field} = {cstr(need(win, key, str, where))};")
        w(f"    win.width = {need(win, 'width', float, where)};")
        w(f"    win.height = {need(win, 'height', float, where)};")
        for field, key in (("min_width", "minWidth"), ("min_height", "minHeight")):
            if key in win:
                w(f"    win.{field} = {need(win, key, float, where)};")
        for field, key in (("center", "center"), ("visible", "visible"), ("decorations", "decorations")):
            if key in win:
                w(f"    win.{field} = {'true' if need(win, key, bool, where) else 'false'};")
        known = {"label", "url", "title", "width", "height", "minWidth", "minHeight", "center", "visible", "decorations"}
        for k in win:
            if k not in known:
                raise ConfigError(f"{where}: unknown key `{k}`")
        w("    c.windows.push_back(std::move(win));")
        w("  }")
    security = need(app, "security", dict, str(app_path))
    for i, d in enumerate(need(security, "csp", list, f"{app_path}: security")):
        if not (isinstance(d, list) and len(d) == 2 and isinstance(d[0], str) and isinstance(d[1], list)):
            raise ConfigError(f"{app_path}: security.csp[{i}] must be [name, [sources]]")
        w(f"  c.csp.push_back({{{cstr(d[0])}, {{{', '.join(cstr(s) for s in d[1])}}}}});")
    for icon in need(need(app, "bundle", dict, str(app_path)), "icons", list, f"{app_path}: bundle"):
        w(f"  c.installer_icons.push_back({cstr(icon)});")
    upd = need(need(app, "plugins", dict, str(app_path)), "updater", dict, f"{app_path}: plugins")
    for e in need(upd, "endpoints", list, f"{app_path}: plugins.updater"):
        if not e.strip():
            continue  # a build without an update endpoint
        if not e.startswith("https://"):
            raise ConfigError(f"{app_path}: plugins.updater.endpoints: `{e}` must be https")
        w(f"  c.updater.endpoints.push_back({cstr(e)});")
    w(f"  c.updater.pubkey = {cstr(need(upd, 'pubkey', str, f'{app_path}: plugins.updater'))};")
    w(f"  c.updater.install_mode = {cstr(upd.get('windows', {}).get('installMode', 'passive'))};")
    w("  c.assets = assets;")
    w("  c.icon_width = kDefaultIconWidth;")
    w("  c.icon_height = kDefaultIconHeight;")
    w("  c.icon_rgba = default_icon_rgba();")
    for group, m in manifests.items():
        w("  {")
        w("    shell::PermissionManifest m;")
        w(f"    m.group = {cstr(group)};")
        for cmd in m["commands"]:
            dash = cmd.replace("_", "-")
            w(f"    m.permissions.push_back({{{cstr('allow-' + dash)}, {{{cstr(cmd)}}}, {{}}}});")
            w(f"    m.permissions.push_back({{{cstr('deny-' + dash)}, {{}}, {{{cstr(cmd)}}}}});")
        for d in m["default"]:
            ident = d if (":" in d or d in m["scopes"]) else "allow-" + d.replace("_", "-")
            w(f"    m.default_set.push_back({cstr(ident)});")
        w("    c.manifests.push_back(std::move(m));")
        w("  }")
    w(f"  c.capability.identifier = {cstr(need(cap, 'identifier', str, str(cap_path)))};")
    for win in need(cap, "windows", list, str(cap_path)):
        w(f"  c.capability.windows.push_back({cstr(win)});")
    w(f"  c.capability.local = {'true' if cap.get('local', True) else 'false'};")
    # Each scoped command carries its own copy of its scope (five HTTP commands, the opener).
    for (group, command), s in sorted(distinct.items()):
        scope = "std::nullopt"
        if s is not None:
            allow = ", ".join(cstr(a["url"]) for a in scopes[s].get("allow", []))
            deny = ", ".join(cstr(d["url"]) for d in scopes[s].get("deny", []))
            w(f"  c.capability.scopes.push_back({{{{{allow}}}, {{{deny}}}}});")
            scope = "std::size_t{c.capability.scopes.size() - 1}"
        w(f"  c.capability.grants.push_back({{{cstr(group)}, {cstr(command)}, {scope}}});")
    w("  return c;")
    w("}")
    w(f"std::size_t capability_grant_count() {{ return {len(raw)}; }}")
    w("}  // namespace norvel")

    (out / "norvel").mkdir(parents=True, exist_ok=True)
    write_if_changed(out / "norvel_context_data.cpp", "\n".join(L) + "\n")

    S = []
    s = S.append
    s("// Generated from native/config/build-settings.json and app.json. Do not edit.")
    s("#pragma once")
    s("#include <array>")
    s("#include <cstdint>")
    s("#include <string_view>")
    s("namespace norvel::settings {")
    s("// The application identifier, as the shell's context holds it (AppContext::identifier).")
    s(f"inline constexpr std::string_view kIdentifier = {cstr(need(app, 'identifier', str, str(app_path)))};")
    s(f"inline constexpr std::array<std::string_view, 3> kAllowedDomains{{{cstr(settings['cloudDomain'])}, "
      f"{cstr(settings['suiteDomain'])}, {cstr(settings['mailDomain'])}}};")
    s(f"inline constexpr std::string_view kDefaultServer = {cstr(settings['defaultServer'])};")
    s(f"inline constexpr std::string_view kApiHost = {cstr(settings['apiHost'])};")
    s(f"inline constexpr std::string_view kMailHost = {cstr(mail['host'])};")
    s(f"inline constexpr std::uint16_t kImapPort = {mail['imapPort']};")
    s(f"inline constexpr std::uint16_t kSmtpPort = {mail['smtpPort']};")
    s(f"inline constexpr std::string_view kUpdateEndpoint = {cstr(update['endpoint'])};")
    s(f"inline constexpr std::string_view kUpdatePubkey = {cstr(update['pubkey'])};")
    s("}  // namespace norvel::settings")
    write_if_changed(out / "norvel" / "build_settings.hpp", "\n".join(S) + "\n")
    return 0


def write_if_changed(path, text):
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ConfigError as e:
        print(f"configuration error: {e}", file=sys.stderr)
        sys.exit(1)
