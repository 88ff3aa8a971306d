// The capability check and the URL scopes. Scopes are matched on the parsed URL (scheme and
// host at a label boundary), never on the URL's text, so "a.example.fr@evil.tld" or
// "evil.tld/?x=.example.fr" cannot pass for an allowed host.
#include <algorithm>
#include <cctype>
#include <optional>

#include "shell/app_context.hpp"

namespace shell {

// Linear search that returns the first window with an equal label, or nullptr when none has it.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

// Directives are joined by "; " and each source follows its name after a space: {default-src:
// 'self'}, {img-src: a, b} gives "default-src 'self'; img-src a b"; an empty list gives "".
std::string csp_text(const std::vector<CspDirective>& csp) {
  std::string out;
  for (const auto& d : csp) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

namespace {

// Backtracks to the last star on a mismatch, letting it swallow one more character: "a*c" on "abc"
// sets the star at 1, fails 'c' against 'b', retries with t = 2 and matches. The comparison is
// case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text) {
  // '*' matches any run of characters; enough for window labels.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "main*" matches "main".
  return p == pattern.size();
}

// Each byte goes through unsigned char because std::tolower on a negative char is undefined.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct ParsedUrl {
  std::string scheme;  // lower case
  bool hierarchical = false;
  std::string host;  // lower case; empty for "mailto:" and the like
};

// Labels hold only alphanumerics and '-', so bracketed IPv6 literals and percent-escapes fail
// here.
bool valid_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char prev = '.';
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '.') {
      if (prev == '.') return false;  // empty label
    } else if (!(std::isalnum(u) || c == '-')) {
      return false;  // no percent-escapes, no IDN tricks, no brackets
    }
    prev = c;
  }
  return true;
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ParsedUrl u;
  for (char c : url.substr(0, colon)) {
    const auto uc = static_cast<unsigned char>(c);
    if (!(std::isalnum(uc) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  // The scheme's characters are checked above; this adds that the first must be a letter.
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  u.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;  // no spaces or controls anywhere
  // Without "//" the URL is kept with an empty host, and only a bare scheme pattern can match it.
  if (rest.substr(0, 2) != "//") return u;
  u.hierarchical = true;
  rest.remove_prefix(2);
  // The authority ends at '/', '?', '#' or a backslash; userinfo is dropped up to the last '@',
  // and a port after the last ':' must have at most 5 digits and be at most 65535 (it may be
  // empty).
  const auto end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
    const std::string_view port = authority.substr(pc + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5 ||
        (!port.empty() && std::stoul(std::string(port)) > 65535))
      return std::nullopt;
    host = authority.substr(0, pc);
  }
  u.host = lower(host);
  if (!valid_host(u.host)) return std::nullopt;
  return u;
}

bool pattern_matches(std::string_view pattern, const ParsedUrl& url) {
  const auto colon = pattern.find(':');
  if (colon == std::string_view::npos) return false;
  if (lower(pattern.substr(0, colon)) != url.scheme) return false;
  std::string_view rest = pattern.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return rest == "*" || rest == "**";
  if (!url.hierarchical) return false;
  rest.remove_prefix(2);
  std::string_view host_pattern = rest.substr(0, rest.find('/'));
  if (host_pattern == "*" || host_pattern == "**") return true;
  // The suffix keeps its dot and the host must be longer than it: "a.example.fr" matches
  // "*.example.fr", but "example.fr" and "xexample.fr" do not.
  if (host_pattern.substr(0, 2) == "*.") {
    const std::string suffix = lower(host_pattern.substr(1));  // ".example.fr"
    return url.host.size() > suffix.size() &&
           url.host.compare(url.host.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  return url.host == lower(host_pattern);
}

}  // namespace

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  // Any matching deny pattern wins over every allow; an unparseable URL or an empty allow list is
  // out of scope.
  for (const auto& d : scope.deny)
    if (pattern_matches(d, *parsed)) return false;
  return std::any_of(scope.allow.begin(), scope.allow.end(),
                     [&](const std::string& a) { return pattern_matches(a, *parsed); });
}

const Grant* find_grant(const Capability& cap, std::string_view facility, std::string_view command,
                        std::string_view window_label, bool from_local_page) {
  // A local-only capability never applies to a remote page; the window label must also match one
  // of its globs before the first grant for the facility and command is returned.
  if (cap.local && !from_local_page) return nullptr;
  if (std::none_of(cap.windows.begin(), cap.windows.end(),
                   [&](const std::string& w) { return glob_match(w, window_label); }))
    return nullptr;
  for (const auto& g : cap.grants)
    if (g.facility == facility && g.command == command) return &g;
  return nullptr;
}

}  // namespace shell
