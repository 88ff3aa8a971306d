#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "support.hpp"
#include "synchro/names.hpp"
#include "synchro/scanner.hpp"

namespace {

using namespace synchro;
using synchro_test::set_mtime_ms;
using synchro_test::TempDir;
using synchro_test::write_text;
namespace fs = std::filesystem;

struct Scan {
  std::vector<AEnvoyer> items;
  std::vector<std::string> ecartes;
};

Scan scan(const fs::path& root, const Envoyes& envoyes = {}, std::vector<std::string> ecartes = {}) {
  Scan s;
  s.ecartes = std::move(ecartes);
  scan_folder(root.string(), root.string(), "Racine", envoyes, 0, s.items, s.ecartes);
  return s;
}

std::set<std::string> relatifs(const Scan& s) {
  std::set<std::string> out;
  for (const auto& a : s.items) out.insert(a.relatif);
  return out;
}

TEST(Scanner, SkippedNames) {
  struct Case {
    const char* name;
    bool skipped;
  };
  const Case cases[] = {
      {".git", true},           {".hidden.txt", true},   {"~$rapport.docx", true},
      {"Thumbs.db", true},      {"THUMBS.DB", true},     {"DESKTOP.INI", true},
      {".DS_Store", true},      {"$RECYCLE.BIN", true},  {"Node_Modules", true},
      {"System Volume Information", true},               {"a.tmp", true},
      {"A.TMP", true},          {"x.crdownload", true},  {"video.PART", true},
      {".part", true},          {"notes.txt", false},    {"tmp", false},
      {"x.partition", false},   {"node_modules2", false}, {"thumbs.db.txt", false},
      {"crdownload", false},    {"Ète.TMP", true},       {"été.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_skipped_name(c.name), c.skipped) << c.name;
}

TEST(Scanner, SkipsNamesInTheTree) {
  TempDir dir;
  for (const char* f : {"garder.txt", "Thumbs.db", "DESKTOP.INI", "~$doc.docx", ".cache", "film.PART",
                        "dl.crdownload", "Node_Modules/lib.js", ".git/config", "brouillon.tmp/dedans.txt",
                        "Sous/aussi.txt"})
    write_text(dir / f, "x");
  EXPECT_EQ(relatifs(scan(dir.path())), (std::set<std::string>{"garder.txt", "Sous/aussi.txt"}));
}

TEST(Scanner, LinksAreNeverFollowedAndOnlyRegularFilesListed) {
  TempDir dir, outside;
  write_text(dir / "vrai.txt", "x");
  write_text(dir / "Sous/dedans.txt", "x");
  write_text(outside / "dehors.txt", "x");
  fs::create_symlink(dir / "vrai.txt", dir / "lien-fichier");
  fs::create_directory_symlink(dir / "Sous", dir / "lien-dossier");
  fs::create_directory_symlink(outside.path(), dir / "lien-dehors");
  fs::create_directory_symlink(dir.path(), dir / "Sous/boucle");
  fs::create_symlink(dir / "absent", dir / "lien-mort");
  ASSERT_EQ(::mkfifo((dir / "tube").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "prise").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A name that is not UTF-8 could never be named again as text.
  write_text(dir / "latin1-\xE9t\xE9.txt", "x");

  const Scan s = scan(dir.path());
  ::close(sock);
  EXPECT_EQ(relatifs(s), (std::set<std::string>{"vrai.txt", "Sous/dedans.txt"}));
}

TEST(Scanner, DepthLimit) {
  TempDir dir;
  fs::path p = dir.path();
  for (int level = 1; level <= 25; ++level) {
    p /= "n" + std::to_string(level);
    write_text(p / ("f" + std::to_string(level) + ".txt"), "x");
  }
  const Scan s = scan(dir.path());
  std::set<std::string> names;
  for (const auto& a : s.items) names.insert(fs::path(a.chemin).filename().string());
  EXPECT_TRUE(names.count("f24.txt"));   // in the folder at level 24
  EXPECT_FALSE(names.count("f25.txt"));  // the folder at level 25 is not read
  EXPECT_EQ(names.size(), 24U);
}

TEST(Scanner, BatchStopsAtThirtyAndRelativePaths) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) write_text(dir / ("f" + std::to_string(i)), "x");
  write_text(dir / "Factures/2026/janvier.pdf", "pdf");
  const Scan s = scan(dir.path());
  ASSERT_EQ(s.items.size(), 30U);
  for (const auto& a : s.items) {
    EXPECT_EQ(a.chemin, dir.str() + "/" + a.relatif);
    EXPECT_EQ(a.dossier, "Racine");
  }

  Envoyes sent;
  for (const auto& a : s.items) sent[a.chemin] = {a.taille, a.modifie};
  const Scan rest = scan(dir.path(), sent);
  EXPECT_EQ(rest.items.size(), 11U);
  EXPECT_TRUE(relatifs(s).count("Factures/2026/janvier.pdf") + relatifs(rest).count("Factures/2026/janvier.pdf"));
  for (const auto& a : rest.items) EXPECT_FALSE(sent.count(a.chemin)) << a.chemin;
}

TEST(Scanner, FingerprintComparison) {
  TempDir dir;
  write_text(dir / "a.txt", "abc");
  set_mtime_ms(dir / "a.txt", 1'700'000'000'123);
  write_text(dir / "ancien.txt", "x");
  set_mtime_ms(dir / "ancien.txt", -5'000);

  const Scan first = scan(dir.path());
  ASSERT_EQ(first.items.size(), 2U);
  Envoyes sent;
  for (const auto& a : first.items) sent[a.chemin] = {a.taille, a.modifie};
  const std::string a = dir.str() + "/a.txt";
  EXPECT_EQ(sent[a], (Empreinte{3, 1'700'000'000'123}));
  EXPECT_EQ(sent[dir.str() + "/ancien.txt"].modifie, 0U);  // before 1970
  EXPECT_TRUE(scan(dir.path(), sent).items.empty());

  // Same size and time with other content: not seen.
  write_text(dir / "a.txt", "xyz");
  set_mtime_ms(dir / "a.txt", 1'700'000'000'123);
  EXPECT_TRUE(scan(dir.path(), sent).items.empty());
  // A changed time, then a changed size, are sent again.
  set_mtime_ms(dir / "a.txt", 1'700'000'000'124);
  EXPECT_EQ(relatifs(scan(dir.path(), sent)), (std::set<std::string>{"a.txt"}));
  write_text(dir / "a.txt", "abcd");
  set_mtime_ms(dir / "a.txt", 1'700'000'000'123);
  EXPECT_EQ(relatifs(scan(dir.path(), sent)), (std::set<std::string>{"a.txt"}));
  // A renamed file is a new path.
  fs::rename(dir / "ancien.txt", dir / "nouveau.txt");
  EXPECT_EQ(relatifs(scan(dir.path(), sent)), (std::set<std::string>{"a.txt", "nouveau.txt"}));
}

TEST(Scanner, SizeLimitAndSetAsideOnce) {
  TempDir dir;
  auto sparse = [&](const char* name, std::uint64_t size) {
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  if (!sparse("juste.bin", kLargestFile) || !sparse("trop.bin", kLargestFile + 1))
    GTEST_SKIP() << "this file system has no sparse files of 8 GiB";
  Scan s = scan(dir.path());
  EXPECT_EQ(relatifs(s), (std::set<std::string>{"juste.bin"}));
  ASSERT_EQ(s.ecartes, (std::vector<std::string>{dir.str() + "/trop.bin"}));
  const Scan again = scan(dir.path(), {}, s.ecartes);
  EXPECT_EQ(again.ecartes.size(), 1U);
  // Shrunk below the limit, it goes like any other file and leaves the list.
  ASSERT_EQ(::truncate((dir / "trop.bin").c_str(), 10), 0);
  const Scan shrunk = scan(dir.path(), {}, again.ecartes);
  EXPECT_EQ(relatifs(shrunk), (std::set<std::string>{"juste.bin", "trop.bin"}));
  EXPECT_TRUE(shrunk.ecartes.empty());
}

TEST(Scanner, SetAsideEntriesAndTheirPaths) {
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      {"a:b", true}, {"a*b", true}, {"a?b", true}, {"a\\b", true}, {"a|b", true}, {"a<b", true},
      {"a>b", true}, {"a\"b", true}, {"a/b — c", false}, {"été (1).txt", false}, {"#[]{}%&$!", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_refused_character(c.name), c.refused) << c.name;
  const std::string sep(kReasonSeparator);
  EXPECT_EQ(set_aside_path("/a/b:c" + sep + std::string(kRefusedNameReason)), "/a/b:c");
  EXPECT_EQ(set_aside_path("/a/\uFFFD" + sep + std::string(kNotUtf8Reason)), "/a/\uFFFD");
  EXPECT_EQ(set_aside_path("/a/film.mkv"), "/a/film.mkv");
  EXPECT_EQ(set_aside_path("/a/b" + sep + "autre raison"), "/a/b" + sep + "autre raison");
}

// The cloud's own rule, as its client words it: the name as sent (trimmed the way JavaScript
// trims), its bytes, its characters, its reserved forms.
TEST(Scanner, NamesTheCloudRefuses) {
  const std::string chars = "Ce nom contient le caractère « ";
  const std::string chars_end = " », que les fichiers partagés ne peuvent pas porter.";
  struct Case {
    std::string name;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"rapport.txt", std::nullopt},
      {std::string(250, 'a'), std::nullopt},
      {std::string(251, 'a'), "Ce nom est trop long pour le serveur : raccourcissez-le."},
      {std::string(250, 'a') + "  ", std::nullopt},                 // the blanks are not sent
      {std::string(249, 'a') + "é", "Ce nom est trop long pour le serveur : raccourcissez-le."},  // 251 bytes
      {"   ", "Ce nom n’est pas utilisable."},
      {" 　", "Ce nom n’est pas utilisable."},
      {" .. ", "Ce nom n’est pas utilisable."},
      {"﻿note.txt", std::nullopt},                            // trimmed as sent
      {"note.txt	", std::nullopt},
      {"son.txt", "Ce nom contient un caractère invisible que le serveur refuse."},
      {"a	b", "Ce nom contient un caractère invisible que le serveur refuse."},
      {"xy", std::nullopt},                                 // not a control the cloud refuses
      {"10:30 <b>", chars + ":" + chars_end},                       // the first in the cloud's order
      {"a|b\\c", chars + "\\" + chars_end},
      {"dir?", chars + "?" + chars_end},
      {" .HTACCESS", "Le serveur réserve le nom « .htaccess » à son propre usage."},
      {"film.FilePart", "Le serveur réserve la fin « .filepart » aux fichiers en cours d’envoi : renommez ce fichier."},
      {"x.part ", "Le serveur réserve la fin « .part » aux fichiers en cours d’envoi : renommez ce fichier."},
      {"apart", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reason = refused_name_reason(c.name);
    EXPECT_EQ(reason ? std::optional<std::string>(*reason) : std::nullopt, c.reason) << c.name;
    if (reason) {
      EXPECT_TRUE(is_refused_name_sentence(*reason)) << *reason;
    }
  }
}

TEST(Scanner, NamesThatReachOneCloudName) {
  EXPECT_EQ(stored_name_key("café.txt"), "café.txt");
  EXPECT_EQ(stored_name_key(" espace.txt "), "espace.txt");
  EXPECT_EQ(stored_name_key("Photo.JPG"), "Photo.JPG");  // letter case stays: the cloud keeps it
  EXPECT_FALSE(may_fold("plain-name.txt"));
  EXPECT_TRUE(may_fold("plain.txt "));
  EXPECT_TRUE(may_fold("été"));
}

TEST(Scanner, UnreadableFolderIsPassedOver) {
  TempDir dir;
  write_text(dir / "ferme/secret.txt", "x");
  write_text(dir / "ouvert/public.txt", "x");
  fs::permissions(dir / "ferme", fs::perms::none);
  const std::set<std::string> expected{"ouvert/public.txt"};
  if (::geteuid() != 0) {
    EXPECT_EQ(relatifs(scan(dir.path())), expected);
    return;
  }
  // Permissions do not bind root: the walk runs in a child that becomes another user.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(relatifs(scan(dir.path())) == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Scanner, RootWithTrailingSlashAndMissingRoot) {
  TempDir dir;
  write_text(dir / "F/x.txt", "x");
  Scan s;
  const std::string root = dir.str() + "/";
  scan_folder(root, root, "n", {}, 0, s.items, s.ecartes);
  ASSERT_EQ(s.items.size(), 1U);
  EXPECT_EQ(s.items[0].chemin, dir.str() + "/F/x.txt");
  EXPECT_EQ(s.items[0].relatif, "F/x.txt");
  EXPECT_TRUE(scan(dir / "absent").items.empty());
}

TEST(Scanner, NowIsInMilliseconds) {
  const std::uint64_t now = now_ms();
  EXPECT_GT(now, 1'700'000'000'000ULL);
  EXPECT_LT(now, 4'000'000'000'000ULL);
}

}  // namespace
