/*
 * Checks for, downloads and installs a signed update of the program. check tries the configured
 * endpoints in order, and the first one that answers decides. It parses that JSON manifest for the
 * running target and keeps the release only if its version is newer than the current one. download
 * streams the package over https with size caps, verifies the signature against the configured
 * public key, and requires the signed comment to name the announced, newer version. install
 * repeats that verification, writes a temporary file, verifies the bytes read back from disk, and
 * only then commits them over the executable.
 */
#include "shell/facilities/updater.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "shell/facilities/store.hpp"
#include "support.hpp"

namespace shell::updater {

namespace {

using Json = nlohmann::json;

// The manifest body may not exceed 1 MiB (1 << 20 bytes).
constexpr std::size_t kMaxManifest = std::size_t{1} << 20;
// The package may not exceed 512 MiB, whether announced by Content-Length or counted while
// reading.
constexpr std::size_t kMaxPackage = std::size_t{512} << 20;
// Each body read asks for at most 256 KiB.
constexpr std::size_t kChunk = std::size_t{256} << 10;

bool https_only(std::string_view url) { return url.starts_with("https://"); }

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers after "-"
};

bool parse_number(std::string_view s, std::uint64_t& out) {
  // An empty string and a leading zero ("01") are refused, but "0" alone is accepted. from_chars
  // also refuses a sign and values above 2^64-1, and requiring `p` to reach the end refuses
  // trailing text such as "1a".
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::optional<Version> parse_version(std::string_view s) {
  // A leading v or V is dropped and build metadata after '+' is cut, so "v1.2.3+build.7" parses as
  // 1.2.3.
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  std::string_view core = s;
  // Only the first '-' starts the pre-release; later dashes stay inside identifiers, so
  // "1.2.3-rc-1" has the single identifier "rc-1".
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    std::string_view pre = s.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    while (true) {
      auto dot = pre.find('.');
      auto id = pre.substr(0, dot);
      // An empty identifier, as in "1.0.0-rc..1" or "1.0.0-rc.", rejects the whole version.
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  // The loop fills major, minor and patch in turn through these pointers.
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    if (!parse_number(core.substr(0, dot), *parts[i])) return std::nullopt;
    // After the third number the core becomes empty.
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A version with no pre-release ranks above one that has it: "1.0.0" against "1.0.0-rc.1" gives
  // 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);  // a release outranks
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    std::uint64_t x, y;
    // Identifiers that both parse as numbers compare numerically, so "rc.10" is above "rc.9". An
    // identifier with a leading zero, such as "01", does not parse and is compared as text.
    const bool nx = parse_number(a[i], x), ny = parse_number(b[i], y);
    if (nx && ny) {
      if (x != y) return x < y ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers rank lower
    } else if (a[i] != b[i]) {
      // Two non-numeric identifiers compare by std::string ordering, which is byte order: "Beta"
      // sorts before "alpha".
      return a[i] < b[i] ? -1 : 1;
    }
  }
  // When every shared identifier is equal, the longer list ranks higher: "1.0.0-alpha" <
  // "1.0.0-alpha.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// "https://host:port" in lower case, the default port written out; empty when not https.
std::string https_origin(std::string_view url) {
  if (!https_only(url)) return {};
  std::string_view rest = url.substr(std::string_view("https://").size());
  // Everything from the first '/', '?' or '#' is cut off, leaving only the host and optional port.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // An empty host, or one with user information ('@'), gives an empty origin, and same_host then
  // accepts no redirect.
  if (rest.empty() || rest.find('@') != std::string_view::npos) return {};
  std::string origin(rest);
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto colon = origin.rfind(':');
  if (colon == std::string::npos || origin.back() == ']') origin += ":443";
  return "https://" + origin;
}

Result<std::shared_ptr<http::Transfer>> get(const std::shared_ptr<http::Client>& client, const Settings& settings,
                                            const std::string& url) {
  if (!https_only(url)) return Err{"L’adresse de mise à jour doit être en https : " + url};
  http::Request r;
  r.url = url;
  // Without a timeout in the settings, a request gets 30000 ms.
  r.timeout = settings.timeout.value_or(std::chrono::milliseconds(30000));
  // A redirect stays on the host the request was sent to: the update server may move a file
  // within itself, never hand the program over to another host.
  const std::string origin = https_origin(url);
  // The origin is captured by value. If the request's own URL yields an empty origin, every
  // redirect is refused.
  auto same_host = [origin](std::string_view next) { return !origin.empty() && https_origin(next) == origin; };
  return http::Transfer::prepare(client, std::move(r), same_host);
}

// The version the signed comment names: "NorvelSuite <version>", alone or followed by a space.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kPrefix = "NorvelSuite ";
  if (!comment.starts_with(kPrefix)) return std::nullopt;
  comment.remove_prefix(kPrefix.size());
  // After the prefix, the version runs to the first space or to the end: a comment of the prefix
  // followed by "1.4.0 stable" gives "1.4.0".
  std::string_view version = comment.substr(0, comment.find(' '));
  // A version that does not parse is treated like a missing prefix: no signed version.
  if (!parse_version(version)) return std::nullopt;
  return std::string(version);
}

// The manifest's version is not signed: only the comment is, so the package must be the one it
// names, and that one newer than the running program (an old package offered as new is refused).
Result<void> check_signed_version(std::string_view comment, const Release& release, const Settings& settings) {
  auto version = signed_version(comment);
  if (!version)
    return Err{"Le paquet de mise à jour ne porte aucune version signée (« NorvelSuite » suivi de sa version) : "
               "il est refusé."};
  // The comparison is of exact text, so "v1.2.0" signed against a manifest "1.2.0" is refused even
  // though both parse the same.
  if (*version != release.version)
    return Err{"Le paquet de mise à jour est signé pour NorvelSuite " + *version + ", pas pour la version " +
               release.version + " annoncée : il est refusé."};
  auto order = compare_versions(*version, settings.current_version);
  // An equal version (0), an older one (-1) and a current version that does not parse (nullopt)
  // are all refused.
  if (!order || *order <= 0)
    return Err{"Le paquet de mise à jour est signé pour NorvelSuite " + *version +
               ", qui n’est pas plus récente que la version installée (" + settings.current_version +
               ") : il est refusé."};
  return {};
}

std::optional<std::string> header_value(const http::ResponseHead& head, std::string_view name) {
  // Names match ASCII case-insensitively and the first matching header wins, so "Content-Length"
  // matches "content-length".
  for (const auto& h : head.headers)
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return h.value;
  return std::nullopt;
}

Result<std::string> fetch_manifest(const std::shared_ptr<http::Client>& client, const Settings& settings,
                                   const std::string& endpoint, bool& no_content) {
  SHELL_TRY(auto t, get(client, settings, endpoint));
  auto head = t->send();
  if (!head) return Err{network_error_text(head.error())};
  // 204 means there is nothing to offer. It is signalled through `no_content` with an empty body,
  // and check then stops without trying later endpoints.
  if (head->status == 204) {
    no_content = true;
    return std::string();
  }
  if (head->status != 200)
    return Err{"Le serveur de mise à jour a répondu par une erreur HTTP " + std::to_string(head->status) + "."};
  std::string body;
  // An empty chunk marks the end of the body. The size check comes before the append, so the body
  // stays within kMaxManifest.
  for (;;) {
    auto chunk = t->read_body(kChunk);
    if (!chunk) return Err{network_error_text(chunk.error())};
    if (chunk->empty()) return body;
    if (body.size() + chunk->size() > kMaxManifest) return Err{"Le manifeste de mise à jour est trop grand."};
    body.append(chunk->begin(), chunk->end());
  }
}

Result<std::string> read_all(const std::filesystem::path& p) {
  // The file is opened in binary mode, so the read-back bytes are exactly those written, with no
  // newline translation.
  std::ifstream in(p, std::ios::binary);
  if (!in) return Err{"Le fichier " + p.string() + " n’a pas pu être relu."};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string current_target() {
  utsname u{};
  // On an x86_64 machine this gives "linux-x86_64"; if uname fails it gives "linux-unknown".
  // parse_manifest uses the result as the key into the manifest's "platforms" object.
  std::string arch = uname(&u) == 0 ? u.machine : "unknown";
  return "linux-" + arch;
}

bool may_replace(const std::filesystem::path& executable) {
  // An executable given as a bare file name has an empty parent, so the current directory is
  // checked.
  const std::filesystem::path folder = executable.parent_path().empty() ? "." : executable.parent_path();
  // access() answers for the real user and sees a read-only mount (EROFS).
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return false;
  // In a sticky folder (/tmp, some shared prefixes) only the file's owner may rename over it.
  if ((dir.st_mode & S_ISVTX) != 0) {
    struct stat file {};
    // If the executable cannot be stat'ed, this test does not refuse; only a file owned by another
    // user does.
    if (::stat(executable.c_str(), &file) == 0 && file.st_uid != ::geteuid()) return false;
  }
  return true;
}

std::string network_error_text(std::string_view cause) {
  return "Le serveur de mise à jour est injoignable (network error: " + std::string(cause) + ")";
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  // The result is -1, 0 or 1, or nullopt when either side fails to parse. "1.2.10" against "1.2.9"
  // gives 1, because the parts compare as numbers.
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  if (x->major != y->major) return x->major < y->major ? -1 : 1;
  if (x->minor != y->minor) return x->minor < y->minor ? -1 : 1;
  if (x->patch != y->patch) return x->patch < y->patch ? -1 : 1;
  return compare_pre(x->pre, y->pre);
}

Result<std::optional<Release>> parse_manifest(std::string_view json, std::string_view target) {
  const Err bad{"Le manifeste de mise à jour est illisible."};
  // Parsing without exceptions: malformed JSON comes back as a discarded value, which is answered
  // with the generic unreadable-manifest error.
  Json m = Json::parse(json, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return bad;
  // A missing or non-string member reads as an empty string. A missing "version" then fails
  // parse_version, and a missing "url" fails https_only.
  auto text = [&](const Json& o, const char* key) -> std::string {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Release r;
  // The whole manifest is kept so the page can be given it as rawJson.
  r.raw = m;
  r.version = text(m, "version");
  if (!parse_version(r.version)) return bad;
  r.notes = text(m, "notes");
  r.pub_date = text(m, "pub_date");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return bad;
  auto entry = platforms->find(std::string(target));
  // A manifest with no entry for this target is not an error: it means no update for this machine.
  if (entry == platforms->end()) return std::optional<Release>{};
  if (!entry->is_object()) return bad;
  r.url = text(*entry, "url");
  if (!https_only(r.url)) return Err{"L’adresse du paquet de mise à jour doit être en https."};
  const std::string sig64 = text(*entry, "signature");
  if (sig64.empty()) return Err{"Le paquet de mise à jour n’a pas de signature : il est refusé."};
  auto sig = base64_decode(sig64);
  if (!sig) return Err{"La signature de la mise à jour est illisible."};
  r.signature.assign(sig->begin(), sig->end());
  // The signature is parsed here only so that a malformed one is refused at check time. The parsed
  // form is discarded, and download and install parse it again from r.signature.
  SHELL_TRY(minisign::Signature parsed, minisign::parse_signature(r.signature));
  (void)parsed;
  return std::optional<Release>(std::move(r));
}

Result<std::optional<Release>> check(const std::shared_ptr<http::Client>& client, const Settings& settings) {
  if (settings.endpoints.empty()) return Err{"Aucune adresse de mise à jour n’est configurée."};
  std::optional<std::string> last_error;
  // An endpoint that fails (network error, HTTP error, oversized manifest) is skipped for the next
  // one. The first that answers ends the loop, even when its manifest is refused, because
  // SHELL_TRY returns that error at once.
  for (const auto& endpoint : settings.endpoints) {
    bool no_content = false;
    auto body = fetch_manifest(client, settings, endpoint, no_content);
    if (!body) {
      last_error = body.error();
      continue;
    }
    if (no_content) return std::optional<Release>{};
    SHELL_TRY(auto release, parse_manifest(*body, settings.target));
    if (!release) return std::optional<Release>{};
    auto order = compare_versions(release->version, settings.current_version);
    if (!order) return Err{"La version du programme n’est pas une version valide : " + settings.current_version};
    if (*order <= 0) return std::optional<Release>{};
    return release;
  }
  // Reaching here means every endpoint failed; the list is not empty, so each pass through the
  // loop set last_error.
  return Err{*last_error};
}

Result<std::vector<std::uint8_t>> download(const std::shared_ptr<http::Client>& client, const Settings& settings,
                                           const Release& release, const Progress& progress) {
  // The key and the signature are parsed before any network traffic, so a bad configuration fails
  // without downloading anything.
  SHELL_TRY(auto key, minisign::parse_public_key_config(settings.pubkey));
  SHELL_TRY(auto sig, minisign::parse_signature(release.signature));
  SHELL_TRY(auto t, get(client, settings, release.url));
  auto head = t->send();
  if (!head) return Err{network_error_text(head.error())};
  if (head->status != 200)
    return Err{"Le paquet de mise à jour n’a pas pu être téléchargé (erreur HTTP " + std::to_string(head->status) + ")."};
  std::optional<std::uint64_t> length;
  if (auto v = header_value(*head, "content-length")) {
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    // Content-Length is used only when its whole value is decimal digits. Otherwise the length is
    // unknown, and started() receives nullopt.
    if (ec == std::errc() && p == v->data() + v->size()) length = n;
  }
  // An announced length over the cap is refused before any body is read. The loop still counts the
  // actual bytes, since the header may understate them.
  if (length && *length > kMaxPackage) return Err{"Le paquet de mise à jour est trop grand."};
  if (progress.started) progress.started(length);
  std::vector<std::uint8_t> bytes;
  if (length) bytes.reserve(*length);
  for (;;) {
    auto chunk = t->read_body(kChunk);
    if (!chunk) return Err{network_error_text(chunk.error())};
    if (chunk->empty()) break;
    if (bytes.size() + chunk->size() > kMaxPackage) return Err{"Le paquet de mise à jour est trop grand."};
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
    if (progress.chunk) progress.chunk(chunk->size());
  }
  // The signature covers the complete byte buffer, and its trusted comment is returned for the
  // version check. progress.finished fires only after both checks pass, so a refused package ends
  // without "Finished".
  SHELL_TRY(std::string comment, minisign::verify(key, sig, bytes));
  SHELL_TRY_VOID(check_signed_version(comment, release, settings));
  if (progress.finished) progress.finished();
  return bytes;
}

Result<void> install(const Settings& settings, const Release& release, std::span<const std::uint8_t> package,
                     const std::filesystem::path& executable) {
  // Placed first, so a copy the user may not replace fails before any verification or write.
  if (!may_replace(executable)) return Err{std::string(kManagedCopyText)};
  SHELL_TRY(auto key, minisign::parse_public_key_config(settings.pubkey));
  SHELL_TRY(auto sig, minisign::parse_signature(release.signature));
  // The package comes from the caller's memory, so it is verified again here rather than trusting
  // an earlier download.
  SHELL_TRY(std::string comment, minisign::verify(key, sig, package));
  SHELL_TRY_VOID(check_signed_version(comment, release, settings));
  const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  // Mode 0755 makes the written file executable once it replaces the program.
  auto temp = store::write_temp(executable, bytes, 0755);
  if (!temp) return Err{"La mise à jour n’a pas pu être installée : " + temp.error()};
  // What is renamed into place is what was checked, read back from the disk.
  auto written = read_all(*temp);
  // A failed read-back is folded into the same Result type, so both failures take the cleanup path
  // below.
  auto rewritten = written ? minisign::verify(key, sig,
                                              std::span(reinterpret_cast<const std::uint8_t*>(written->data()), written->size()))
                           : Result<std::string>(Err{written.error()});
  if (!rewritten) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so the original error is the
    // one returned.
    std::filesystem::remove(*temp, ec);
    return Err{"La mise à jour n’a pas pu être installée : " + rewritten.error()};
  }
  auto committed = store::commit_temp(*temp, executable);
  if (!committed) return Err{"La mise à jour n’a pas pu être installée : " + committed.error()};
  return {};
}

}  // namespace shell::updater
