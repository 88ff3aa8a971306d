// The updater against a loopback manifest and packages signed by key pairs made here with
// minisign(1); and the replacement of the process by the installed program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "facility_app.hpp"
#include "shell/facilities/minisign.hpp"
#include "shell/facilities/updater.hpp"

using testing_support::FacilityApp;
using testing_support::HttpsServer;
using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;
using testing_support::write_file;
using nlohmann::json;
namespace fs = std::filesystem;
namespace up = shell::updater;

namespace {

// -w0 keeps the encoding on one line; run's status is not checked, so a failure gives an empty
// string.
std::string base64_of_file(const fs::path& p) {
  std::string out;
  run({"base64", "-w0", p.string()}, &out);
  return out;
}

// The installed program before an update; a refused install must leave exactly these bytes in
// place.
const std::string kOldProgram = "#!/bin/sh\necho ancienne version\n";
// The long padding makes the package big; the facility test expects at least one progress event
// between Started and Finished.
const std::string kNewProgram = "#!/bin/sh\necho nouvelle version > \"$NORVEL_UPDATE_MARK\"\n" + std::string(200000, '#') + "\n";

// The key pairs, the served folder and the server are made once for the whole suite and kept
// behind static pointers, so every test shares one server.
class UpdaterTest : public ::testing::Test {
 protected:
  // "good" is the key the updater is configured with; "other" signs packages from a key it must
  // refuse. -W makes keys without a password, so signing needs no input.
  static void SetUpTestSuite() {
    keys_ = new TempDir();
    root_ = new TempDir();
    const auto& k = keys_->path();
    for (const char* name : {"good", "other"})
      ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (k / (std::string(name) + ".pub")).string(), "-s",
                     (k / (std::string(name) + ".key")).string()}, nullptr),
                0);
    // The server serves root_ under /files/, which is where publish writes packages and manifests.
    server_ = new HttpsServer(root_->path());
  }
  // The server is deleted first, so it stops before the folder it serves is removed.
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
    delete keys_;
  }
  // Each test stops at once when the shared server failed to start.
  void SetUp() override { ASSERT_TRUE(server_->ok()); }

  // The key is the base64 of the whole .pub file, comment line included.
  static std::string pubkey(const char* name = "good") { return base64_of_file(keys_->path() / (std::string(name) + ".pub")); }

  // Publishes a package and its manifest; answers the manifest's address.
  static std::string publish(const std::string& name, const std::string& version, const std::string& package,
                             const char* key = "good", bool legacy = false,
                             const std::function<void(std::string& sig, std::string& served)>& tamper = {},
                             const std::optional<std::string>& comment = std::nullopt) {
    // Publishing under a name already used replaces that package and manifest, so the tests reuse
    // names such as "check", "pkg" and "signed".
    const fs::path pkg = root_->path() / (name + ".bin");
    write_file(pkg, package);
    std::vector<std::string> sign = {"minisign", "-S", "-s", (keys_->path() / (std::string(key) + ".key")).string(), "-m",
                                     pkg.string(), "-t", comment.value_or("NorvelSuite " + version)};
    // -l makes a legacy signature over the bytes themselves instead of the default prehashed one.
    if (legacy) sign.push_back("-l");
    EXPECT_EQ(run(sign), 0);
    std::string sig = read_file(pkg.string() + ".minisig");
    std::string served = package;
    // The tamper hook sees the signature text and the served bytes after signing, so any change
    // there falls outside what was signed.
    if (tamper) tamper(sig, served);
    write_file(pkg.string() + ".minisig", sig);
    write_file(pkg, served);
    json entry = {{"url", server_->url("updates.example.test", "/files/" + name + ".bin")}};
    // A signature cleared by the tamper hook leaves the manifest entry with no "signature" key.
    if (!sig.empty()) entry["signature"] = base64_of_file(pkg.string() + ".minisig");
    // Only the entry keyed by current_target() is one this updater can pick.
    json manifest = {{"version", version},
                     {"notes", "Corrections et améliorations."},
                     {"pub_date", "2027-01-15T10:00:00Z"},
                     {"platforms", {{up::current_target(), entry}}}};
    write_file(root_->path() / (name + ".json"), manifest.dump());
    return server_->url("updates.example.test", "/files/" + name + ".json");
  }

  // The client trusts the throw-away CA and pins the test hosts and the update host to loopback;
  // with the system proxy off, requests go straight to the test server.
  static shell::http::ClientSettings client_settings() {
    shell::http::ClientSettings s;
    s.ca_pem = server_->ca_pem();
    s.resolve = server_->resolve();
    s.resolve.push_back("updates.example.test:" + std::to_string(server_->port()) + ":127.0.0.1");
    s.use_system_proxy = false;
    return s;
  }

  std::shared_ptr<shell::http::Client> client() { return *shell::http::Client::create(client_settings()); }

  // The running version, 1.6.3, is what every offered version is compared against.
  up::Settings settings(std::string endpoint, const char* key = "good") {
    up::Settings s;
    s.endpoints = {std::move(endpoint)};
    s.pubkey = pubkey(key);
    s.current_version = "1.6.3";
    return s;
  }

  static TempDir* keys_;
  static TempDir* root_;
  static HttpsServer* server_;
};

