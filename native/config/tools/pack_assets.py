#!/usr/bin/env python3
"""Compresses every file of the built front-end into a C++ table compiled into the program.

Usage: pack_assets.py DIST_DIR CONFIG_DIR OUT_CPP [--strict]
Also checks that index.html carries the configured content security policy (plus the two
development sources) and, with --strict, the bundle's fixed shape.
"""
import base64
import hashlib
import html.parser
import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import generate_context as gc  # noqa: E402


class IndexReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.csp = None
        self.scripts = []   # (src, type)
        self.preloads = []
        self.styles = []
        self.inline_scripts = []
        self._in_script = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "meta" and (a.get("http-equiv") or "").lower() == "content-security-policy":
            self.csp = a.get("content", "")
        elif tag == "script":
            if "src" in a:
                self.scripts.append((a["src"], a.get("type"), "crossorigin" in a))
            else:
                self._in_script = True
        elif tag == "link" and a.get("rel") == "modulepreload":
            self.preloads.append(a.get("href"))
        elif tag == "link" and a.get("rel") == "stylesheet":
            self.styles.append(a.get("href"))

    def handle_endtag(self, tag):
        if tag == "script":
            self._in_script = False

    def handle_data(self, data):
        if self._in_script and data.strip():
            self.inline_scripts.append(data)


def parse_csp(text):
    out = []
    for part in text.split(";"):
        words = part.split()
        if words:
            out.append((words[0], words[1:]))
    return out


def configured_csp(config_dir):
    settings = gc.load(config_dir / "build-settings.json")
    subst = dict(settings)
    subst["defaultServer"] = gc.origin(settings["defaultServer"], "defaultServer")
    subst["apiHost"] = gc.origin(settings["apiHost"], "apiHost")
    app = gc.deep_substitute(gc.load(config_dir / "app.json"), subst, "app.json")
    return [(d[0], d[1]) for d in app["security"]["csp"]], app["security"].get("devConnectSources", [])


PRELOADS = ["services", "demo-auth", "credentials", "Monogram"]
# The bundler's own helper chunk: it may be preloaded too, wherever the bundler puts it.
RUNTIME_CHUNK = "rolldown-runtime"


def chunk_name(path):
    # The hash is eight characters that may themselves hold "-": cut by length, not by "-".
    m = re.match(r"^(.*)-[A-Za-z0-9_-]{8}\.(?:js|css|js\.map)$", Path(path or "").name)
    return m.group(1) if m else Path(path or "").name


def check_index(index_bytes, config_dir, strict, asset_names=()):
    reader = IndexReader()
    reader.feed(index_bytes.decode("utf-8"))
    problems = []
    if reader.csp is None:
        problems.append("index.html has no Content-Security-Policy meta element")
    else:
        expected, dev = configured_csp(config_dir)
        page = parse_csp(reader.csp)
        expected = [(n, list(s) + (dev if n == "connect-src" else [])) for n, s in expected]
        if page != expected:
            problems.append("the policy in index.html differs from native/config/app.json:\n  page:   "
                            + "; ".join(f"{n} {' '.join(s)}" for n, s in page) + "\n  config: "
                            + "; ".join(f"{n} {' '.join(s)}" for n, s in expected))
    if strict:
        names = [n for n in (chunk_name(p) for p in reader.preloads) if n != RUNTIME_CHUNK]
        if names != PRELOADS:
            problems.append(f"index.html preloads {names}, expected {', '.join(PRELOADS)}")
        if len(reader.scripts) != 1 or not Path(reader.scripts[0][0]).name.startswith("index-"):
            problems.append("index.html must load exactly one entry script, assets/index-*.js")
        if len(reader.styles) != 1 or not Path(reader.styles[0] or "").name.startswith("index-"):
            problems.append("index.html must load exactly one style sheet, assets/index-*.css")
        present = {chunk_name(n) for n in asset_names if n.endswith(".js")}
        missing = [n for n in ["index", *PRELOADS] if n not in present]
        if missing:
            problems.append(f"the bundle has no chunk named {', '.join(missing)}")
        named = [p for p in [*reader.preloads, reader.scripts[0][0] if reader.scripts else None] if p]
        absent = [p for p in named if Path(p).name not in set(asset_names)]
        if absent:
            problems.append(f"index.html names files the bundle does not hold: {', '.join(absent)}")
    return problems, reader


def compress(path):
    return subprocess.run(["brotli", "-c", "-q", "11", "-w", "22", str(path)], check=True,
                          stdout=subprocess.PIPE).stdout


def csp_hash(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    strict = "--strict" in sys.argv
    if len(args) != 3:
        print("usage: pack_assets.py DIST_DIR CONFIG_DIR OUT_CPP [--strict]", file=sys.stderr)
        return 2
    dist, config_dir, out = Path(args[0]), Path(args[1]), Path(args[2])
    if not (dist / "index.html").is_file():
        print(f"asset table: {dist}/index.html is missing; build the page first (npm run build)", file=sys.stderr)
        return 1
    files = sorted(p for p in dist.rglob("*") if p.is_file())
    records = []
    script_hashes = []
    page_hashes = {}
    for p in files:
        key = "/" + p.relative_to(dist).as_posix()
        data = p.read_bytes()
        records.append((key, compress(p)))
        if key.endswith(".js"):
            script_hashes.append(csp_hash(data))
        if key.endswith(".html"):
            assets = [q.name for q in files if q.parent == dist / "assets"]
            problems, reader = check_index(data, config_dir, strict, assets) if key == "/index.html" else ([], None)
            if problems:
                for msg in problems:
                    print(f"asset table: {msg}", file=sys.stderr)
                return 1
            inline = [csp_hash(s.encode()) for s in (reader.inline_scripts if reader else [])]
            page_hashes[key] = inline

    slots_n = max(8, 1 << (len(records) * 2 - 1).bit_length())
    slots = [-1] * slots_n
    for i, (key, _) in enumerate(records):
        h = 1469598103934665603
        for b in key.encode():
            h ^= b
            h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
        j = h % slots_n
        while slots[j] != -1:
            j = (j + 1) % slots_n
        slots[j] = i

    L = ["// Generated from dist/ by pack_assets.py. Do not edit.",
         '#include "norvel/context.hpp"', "#include <array>", "namespace norvel {", "namespace {"]
    for i, (key, data) in enumerate(records):
        body = ",".join(str(b) for b in data)
        L.append(f"const std::uint8_t kData{i}[] = {{{body}}};")
    L.append(f"const std::array<shell::AssetRecord, {len(records)}> kRecords{{{{")
    for i, (key, data) in enumerate(records):
        L.append(f"  {{{gc.cstr(key)}, std::span<const std::uint8_t>(kData{i}, {len(data)})}},")
    L.append("}};")
    L.append(f"const std::array<std::int32_t, {slots_n}> kSlots{{{','.join(map(str, slots))}}};")
    L.append(f"const std::array<std::string_view, {max(1, len(script_hashes))}> kScriptHashes{{"
             + ",".join(gc.cstr(h) for h in script_hashes) + "};")
    for i, (key, hashes) in enumerate(page_hashes.items()):
        L.append(f"const std::array<std::string_view, {max(1, len(hashes))}> kPage{i}{{"
                 + ",".join(gc.cstr(h) for h in hashes) + "};")
    L.append(f"const std::array<shell::PageHashes, {len(page_hashes)}> kPages{{{{")
    for i, (key, hashes) in enumerate(page_hashes.items()):
        L.append(f"  {{{gc.cstr(key)}, std::span<const std::string_view>(kPage{i}.data(), {len(hashes)})}},")
    L.append("}};")
    L.append("}  // namespace")
    L.append("shell::AssetTable embedded_assets() {")
    L.append(f"  return shell::AssetTable(kRecords, kSlots, std::span<const std::string_view>(kScriptHashes.data(), "
             f"{len(script_hashes)}), kPages);")
    L.append("}")
    L.append("}  // namespace norvel")
    text = "\n".join(L) + "\n"
    if not out.exists() or out.read_text() != text:
        out.write_text(text)
    total = sum(p.stat().st_size for p in files)
    packed = sum(len(d) for _, d in records)
    print(f"asset table: {len(records)} files, {total} bytes stored in {packed}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except gc.ConfigError as e:
        print(f"configuration error: {e}", file=sys.stderr)
        sys.exit(1)