TempDir* UpdaterTest::keys_ = nullptr;
TempDir* UpdaterTest::root_ = nullptr;
HttpsServer* UpdaterTest::server_ = nullptr;

TEST_F(UpdaterTest, CheckFindsOnlyANewerRelease) {
  struct Case {
    std::string version;
    bool available;
  };
  // Only versions above 1.6.3 count: "2.0.0-beta.1" is newer despite its pre-release tag,
  // "1.6.3-rc.1" is a pre-release of the running version and so older, and "v1.6.10" accepts the
  // leading v and compares 10 above 3 as numbers.
  const Case cases[] = {{"1.7.0", true},  {"1.6.4", true},         {"2.0.0-beta.1", true}, {"v1.6.10", true},
                        {"1.6.3", false}, {"1.6.3-rc.1", false},   {"1.5.9", false},       {"0.9.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Each case republishes the "check" manifest with its own version.
    auto r = up::check(client(), settings(publish("check", c.version, kNewProgram)));
    ASSERT_TRUE(r.ok()) << r.error();
    // ok() means no error; has_value() means an update was found.
    EXPECT_EQ(r->has_value(), c.available);
    if (c.available) {
      EXPECT_EQ((*r)->version, c.version);
      EXPECT_EQ((*r)->notes, "Corrections et améliorations.");
    }
  }
}

TEST_F(UpdaterTest, CheckRefusesWhatItCannotTrust) {
  const std::string port = std::to_string(server_->port());
  // Not JSON at all, so the check fails as unreadable.
  write_file(root_->path() / "garbage.json", "<html>pas un manifeste</html>");
  // Offers a package only for another system: no update, but no error either.
  write_file(root_->path() / "other-system.json",
             json{{"version", "9.0.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://x"}, {"signature", "eA=="}}}}}}.dump());
  write_file(root_->path() / "plain-http.json",
             json{{"version", "9.0.0"},
                  {"platforms", {{up::current_target(), {{"url", "http://updates.example.test/p"}, {"signature", "eA=="}}}}}}
                 .dump());
  struct Case {
    std::string name, endpoint, expected;  // "" : no update, no error
  };
  // The unsigned case clears the signature, so its manifest entry has no signature at all.
  const Case cases[] = {
      {"unsigned", publish("unsigned", "1.7.0", kNewProgram, "good", false, [](std::string& sig, std::string&) { sig.clear(); }),
       "signature"},
      {"garbage", server_->url("updates.example.test", "/files/garbage.json"), "illisible"},
      {"no package for this system", server_->url("updates.example.test", "/files/other-system.json"), ""},
      {"package over http", server_->url("updates.example.test", "/files/plain-http.json"), "https"},
      {"missing manifest", server_->url("updates.example.test", "/files/none.json"), "HTTP 404"},
      {"endpoint over http", "http://updates.example.test:" + port + "/files/check.json", "https"},
      {"nobody listening", "https://updates.example.test:1/latest.json", "network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects either no update without error or an error holding the given words.
    auto r = up::check(client(), settings(c.endpoint));
    if (c.expected.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(c.expected), std::string::npos) << r.error();
    }
  }
}

TEST_F(UpdaterTest, OnlyAPackageSignedByTheKeyIsInstalled) {
  // Flips one bit in the middle of the served package after it was signed.
  auto flip_byte = [](std::string&, std::string& served) { served[served.size() / 2] ^= 0x01; };
  // Keeps the signature lines but replaces the trusted comment, which the global signature covers.
  auto other_comment = [](std::string& sig, std::string&) {
    // Searching with the leading newline skips the "untrusted comment:" line; the +1 steps past
    // that newline.
    auto at = sig.find("\ntrusted comment: ") + 1;  // not the "untrusted comment" line
    sig.replace(at, sig.find('\n', at) - at, "trusted comment: NorvelSuite 9.9.9");
  };
  struct Case {
    std::string name;
    const char* key;
    bool legacy;
    std::function<void(std::string&, std::string&)> tamper;
    std::string expected;  // "" : installed
  };
  // A case's expected text is part of the error; an empty one means the package is installed.
  const Case cases[] = {
      {"prehashed signature", "good", false, {}, ""},
      {"legacy signature", "good", true, {}, ""},
      {"a flipped byte", "good", false, flip_byte, "ne correspond pas au paquet"},
      {"another key", "other", false, {}, "autre clé"},
      {"another trusted comment", "good", false, other_comment, "commentaire de confiance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install_dir;
    const fs::path exe = install_dir.path() / "norvelsuite";
    write_file(exe, kOldProgram);
    ::chmod(exe.c_str(), 0755);

    auto s = settings(publish("pkg", "1.7.0", kNewProgram, c.key, c.legacy, c.tamper));
    // The check does not verify signatures, so tampered packages are still found; the refusal
    // comes from download.
    auto release = up::check(client(), s);
    ASSERT_TRUE(release.ok()) << release.error();
    ASSERT_TRUE(release->has_value());
    std::vector<std::string> events;
    up::Progress progress;
    std::uint64_t received = 0;
    progress.started = [&](std::optional<std::uint64_t> n) { events.push_back("Started " + std::to_string(n.value_or(0))); };
    progress.chunk = [&](std::uint64_t n) { received += n; };
    progress.finished = [&] { events.push_back("Finished"); };
    auto package = up::download(client(), s, **release, progress);
    if (!c.expected.empty()) {
      ASSERT_FALSE(package.ok());
      EXPECT_NE(package.error().find(c.expected), std::string::npos) << package.error();
      EXPECT_NE(package.error().find("signature"), std::string::npos) << "the page tells signature failures by this word";
      // A refused package reports Started with the full length but never Finished.
      EXPECT_EQ(events, std::vector<std::string>{"Started " + std::to_string(kNewProgram.size())});
      // A tampered package handed to install directly is refused just the same.
      std::vector<std::uint8_t> served(kNewProgram.begin(), kNewProgram.end());
      // Only the flipped-byte case changes the bytes; for the others the manifest's signature is
      // already wrong for the untouched bytes.
      if (c.name == "a flipped byte") served[served.size() / 2] ^= 0x01;
      // install verifies on its own, without relying on download having done so.
      EXPECT_FALSE(up::install(s, **release, served, exe).ok());
      EXPECT_EQ(read_file(exe), kOldProgram);
      // The folder still holds only the program: no temporary file is left behind.
      EXPECT_EQ(std::distance(fs::directory_iterator(install_dir.path()), fs::directory_iterator()), 1);
      continue;
    }
    ASSERT_TRUE(package.ok()) << package.error();
    // The chunk sizes add up to the package size.
    EXPECT_EQ(received, kNewProgram.size());
    EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(kNewProgram.size()), "Finished"}));
    auto installed = up::install(s, **release, *package, exe);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_file(exe), kNewProgram);
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // After a good install the folder again holds a single entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir.path()), fs::directory_iterator()), 1);
  }
}

// Only the signature's comment is signed, not the manifest: a package is installed only when the
// comment names the very version offered, and that one is newer than the running program.
TEST_F(UpdaterTest, TheSignedCommentNamesTheVersionInstalled) {
  // The old program's text differs from kOldProgram, so a refused case is checked against this
  // one.
  const std::string old_program = "#!/bin/sh\necho 1.5.0\n";
  // Rewrites the package address in a manifest already published, leaving its signature as it was.
  auto package_at = [](const std::string& name, const std::string& url) {
    const fs::path manifest = root_->path() / (name + ".json");
    json m = json::parse(read_file(manifest));
    m["platforms"][up::current_target()]["url"] = url;
    write_file(manifest, m.dump());
  };
  struct Case {
    std::string name, offered, comment;
    std::function<void(const std::string& name)> route;  // moves the package's address
    std::string expected;                                // "" : installed
  };
  // Download refuses every case whose comment names another version, names no version, or whose
  // package moved off the update host.
  const Case cases[] = {
      {"the version offered", "1.7.0", "NorvelSuite 1.7.0", {}, ""},
      {"the version and more words", "1.7.0", "NorvelSuite 1.7.0 (build 41)", {}, ""},
      {"an old package offered as new", "9.9.9", "NorvelSuite 1.5.0", {}, "signé pour NorvelSuite 1.5.0, pas pour la version 9.9.9"},
      {"the running version offered as new", "1.7.0", "NorvelSuite 1.6.3", {}, "signé pour NorvelSuite 1.6.3"},
      {"no version signed", "1.7.0", "timestamp:1760000000\tfile:norvelsuite", {}, "aucune version signée"},
      {"another program's name", "1.7.0", "Autre 1.7.0", {}, "aucune version signée"},
      {"moved within the update host", "1.7.0", "NorvelSuite 1.7.0",
       [&](const std::string& name) {
         package_at(name, server_->url("updates.example.test", "/redirect?to=/files/" + name + ".bin"));
       },
       ""},
      {"sent to another host", "1.7.0", "NorvelSuite 1.7.0",
       [&](const std::string& name) {
         package_at(name, server_->url("updates.example.test",
                                       "/redirect?to=" + server_->url("x.outside.test", "/files/" + name + ".bin")));
       },
       "Redirection refusée"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install_dir;
    const fs::path exe = install_dir.path() / "norvelsuite";
    write_file(exe, old_program);
    ::chmod(exe.c_str(), 0755);
    auto s = settings(publish("signed", c.offered, kNewProgram, "good", false, {}, c.comment));
    // Routing must come after publish, which rewrites the manifest.
    if (c.route) c.route("signed");
    auto release = up::check(client(), s);
    ASSERT_TRUE(release.ok()) << release.error();
    ASSERT_TRUE(release->has_value());
    auto package = up::download(client(), s, **release, {});
    if (c.expected.empty()) {
      ASSERT_TRUE(package.ok()) << package.error();
      ASSERT_TRUE(up::install(s, **release, *package, exe).ok());
      EXPECT_EQ(read_file(exe), kNewProgram);
      continue;
    }
    ASSERT_FALSE(package.ok());
    EXPECT_NE(package.error().find(c.expected), std::string::npos) << package.error();
    // The routed cases fail on where the package is fetched from, not on its bytes, so install is
    // not tried for them.
    if (!c.route) {
      // The signed bytes handed to install directly are refused just the same.
      const std::vector<std::uint8_t> served(kNewProgram.begin(), kNewProgram.end());
      auto installed = up::install(s, **release, served, exe);
      ASSERT_FALSE(installed.ok());
      EXPECT_NE(installed.error().find(c.expected), std::string::npos) << installed.error();
    }
    EXPECT_TRUE(read_file(exe) == old_program);
  }

  // A release found while an older program ran is refused by one that is already as new.
  auto s = settings(publish("signed", "1.7.0", kNewProgram));
  auto release = up::check(client(), s);
  ASSERT_TRUE(release.ok() && release->has_value());
  s.current_version = "1.7.0";
  auto package = up::download(client(), s, **release, {});
  ASSERT_FALSE(package.ok());
  EXPECT_NE(package.error().find("n’est pas plus récente que la version installée (1.7.0)"), std::string::npos)
      << package.error();
}

TEST_F(UpdaterTest, TheManifestIsFetchedOnlyFromTheUpdateHost) {
  publish("moved", "1.7.0", kNewProgram);
  const std::string path = "/files/moved.json";
  // A redirect to a path on the update host itself is followed.
  auto within = up::check(client(), settings(server_->url("updates.example.test", "/redirect?to=" + path)));
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_TRUE(within->has_value());
  // Both hosts resolve to the same loopback server, so the refusal is about the host name alone.
  for (const std::string& elsewhere : {server_->url("x.outside.test", path), server_->url("a.example.test", path)}) {
    SCOPED_TRACE(elsewhere);
    auto r = up::check(client(), settings(server_->url("updates.example.test", "/redirect?to=" + elsewhere)));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Redirection refusée"), std::string::npos) << r.error();
  }
}

// The same steps through the facility commands, with the app built on the test server's client
// settings.
TEST_F(UpdaterTest, ThePageChecksDownloadsAndInstallsThroughTheFacility) {
  TempDir install_dir;
  const fs::path exe = install_dir.path() / "norvelsuite";
  write_file(exe, kOldProgram);
  testing_support::AppSetup setup;
  setup.http = client_settings();
  setup.update_endpoints = {publish("facility", "1.7.0", kNewProgram)};
  setup.update_pubkey = pubkey();
  setup.executable = exe;
  FacilityApp f(setup);
  ASSERT_TRUE(f.app);
  auto found = f.ok("plugin:updater|check");
  ASSERT_TRUE(found.is_object()) << found;
  EXPECT_EQ(found["version"], "1.7.0");
  EXPECT_EQ(found["currentVersion"], "1.6.3");
  EXPECT_EQ(found["body"], "Corrections et améliorations.");
  // onEvent 7 is the channel id that every download event carries back as "id"; afterwards the app
  // records a relaunch of the new program.
  EXPECT_EQ(f.ok("plugin:updater|download_and_install", {{"rid", found["rid"]}, {"onEvent", 7}}), nullptr);
  EXPECT_EQ(read_file(exe), kNewProgram);
  EXPECT_EQ(f.relaunched, exe);

  std::vector<std::string> kinds;
  std::uint64_t total = 0;
  for (const auto& [name, payload] : f.app->page_events()) {
    if (name != "updater://download") continue;
    EXPECT_EQ(payload["id"], 7);
    kinds.push_back(payload["event"]);
    if (payload["event"] == "Started") {
      EXPECT_EQ(payload["data"]["contentLength"], kNewProgram.size());
    }
    if (payload["event"] == "Progress") total += payload["data"]["chunkLength"].get<std::uint64_t>();
  }
  // At least Started, one Progress and Finished.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "Started");
  EXPECT_EQ(kinds.back(), "Finished");
  EXPECT_EQ(total, kNewProgram.size());

  // Installing what was never downloaded, or a rid of nothing, is refused.
  auto again = f.ok("plugin:updater|check");
  // A fresh rid names a release that was found but never downloaded; 424242 names nothing at all.
  EXPECT_NE(f.error("plugin:updater|install", {{"rid", again["rid"]}}).find("téléchargée"), std::string::npos);
  EXPECT_NE(f.error("plugin:updater|install", {{"rid", 424242}}).find("inconnu"), std::string::npos);
}

// Answers may_replace as seen by `uid` (a forked child drops to it, when run as root, who may
// write anywhere; any other user answers as themselves).
bool may_replace_as(uid_t uid, const fs::path& exe) {
  // The child's exit code is 2 when it could not drop to `uid`, otherwise 0 or 1 for may_replace's
  // answer.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // setgid comes first because, once the user id is no longer root, changing the group would
    // fail.
    if (::geteuid() == 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
    ::_exit(up::may_replace(exe) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only codes 0 and 1 are answers from may_replace.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the child could not become " << uid;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(UpdaterTest, OnlyACopyTheUserMayWriteIsReplaced) {
  // Run as root, the user is nobody and root owns what the table gives root. Run as a user, only
  // root may hand a file to root: the cases of a program root owns are the system's own
  // (/usr/bin), or left to a run as root.
  const bool as_root = ::geteuid() == 0;
  // As root the user is nobody (65534); otherwise it is the running user.
  const uid_t user = as_root ? 65534 : ::geteuid();
  TempDir root;
  ::chmod(root.path().c_str(), 0755);
  struct Case {
    const char* name;
    unsigned dir_mode;
    bool dir_owned_by_user;
    bool exe_owned_by_user;
    bool expected;
  };
  // In a sticky folder, write permission on the folder alone is not enough: only the program's
  // owner may replace it there.
  const Case cases[] = {
      {"a folder of the user's", 0755, true, true, true},
      {"a system folder (root's, 0755)", 0755, false, false, false},
      {"a folder of the user's the user may not write", 0555, true, true, false},
      {"a folder the user may write, program the user's", 0777, false, true, true},
      {"a sticky shared folder, program root's", 01777, false, false, false},
      {"a sticky shared folder, program the user's", 01777, false, true, true},
  };
  int left = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A user cannot hand a file to root, so those cases are counted as left instead of run.
    if (!as_root && !c.exe_owned_by_user) {
      ++left;
      continue;
    }
    const fs::path dir = root.path() / c.name;
    fs::create_directory(dir);
    const fs::path exe = dir / "norvelsuite";
    write_file(exe, kOldProgram);
    ::chmod(exe.c_str(), 0755);
    if (as_root) {
      // The group follows the folder's owner; the program's group is always root's.
      ASSERT_EQ(::chown(dir.c_str(), c.dir_owned_by_user ? user : 0, c.dir_owned_by_user ? user : 0), 0);
      ASSERT_EQ(::chown(exe.c_str(), c.exe_owned_by_user ? user : 0, 0), 0);
    }
    ::chmod(dir.c_str(), c.dir_mode);
    EXPECT_EQ(may_replace_as(user, exe), c.expected);
    ::chmod(dir.c_str(), 0755);  // for the clean-up
  }
  if (!as_root) {
    struct stat bin {};
    // /usr/bin/env, when root owns it, stands for a program root owns and takes one case off the
    // count.
    if (::stat("/usr/bin/env", &bin) == 0 && bin.st_uid == 0) {
      SCOPED_TRACE("the system's own /usr/bin");
      EXPECT_FALSE(may_replace_as(user, "/usr/bin/env"));
      --left;
    }
    std::cout << "as a user: " << left << " case(s) of a program root owns are left to a run as root\n";
  }
}

TEST_F(UpdaterTest, TheFacilitySaysWhetherThisCopyMayBeReplaced) {
  TempDir install_dir;
  const fs::path exe = install_dir.path() / "norvelsuite";
  write_file(exe, kOldProgram);
  testing_support::AppSetup setup;
  // Port 1 on loopback; the answer here comes from the program's place, a TempDir of the running
  // user.
  setup.update_endpoints = {"https://127.0.0.1:1/latest.json"};
  setup.update_pubkey = pubkey();
  setup.executable = exe;
  FacilityApp f(setup);
  ASSERT_TRUE(f.app);
  EXPECT_EQ(f.ok("plugin:updater|installable"), (json{{"installable", true}}));
}

TEST_F(UpdaterTest, TheConfiguredKeyParses) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // The key of the default app setup must parse, and its size is checked exactly.
  auto key = shell::minisign::parse_public_key_config(f.app->context().updater.pubkey);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(f.app->context().updater.pubkey.size(), 152u);
  // Three malformed key configurations, each refused.
  for (const char* bad : {"", "pas du base64", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKeHgK"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::minisign::parse_public_key_config(bad).ok());
  }
  // Malformed signatures: empty, lines with blobs too short, and four arbitrary lines.
  for (const char* bad : {"", "untrusted comment: x\nRUQ=\ntrusted comment: y\nAAAA\n", "a\nb\nc\nd\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::minisign::parse_signature(bad).ok());
  }
}

// The helper runs the exit step, which writes the marker, then replaces itself with the program,
// which reports its arguments, its open descriptors and whether the lock is free.
TEST(ExecInPlace, TheNewProgramReplacesTheProcessAfterTheExitStep) {
  TempDir dir;
  const fs::path program = dir.path() / "new-program";
  const fs::path marker = dir.path() / "exit-step";
  const fs::path report = dir.path() / "report";
  const fs::path lock = dir.path() / "run" / "test.helper.lock";
  // The new run must find the single-instance lock free, or it would hand over to the dying one.
  write_file(program, "#!/bin/sh\necho \"$@\" > '" + report.string() + "'\nls -l /proc/$$/fd/ >> '" + report.string() +
                          "'\nflock -n '" + lock.string() + "' true && echo lock-free >> '" + report.string() + "'\n");
  ::chmod(program.c_str(), 0755);
  const int status = run({NORVEL_HELPER, "exec", program.string(), marker.string()});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(marker), "exit step 0\n");
  const std::string r = read_file(report);
  ASSERT_FALSE(r.empty());
  // The same arguments; none of the old process's files open.
  EXPECT_EQ(r.substr(0, r.find('\n')), "exec " + program.string() + " " + marker.string());
  // No descriptor of the old process may appear under a leak-probe name.
  EXPECT_EQ(r.find("leak-probe"), std::string::npos) << r;
  EXPECT_NE(r.find("lock-free\n"), std::string::npos) << r;
  // The old run's socket is removed before the new program starts.
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "test.helper.sock"));
}

}  // namespace
