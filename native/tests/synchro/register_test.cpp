/*
 * Tests the synchronisation register: `parse_state` and `write_state` for the pretty file text,
 * `write_view` and `write_items` for compact answers, `is_below` and `state_view` for per-folder
 * counts, and `Register` with its `begin_update` handles, which load, save, mark files as sent and
 * acknowledge a shown view. On disk the register is a JSON file in the data folder. It is saved
 * through a temporary ".ecriture" file, damaged content is moved aside under an ".endommage-"
 * name, and a journal of marks sits beside it, is folded in at load and compacted into the file.
 * Several tests fork children and kill them at random moments to check that the files always read
 * back whole. Tests that change process-wide state (environment variables, the file size limit,
 * signal handling, permissions) restore it before they return.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "support.hpp"
#include "synchro/journal.hpp"
#include "synchro/register.hpp"
#include "synchro/text.hpp"

namespace {

using namespace synchro;
using synchro_test::read_text;
using synchro_test::state_of;
using synchro_test::TempDir;
using synchro_test::write_text;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Builds a state that sets every field, with edge values: a zero modification time, the largest
// 64-bit value for `dernier_passage`, and non-ASCII names. The `envoyes` entries are inserted b
// before a, but the written text lists a first, so output order does not follow insertion order.
Etat sample_state() {
  Etat e;
  e.reglages = Reglages{true, "/Sauvegardes"};
  e.dossiers = {{"/home/anne/Photos", "Photos"}, {"/media/anne/Clé USB", "Clé USB"}};
  e.envoyes["/home/anne/Photos/b.jpg"] = {20, 1700000000123};
  e.envoyes["/home/anne/Photos/a.jpg"] = {10, 0};
  e.derniere_erreur = "Réseau indisponible";
  e.dernier_passage = 18446744073709551615ULL;
  e.ecartes = {"/home/anne/Photos/film.mkv"};
  return e;
}

// --- reading ---------------------------------------------------------------------------------

struct ReadCase {
  // Label printed with any failing case.
  const char* name;
  // Exact bytes handed to `parse_state`, which may include NUL bytes or ill-formed UTF-8.
  std::string text;
  // Whether `parse_state` is expected to succeed on `text`.
  bool readable;
};

// Shows what `parse_state` accepts. Missing top-level keys keep their defaults, and unknown keys
// are skipped at any depth. A present object must be complete and of the right type, and numbers
// must be unsigned integers that fit in 64 bits. Any duplicate key, even inside a skipped value,
// is refused, as are strict UTF-8 faults, comments and any byte after the one document.
TEST(RegisterRead, TableOfFiles) {
  // A complete `reglages` member, reused by the cases that need a readable settings object.
  const std::string reg = R"("reglages":{"actif":true,"destination":"/D"})";
  const ReadCase cases[] = {
      {"empty object gives defaults", "{}", true},
      {"only dossiers", R"({"dossiers":[{"chemin":"/a","nom":"a"}]})", true},
      {"keys in any order and white space", " {\n\"ecartes\":[], " + reg + "\t}\r\n", true},
      {"extra key at the top is skipped", "{" + reg + R"(,"futur":{"x":[1,{"y":null}]}})", true},
      {"extra key inside a folder is skipped", R"({"dossiers":[{"chemin":"/a","nom":"a","couleur":"bleu"}]})", true},
      {"null derniere_erreur", R"({"derniere_erreur":null})", true},
      {"empty file", "", false},
      {"white space only", " \n", false},
      {"not an object", "[]", false},
      {"null document", "null", false},
      {"reglages without destination", R"({"reglages":{"actif":true}})", false},
      {"reglages without actif", R"({"reglages":{"destination":"/D"}})", false},
      {"folder without nom", R"({"dossiers":[{"chemin":"/a"}]})", false},
      {"fingerprint without modifie", R"({"envoyes":{"/a/x":{"taille":1}}})", false},
      {"actif as a string", R"({"reglages":{"actif":"oui","destination":"/D"}})", false},
      {"dossiers as an object", R"({"dossiers":{}})", false},
      {"ecartes holding a number", R"({"ecartes":[1]})", false},
      {"negative size", R"({"envoyes":{"/a/x":{"taille":-1,"modifie":0}}})", false},
      {"fractional time", R"({"dernier_passage":1.5})", false},
      {"number past 64 bits", R"({"dernier_passage":18446744073709551616})", false},
      {"derniere_erreur as a number", R"({"derniere_erreur":3})", false},
      {"duplicate top key", R"({"ecartes":[],"ecartes":[]})", false},
      {"duplicate key inside reglages", R"({"reglages":{"actif":true,"actif":false,"destination":"/D"}})", false},
      {"duplicate path in envoyes",
       R"({"envoyes":{"/a":{"taille":1,"modifie":1},"/a":{"taille":2,"modifie":2}}})", false},
      {"duplicate key in a skipped object", R"({"futur":{"x":1,"x":2}})", false},
      {"trailing garbage", "{}x", false},
      {"two documents", "{}{}", false},
      {"truncated", R"({"dossiers":[{"chemin":"/a","nom":"a"})", false},
      {"invalid UTF-8 in a string", "{\"derniere_erreur\":\"\xC3\x28\"}", false},
      {"overlong UTF-8", "{\"derniere_erreur\":\"\xC0\xAF\"}", false},
      {"UTF-8 surrogate", "{\"derniere_erreur\":\"\xED\xA0\x80\"}", false},
      {"byte 0xFF outside strings", "{}\xFF", false},
      {"raw control character in a string", "{\"derniere_erreur\":\"a\nb\"}", false},
      {"lone escaped surrogate", R"({"derniere_erreur":"\ud800"})", false},
      {"comment", "{/* */}", false},
      {"NUL byte after the object", "{}\0x"s, false},
      {"NUL byte inside a string", "{\"derniere_erreur\":\"a\0b\"}"s, false},
      {"deep nesting under an unknown key", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       false},
  };
  // Each case is parsed on its own; one failure does not stop the remaining cases.
  for (const auto& c : cases) {
    auto r = parse_state(c.text);
    // The parser's message is added only when parsing failed, so a wrongly refused case shows why.
    EXPECT_EQ(r.ok(), c.readable) << c.name << (r.ok() ? "" : ": " + r.error());
  }
}

// Folder keys are given in reverse order and an unknown top key is present. Every field other than
// `dossiers` must equal a default-constructed `Etat`, so the skipped key leaves no trace.
TEST(RegisterRead, LenientKeysKeepDefaults) {
  auto r = parse_state(R"({"dossiers":[{"nom":"a","chemin":"/a"}],"inconnu":true})");
  ASSERT_TRUE(r.ok()) << r.error();
  Etat expected;
  expected.dossiers = {{"/a", "a"}};
  EXPECT_EQ(*r, expected);
}

// Checks every prefix length from 0 (the empty text, itself unreadable) up to one byte short of
// the full text. No cut of a written register may pass as a valid, smaller register.
TEST(RegisterRead, EveryTruncationOfAValidFileIsUnreadable) {
  const std::string text = write_state(sample_state());
  ASSERT_TRUE(parse_state(text).ok());
  for (std::size_t len = 0; len < text.size(); ++len) {
    // A prefix ending inside trailing white space does not exist: the text ends with "}".
    EXPECT_FALSE(parse_state(std::string_view(text).substr(0, len)).ok()) << "prefix of " << len << " bytes";
  }
}

// --- writing ---------------------------------------------------------------------------------

TEST(RegisterWrite, DefaultStateExactText) {
  // Pins the exact pretty form: two-space indents, a fixed key order, `null` for an absent error,
  // and the default destination and counters.
  EXPECT_EQ(write_state(Etat{}),
            "{\n"
            "  \"reglages\": {\n"
            "    \"actif\": false,\n"
            "    \"destination\": \"/NorvelSuite\"\n"
            "  },\n"
            "  \"dossiers\": [],\n"
            "  \"envoyes\": {},\n"
            "  \"derniere_erreur\": null,\n"
            "  \"dernier_passage\": 0,\n"
            "  \"ecartes\": []\n"
            "}");
}

// `envoyes` keys come out in sorted path order regardless of insertion. Non-ASCII text is written
// as raw UTF-8, and the largest 64-bit value is written as a bare number.
TEST(RegisterWrite, FullStateExactTextInKeyOrder) {
  EXPECT_EQ(write_state(sample_state()),
            "{\n"
            "  \"reglages\": {\n"
            "    \"actif\": true,\n"
            "    \"destination\": \"/Sauvegardes\"\n"
            "  },\n"
            "  \"dossiers\": [\n"
            "    {\n"
            "      \"chemin\": \"/home/anne/Photos\",\n"
            "      \"nom\": \"Photos\"\n"
            "    },\n"
            "    {\n"
            "      \"chemin\": \"/media/anne/Clé USB\",\n"
            "      \"nom\": \"Clé USB\"\n"
            "    }\n"
            "  ],\n"
            "  \"envoyes\": {\n"
            "    \"/home/anne/Photos/a.jpg\": {\n"
            "      \"taille\": 10,\n"
            "      \"modifie\": 0\n"
            "    },\n"
            "    \"/home/anne/Photos/b.jpg\": {\n"
            "      \"taille\": 20,\n"
            "      \"modifie\": 1700000000123\n"
            "    }\n"
            "  },\n"
            "  \"derniere_erreur\": \"Réseau indisponible\",\n"
            "  \"dernier_passage\": 18446744073709551615,\n"
            "  \"ecartes\": [\n"
            "    \"/home/anne/Photos/film.mkv\"\n"
            "  ]\n"
            "}");
}

// Each input is stored both as the error text and as an `envoyes` key, so escaping is exercised in
// values and in object keys. The escaped form is checked in the error value, then the whole text
// must parse.
TEST(RegisterWrite, StringsEscapeAndRoundTrip) {
  struct Case {
    std::string in, json;
  };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"é’ 𝄞", "\"é’ 𝄞\""},
      {"/", "\"/\""},
      // Ill-formed bytes cannot be kept: they become U+FFFD so the file still reads back.
      {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    Etat e;
    e.derniere_erreur = c.in;
    e.envoyes[c.in] = {1, 2};
    const std::string text = write_state(e);
    EXPECT_NE(text.find("\"derniere_erreur\": " + c.json), std::string::npos) << c.json;
    auto back = parse_state(text);
    ASSERT_TRUE(back.ok()) << c.json;
    // An ill-formed input is replaced on write, so the state read back cannot equal `e`; for that
    // case only readability is required.
    if (is_valid_utf8(c.in)) {
      EXPECT_EQ(*back, e) << c.json;
    }
  }
}

// Every field of the full sample survives `write_state` followed by `parse_state` unchanged.
TEST(RegisterWrite, RoundTripKeepsEverything) {
  const Etat e = sample_state();
  auto back = parse_state(write_state(e));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, e);
}

// `write_view` writes an `EtatBrut` compactly, with no white space and with `present` and a count
// added per folder. `total_envoyes` is written as stored in the view (0 here even though the
// folder says 3), not recomputed.
TEST(RegisterWrite, CompactAnswersInKeyOrder) {
  EtatBrut v;
  v.dossiers = {{"/a", "a", true, 3}};
  v.ecartes = {"/a/grand"};
  EXPECT_EQ(write_view(v),
            R"({"reglages":{"actif":false,"destination":"/NorvelSuite"},)"
            R"("dossiers":[{"chemin":"/a","nom":"a","present":true,"envoyes":3}],)"
            R"("total_envoyes":0,"derniere_erreur":null,"dernier_passage":0,"ecartes":["/a/grand"]})");
  // One item with all five fields, in their fixed order.
  EXPECT_EQ(write_items({{"/a/F/x.pdf", "F/x.pdf", "a", 5, 6}}),
            R"([{"chemin":"/a/F/x.pdf","relatif":"F/x.pdf","dossier":"a","taille":5,"modifie":6}])");
  // An empty list is written as "[]", not as nothing.
  EXPECT_EQ(write_items({}), "[]");
  // Escaping and the 64-bit maximum also apply in the compact form, and items keep their given
  // order.
  EXPECT_EQ(write_items({{"/a/\"b\"", "\"b\"", "a", 0, 18446744073709551615ULL}, {"/a/c", "c", "a", 1, 2}}),
            R"([{"chemin":"/a/\"b\"","relatif":"\"b\"","dossier":"a","taille":0,"modifie":18446744073709551615},)"
            R"({"chemin":"/a/c","relatif":"c","dossier":"a","taille":1,"modifie":2}])");
}

// --- paths -----------------------------------------------------------------------------------

TEST(RegisterPaths, BelowAtComponentBoundary) {
  // `path` tested against `folder`, with the expected answer of `is_below`.
  struct Case {
    const char* path;
    const char* folder;
    bool below;
  };
  // `is_below` is true only for a path strictly inside the folder at a "/" boundary. "Photos2" is
  // not inside "Photos", a folder is not below itself, a trailing slash on the folder is accepted,
  // "/" contains every other absolute path, and an empty folder contains nothing.
  const Case cases[] = {
      {"/home/a/Photos/x.jpg", "/home/a/Photos", true},
      {"/home/a/Photos2/x.jpg", "/home/a/Photos", false},
      {"/home/a/Photos", "/home/a/Photos", false},
      {"/home/a/Photos/", "/home/a/Photos/", false},
      {"/home/a/Photos/x", "/home/a/Photos/", true},
      {"/x", "/", true},
      {"/", "/", false},
      {"/x", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_below(c.path, c.folder), c.below) << c.path << " in " << c.folder;
}

TEST(RegisterView, CountsAtComponentBoundaryAndPresence) {
  TempDir dir;
  fs::create_directories(dir / "A");
  fs::create_directories(dir / "AB");
  const std::string a = (dir / "A").string(), ab = (dir / "AB").string();
  Etat e;
  // The folder "/" overlaps every other folder, so one sent file can be counted by several
  // folders.
  e.dossiers = {{a, "A"}, {ab, "AB"}, {(dir / "parti").string(), "parti"}, {"/", "/"}};
  e.envoyes[ab + "/x.txt"] = {1, 1};
  e.envoyes[a + "/y.txt"] = {1, 1};
  e.envoyes[a + "/sous/z.txt"] = {1, 1};
  e.envoyes[(dir / "parti").string() + "/w"] = {1, 1};
  const EtatBrut v = state_view(e);
  ASSERT_EQ(v.dossiers.size(), 4U);
  EXPECT_EQ(v.dossiers[0].envoyes, 2U);
  EXPECT_EQ(v.dossiers[1].envoyes, 1U);
  EXPECT_TRUE(v.dossiers[0].present);
  EXPECT_FALSE(v.dossiers[2].present);
  EXPECT_EQ(v.dossiers[2].envoyes, 1U);  // a folder that went away keeps its count
  EXPECT_EQ(v.dossiers[3].envoyes, 4U);
  // The total is 4 sent files, not the 2+1+1+4 = 8 summed over folders: each path counts once.
  EXPECT_EQ(v.total_envoyes, 4U);
}

// --- the file --------------------------------------------------------------------------------

TEST(RegisterFile, NoFileGivesDefaultsAndCreatesNothing) {
  // With no register file, the first load yields a default `Etat`, and reading alone writes no
  // file.
  TempDir dir;
  // `Register` takes a function that yields the data folder; `fixed_data_dir` supplies a fixed
  // path, here one that does not exist yet.
  Register reg(fixed_data_dir(dir / "app"));
  auto u = reg.begin_update();
  EXPECT_EQ(state_of(u), Etat{});
  const EtatBrut v = state_view(state_of(u));
  EXPECT_FALSE(v.reglages.actif);
  EXPECT_EQ(v.reglages.destination, "/NorvelSuite");
  EXPECT_FALSE(v.derniere_erreur.has_value());
  EXPECT_FALSE(fs::exists(dir / "app" / "synchro-dossiers.json"));
}

// A save creates the missing folders a/b, writes exactly `write_state`'s text, and leaves no
// temporary file. The file is private to its owner (0600) and so is the data folder (0700).
TEST(RegisterFile, SaveWritesPrivateFileAndIsReadOnceByANewProcess) {
  TempDir dir;
  const fs::path data = dir / "a" / "b";
  {
    Register reg(fixed_data_dir(data));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(sample_state()).ok());
    EXPECT_EQ(state_of(u), sample_state());
  }
  const fs::path file = data / "synchro-dossiers.json";
  // The saved file holds exactly `write_state`'s output, so the two forms cannot drift apart.
  EXPECT_EQ(read_text(file), write_state(sample_state()));
  EXPECT_FALSE(fs::exists(data / "synchro-dossiers.json.ecriture"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);

  // A second `Register` in the same process reads the file from scratch, as a new process would.
  Register again(fixed_data_dir(data));
  auto u = again.begin_update();
  EXPECT_EQ(state_of(u), sample_state());
  // Read once: later edits by hand are not seen in the same run.
  write_text(file, "{}");
  // The same handle still answers from the state loaded once, ignoring the rewritten file.
  EXPECT_EQ(state_of(u), sample_state());
}

// An unknown key reads without error, but a save writes only the known fields, so "ancien"
// disappears.
TEST(RegisterFile, ExtraKeyDroppedAtNextSave) {
  TempDir dir;
  write_text(dir / "synchro-dossiers.json", R"({"dernier_passage":5,"ancien":[1,2]})");
  Register reg(fixed_data_dir(dir.path()));
  auto u = reg.begin_update();
  Etat e = state_of(u);
  EXPECT_EQ(e.dernier_passage, 5U);
  ASSERT_TRUE(u.save_state(e).ok());
  EXPECT_EQ(read_text(dir / "synchro-dossiers.json").find("ancien"), std::string::npos);
}

// For each damaged content, the load starts from an empty state whose error names the damage and
// the copy. The original bytes are copied aside unchanged, and a fresh register is written in
// place of the damaged file.
TEST(RegisterFile, DamagedFileIsKeptAsideAndReported) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"one damaged byte", R"({"dossiers":[{"chemin":"/a","nom":"a"}]x)"},
      {"reglages without destination", R"({"reglages":{"actif":true},"dossiers":[{"chemin":"/a","nom":"a"}]})"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir / "synchro-dossiers.json";
    write_text(file, c.content);
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    const Etat e = state_of(u);
    EXPECT_TRUE(e.dossiers.empty()) << c.name;
    ASSERT_TRUE(e.derniere_erreur.has_value()) << c.name;
    EXPECT_NE(e.derniere_erreur->find("endommagé"), std::string::npos) << c.name;

    // Exactly one file name starting with the damaged-copy prefix must appear per damaged load.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("synchro-dossiers.json.endommage-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1U) << c.name;
    EXPECT_EQ(read_text(aside[0]), c.content) << c.name;
    // The notice names the copy's file name so that the user can find it.
    EXPECT_NE(e.derniere_erreur->find(aside[0].filename().string()), std::string::npos) << c.name;
    // The fresh register already carries the notice, so a restart still shows it.
    auto reread = parse_state(read_text(file));
    ASSERT_TRUE(reread.ok()) << c.name;
    // The freshly written file parses to the same state the load returned, notice included.
    EXPECT_EQ(*reread, e) << c.name;
  }
}

// Two damaged loads in a row must produce two separately named copies, so the first copy survives.
// Calling `state_of` on the `Register` itself triggers the load.
TEST(RegisterFile, SecondDamageDoesNotOverwriteTheFirstCopy) {
  TempDir dir;
  for (const char* content : {"premier", "second"}) {
    write_text(dir / "synchro-dossiers.json", content);
    Register reg(fixed_data_dir(dir.path()));
    (void)state_of(reg);
  }
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("synchro-dossiers.json.endommage-")) ++copies;
  EXPECT_EQ(copies, 2);
}

// When the data folder cannot be had, loading still yields defaults, but saving fails with a
// message naming the cause, and the cached state stays as it was.
TEST(RegisterFile, DataFolderFailures) {
  TempDir dir;
  {
    // A folder provider that always fails; its message is carried into the save error after a
    // fixed prefix.
    Register reg([]() -> shell::Result<fs::path> { return shell::Err{"pas de dossier"}; });
    auto u = reg.begin_update();
    EXPECT_EQ(state_of(u), Etat{});
    auto saved = u.save_state(sample_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Dossier de données introuvable : pas de dossier");
    EXPECT_EQ(state_of(u), Etat{});  // a failed save leaves the cache alone
  }
  {
    write_text(dir / "fichier", "x");
    // "fichier" is a regular file, so no folder can be created beneath it.
    Register reg(fixed_data_dir(dir / "fichier" / "app"));
    auto u = reg.begin_update();
    EXPECT_EQ(state_of(u), Etat{});
    auto saved = u.save_state(sample_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().starts_with("Dossier de données inaccessible : ")) << saved.error();
  }
}

// After a successful save, a non-empty folder takes the file's place so that the next save's
// rename fails. The cached state must still be the last saved state, and the temporary file must
// be removed.
TEST(RegisterFile, FailedRenameKeepsThePreviousState) {
  TempDir dir;
  Register reg(fixed_data_dir(dir.path()));
  auto u = reg.begin_update();
  ASSERT_TRUE(u.save_state(sample_state()).ok());
  // A non-empty folder in the file's place makes the replacing rename fail.
  fs::remove(dir / "synchro-dossiers.json");
  write_text(dir / "synchro-dossiers.json" / "bloque", "");
  auto saved = u.save_state(Etat{});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Enregistrement impossible : ")) << saved.error();
  EXPECT_EQ(state_of(u), sample_state());
  EXPECT_FALSE(fs::exists(dir / "synchro-dossiers.json.ecriture")) << "the failed write's file is not left behind";
}

// A disk that fills during the whole write: the failure is told and its temporary file, which
// would hold the disk's last free bytes, goes with it; the file in place stays as it was.
TEST(RegisterFile, AWriteCutShortLeavesNoTemporaryFile) {
  // The 2000 extra entries make the text far larger than the 16 KiB file size limit set below, so
  // the write is cut partway.
  TempDir dir;
  Register reg(fixed_data_dir(dir.path()));
  auto u = reg.begin_update();
  ASSERT_TRUE(u.save_state(sample_state()).ok());
  Etat big = sample_state();
  for (int i = 0; i < 2000; ++i) big.envoyes["/home/anne/Photos/image-" + std::to_string(i) + ".jpg"] = {1, 2};
  // The current limits are saved so they can be restored right after the one save.
  struct rlimit saved_limit {};
  ::getrlimit(RLIMIT_FSIZE, &saved_limit);
  // `SIGXFSZ` is ignored so that passing the limit makes `write` fail instead of killing the test
  // process.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved_limit;
  small.rlim_cur = 16 * 1024;  // writes past it fail with EFBIG, as a full disk fails with ENOSPC
  ::setrlimit(RLIMIT_FSIZE, &small);
  // Only this save runs under the small limit.
  auto saved = u.save_state(big);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Écriture impossible : ")) << saved.error();
  EXPECT_FALSE(fs::exists(dir / "synchro-dossiers.json.ecriture"));
  // The file in place still holds the earlier sample text byte for byte.
  EXPECT_EQ(read_text(dir / "synchro-dossiers.json"), write_state(sample_state()));
}

// A folder occupies the temporary file's name, so the write step fails before any rename and the
// error says so.
TEST(RegisterFile, WriteFailureNamesTheWrite) {
  TempDir dir;
  fs::create_directories(dir / "synchro-dossiers.json.ecriture");
  Register reg(fixed_data_dir(dir.path()));
  auto saved = reg.begin_update().save_state(Etat{});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Écriture impossible : ")) << saved.error();
}

// A process killed at any moment of a save leaves either the old or the new file, whole.
TEST(RegisterFile, KilledWriterLeavesOldOrNewFile) {
  TempDir dir;
  Etat a = sample_state(), b = sample_state();
  for (int i = 0; i < 20000; ++i) a.envoyes["/home/anne/Photos/sous-dossier/image-" + std::to_string(i) + ".jpg"] = {1, 2};
  b.dossiers.push_back({"/home/anne/Documents", "Documents"});
  for (int i = 0; i < 15000; ++i) b.envoyes["/home/anne/Documents/f-" + std::to_string(i)] = {3, 4};
  {
    Register reg(fixed_data_dir(dir.path()));
    ASSERT_TRUE(reg.begin_update().save_state(a).ok());
  }
  // A fixed seed makes the kill times the same on every run.
  std::mt19937 rng(42);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Register reg(fixed_data_dir(dir.path()));
      // An endless loop: the child ends only through the parent's SIGKILL.
      for (int i = 0;; ++i) (void)reg.begin_update().save_state(i % 2 ? a : b);
    }
    // Pauses range from 2 ms up to just under 32 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto back = parse_state(read_text(dir / "synchro-dossiers.json"));
    ASSERT_TRUE(back.ok()) << "round " << round << ": " << back.error();
    EXPECT_TRUE(*back == a || *back == b) << "round " << round;
  }
}

// The data folder is `XDG_DATA_HOME` plus the application identifier when the variable is set and
// absolute; unset, empty or relative values fall back to HOME/.local/share. HOME and the variable
// are restored afterwards.
TEST(RegisterFile, XdgDataFolder) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied, because the pointers from `getenv` may not stay valid once `setenv`
  // changes the environment.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {
      {"/srv/donnees", "/srv/donnees/fr.norvelsuite.desktop"},
      {nullptr, "/home/essai/.local/share/fr.norvelsuite.desktop"},
      {"", "/home/essai/.local/share/fr.norvelsuite.desktop"},
      {"relatif/donnees", "/home/essai/.local/share/fr.norvelsuite.desktop"},
  };
  ::setenv("HOME", "/home/essai", 1);
  for (const auto& c : cases) {
    if (c.xdg) ::setenv("XDG_DATA_HOME", c.xdg, 1); else ::unsetenv("XDG_DATA_HOME");
    // The register lives in the shell's data folder of the application's identifier.
    const std::filesystem::path dir = shell::default_app_paths("fr.norvelsuite.desktop").data_dir;
    EXPECT_EQ(dir.string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
}

// --- a register that cannot be read now --------------------------------------------------------

std::vector<fs::path> set_aside_copies(const fs::path& dir) {
  // Collects every entry whose name contains ".endommage-", whatever comes before it.
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".endommage-") != std::string::npos) out.push_back(entry.path());
  return out;
}

// Recognises the read-failure message by its fixed start and end. The cause sits in the
// parentheses between them, and the end says that nothing was modified and another try will
// follow.
bool is_read_failure(const std::string& text) {
  return text.starts_with("Le registre de synchronisation n’a pas pu être lu (") &&
         text.ends_with(") : rien n’a été modifié, un nouvel essai aura lieu à la prochaine demande.");
}

// Only content that does not parse is damage. A file that cannot be opened now is an error:
// nothing is set aside, nothing written, nothing cached, and the next load reads it whole.
TEST(RegisterFile, NoDescriptorLeftIsAnErrorAndTheNextLoadReadsTheFile) {
  // The first register saves and marks one file, leaving both a register file and a journal. While
  // descriptors are exhausted, a load and a mark both fail with the read-failure message, and
  // neither file changes. Once descriptors are free, a load reads everything, including the
  // journal's mark.
  TempDir dir;
  {
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(sample_state()).ok());
    ASSERT_TRUE(u.mark_sent("/home/anne/Photos/c.jpg", {3, 4}, 5).ok());
  }
  const std::string before = read_text(dir / "synchro-dossiers.json");
  const std::string journal_before = read_text(dir / "synchro-dossiers.journal");
  Register reg(fixed_data_dir(dir.path()));
  // Starts as an error value so that it can be declared outside the scope where it is assigned.
  shell::Result<std::shared_ptr<const Etat>> first = shell::Err{""};
  shell::Result<void> mark;
  {
    // Descriptors stay used up only while this object lives; they are free again before the checks
    // below.
    synchro_test::FullDescriptorTable full;
    first = reg.begin_update().load_state();
    mark = reg.begin_update().mark_sent("/home/anne/Photos/d.jpg", {1, 1}, 1);
  }
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(is_read_failure(first.error())) << first.error();
  EXPECT_NE(first.error().find("Trop de fichiers ouverts"), std::string::npos) << first.error();
  ASSERT_FALSE(mark.ok());
  EXPECT_TRUE(is_read_failure(mark.error())) << mark.error();
  EXPECT_EQ(read_text(dir / "synchro-dossiers.json"), before);
  EXPECT_EQ(read_text(dir / "synchro-dossiers.journal"), journal_before);
  EXPECT_TRUE(set_aside_copies(dir.path()).empty());

  // The journal's mark adds c.jpg, clears the last error and sets `dernier_passage` to the mark's
  // 5. The expected state is the sample with those three changes.
  Etat expected = sample_state();
  expected.envoyes["/home/anne/Photos/c.jpg"] = {3, 4};
  expected.derniere_erreur.reset();
  expected.dernier_passage = 5;
  EXPECT_EQ(state_of(reg), expected);
}

// The same as another user: the file is there but may not be read, then it may.
TEST(RegisterFile, PermissionDeniedIsAnErrorUntilTheFileCanBeRead) {
  // A register saved by its owner is then made unreadable. Loading fails with the read-failure
  // message, and once it is readable again it loads whole. Root can read any file, so in that case
  // a forked child drops to another user and does the reading.
  TempDir dir;
  const fs::path data = dir / "data";
  {
    Register reg(fixed_data_dir(data));
    ASSERT_TRUE(reg.begin_update().save_state(sample_state()).ok());
  }
  const fs::path file = data / "synchro-dossiers.json";
  const std::string before = read_text(file);
  // The file is made unreadable, loaded, and its mode restored before any assertion can leave it
  // unreadable.
  if (::geteuid() != 0) {
    Register reg(fixed_data_dir(data));
    fs::permissions(file, fs::perms::none);
    auto denied = reg.begin_update().load_state();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(denied.ok());
    EXPECT_TRUE(is_read_failure(denied.error())) << denied.error();
    EXPECT_EQ(state_of(reg), sample_state());
  } else {
    // Root reads everything: the reader is a child that becomes another user, and the file is
    // handed to that user in between. The child answers through its exit status.
    constexpr uid_t kOther = 65534;
    // The folders are opened for search, and the data folder for reading, so that the other user
    // can reach the file once it owns it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // The pipe holds the child back until the parent has handed it the file.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      // Each exit status from 10 to 16 identifies the step at which the child stopped.
      if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(10);
      Register reg(fixed_data_dir(data));
      auto denied = reg.begin_update().load_state();
      if (denied.ok()) ::_exit(11);
      if (!is_read_failure(denied.error()) || denied.error().find("Permission non accordée") == std::string::npos) ::_exit(12);
      if (reg.begin_update().save_state(Etat{}).ok()) ::_exit(13);  // what could not be read is not replaced
      char byte = 0;
      // Blocks until the parent writes its byte after the `chown`.
      if (::read(go[0], &byte, 1) != 1) ::_exit(14);
      auto allowed = reg.begin_update().load_state();
      if (!allowed.ok()) ::_exit(15);
      ::_exit(**allowed == sample_state() ? 0 : 16);
    }
    ::close(go[0]);
    // Give the child time to fail once; it waits for the byte in any case.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The file keeps its 0600 mode but now belongs to the child's user, so the child's next load
    // can read it.
    ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
    // A child that stopped early has closed its end: that shows in its status, not as SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    (void)::write(go[1], "x", 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child stopped at step " << WEXITSTATUS(status);
  }
  // In both branches the file is byte for byte as saved, and nothing was set aside.
  EXPECT_EQ(read_text(file), before);
  EXPECT_TRUE(set_aside_copies(data).empty());
}

// A folder there would never become a readable register: every command would fail for good
// while its message promised another try. It is set aside as damaged content is, and kept.
TEST(RegisterFile, AFolderInThePlaceOfTheFileIsSetAsideAsDamaged) {
  // A folder holding a file sits where the register belongs. Loading moves the whole folder aside
  // with its content, writes a regular register file in its place carrying the damage notice, and
  // a later save works.
  TempDir dir;
  fs::create_directories(dir / "synchro-dossiers.json");
  write_text(dir / "synchro-dossiers.json" / "dedans.txt", "à garder");
  Register reg(fixed_data_dir(dir.path()));
  auto update = reg.begin_update();
  auto state = update.load_state();
  ASSERT_TRUE(state.ok()) << state.error();
  ASSERT_TRUE((*state)->derniere_erreur.has_value());
  EXPECT_TRUE((*state)->derniere_erreur->starts_with(kDamageNoticeStart)) << *(*state)->derniere_erreur;
  const auto copies = set_aside_copies(dir.path());
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_EQ(read_text(copies.front() / "dedans.txt"), "à garder");
  EXPECT_TRUE(fs::is_regular_file(dir / "synchro-dossiers.json"));
  Etat next = **state;
  next.reglages.actif = true;
  EXPECT_TRUE(update.save_state(std::move(next)).ok());
}

// --- the journal of marks -------------------------------------------------------------------

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Fifty marks over 40 paths (i % 40) mark n-0 to n-9 twice, and the later mark wins: n-0 ends with
// size 40. `dernier_passage` ends at 100 + 49 = 149. The register file is untouched, and the
// journal holds a header and one line per mark.
TEST(RegisterJournal, MarksAreAppendedBesideTheUnchangedRegisterAndFoldedInAtLoad) {
  TempDir dir;
  Etat expected = sample_state();
  {
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(sample_state()).ok());
    const std::string written = read_text(dir / "synchro-dossiers.json");
    for (int i = 0; i < 50; ++i) {
      const std::string path = "/home/anne/Photos/n-" + std::to_string(i % 40) + ".jpg";
      // Size i, modification time 7 and run time 100 + i for each mark.
      ASSERT_TRUE(u.mark_sent(path, {static_cast<std::uint64_t>(i), 7}, 100 + static_cast<std::uint64_t>(i)).ok());
      expected.envoyes[path] = {static_cast<std::uint64_t>(i), 7};
    }
    expected.derniere_erreur.reset();
    expected.dernier_passage = 149;
    EXPECT_EQ(read_text(dir / "synchro-dossiers.json"), written);
    EXPECT_EQ(line_count(read_text(dir / "synchro-dossiers.journal")), 51U);  // a header and 50 marks
    EXPECT_EQ(state_of(u), expected);
  }
  // A new register rebuilds the same state by folding the journal into the file.
  Register again(fixed_data_dir(dir.path()));
  EXPECT_EQ(state_of(again), expected);
  // The register file itself still reads on its own, as it was.
  EXPECT_EQ(*parse_state(read_text(dir / "synchro-dossiers.json")), sample_state());
}

// With no register on disk, the first mark writes the whole register, holding that mark and its
// run time 3.
TEST(RegisterJournal, FirstMarkWithoutARegisterWritesItWhole) {
  TempDir dir;
  Register reg(fixed_data_dir(dir.path()));
  ASSERT_TRUE(reg.begin_update().mark_sent("/a/x", {1, 2}, 3).ok());
  auto written = parse_state(read_text(dir / "synchro-dossiers.json"));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->envoyes.at("/a/x"), (Empreinte{1, 2}));
  EXPECT_EQ(written->dernier_passage, 3U);
}

// The journal grows to `marks_per_entry` marks per entry of the register as last written (never
// fewer than the minimum) before the register is written whole again.
TEST(RegisterJournal, CompactsOnceTheJournalHoldsItsMarksPerEntry) {
  // The compaction threshold is the larger of `compact_min_marks` and `marks_per_entry` times the
  // entry count last written.
  struct Case {
    std::size_t marks_per_entry;
    std::size_t on_disk;  // entries of the register after 100 marks; the rest waits in the journal
  };
  // 1: rewritten at 8, 16, 32 and 64 marks. 3: at 8 and 32 (8 + 3 x 8); the next would be 128.
  for (const Case c : {Case{1, 64}, Case{3, 32}}) {
    SCOPED_TRACE(c.marks_per_entry);
    TempDir dir;
    RegisterOptions options;
    options.compact_min_marks = 8;
    options.marks_per_entry = c.marks_per_entry;
    Register reg(fixed_data_dir(dir.path()), options);
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(Etat{}).ok());
    // Every path is new, so each mark adds one entry.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(u.mark_sent("/a/" + std::to_string(i), {1, 1}, 1).ok());
    auto on_disk = parse_state(read_text(dir / "synchro-dossiers.json"));
    ASSERT_TRUE(on_disk.ok());
    EXPECT_EQ(on_disk->envoyes.size(), c.on_disk);
    // With a factor of 1 the last rewrite came at 64 marks, leaving 100 - 64 = 36 marks plus a
    // header: 37 lines.
    EXPECT_EQ(line_count(read_text(dir / "synchro-dossiers.journal")), 1U + (100U - c.on_disk));
    Register again(fixed_data_dir(dir.path()), options);
    // File and journal together still give all 100 entries.
    EXPECT_EQ(state_of(again).envoyes.size(), 100U);
  }
}

// Written whole, the register no longer needs the journal it had: a crash before the journal is
// emptied leaves one that names the former text, and it is left out.
TEST(RegisterJournal, AJournalOfAnotherRegisterTextIsLeftOut) {
  // After a mark, a newer register text is written by hand. The old journal's header names the
  // former text, so its "/vieux" mark is not applied, and the next mark replaces that journal.
  TempDir dir;
  {
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(sample_state()).ok());
    ASSERT_TRUE(u.mark_sent("/vieux", {1, 1}, 1).ok());
  }
  const std::string stale = read_text(dir / "synchro-dossiers.journal");
  Etat newer = sample_state();
  newer.derniere_erreur = "Plus récent";
  write_text(dir / "synchro-dossiers.json", write_state(newer));
  Register reg(fixed_data_dir(dir.path()));
  EXPECT_EQ(state_of(reg), newer);
  // The next mark starts a journal of its own.
  ASSERT_TRUE(reg.begin_update().mark_sent("/neuf", {2, 2}, 2).ok());
  EXPECT_EQ(read_text(dir / "synchro-dossiers.journal").find("/vieux"), std::string::npos);
  // The old journal did hold the mark, so its absence later comes from the stamp check and not
  // from a lost write.
  EXPECT_NE(stale.find("/vieux"), std::string::npos);
  Register again(fixed_data_dir(dir.path()));
  EXPECT_FALSE(state_of(again).envoyes.contains("/vieux"));
  EXPECT_TRUE(state_of(again).envoyes.contains("/neuf"));
}

// A malformed line and a non-JSON line are inserted before the second mark, and a mark is cut off
// with no newline at the end. Loading keeps only the two whole marks. A new mark must land after
// them, so the journal ends with three marks.
TEST(RegisterJournal, ACutLastLineAndDamagedLinesAreLeftOut) {
  TempDir dir;
  {
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(Etat{}).ok());
    ASSERT_TRUE(u.mark_sent("/un", {1, 1}, 1).ok());
    ASSERT_TRUE(u.mark_sent("/deux", {2, 2}, 2).ok());
  }
  // A damaged line in the middle, then a mark cut by a crash before it was answered.
  std::string journal = read_text(dir / "synchro-dossiers.journal");
  // The damaged lines go just before the second mark, so a whole mark follows them.
  const std::size_t second = journal.find("{\"chemin\":\"/deux\"");
  ASSERT_NE(second, std::string::npos);
  journal.insert(second, "{\"chemin\":3}\nn’importe quoi\n");
  // Appended without a newline, as a write interrupted partway would leave it.
  journal += "{\"chemin\":\"/coupe\",\"taille\":1,\"mod";
  write_text(dir / "synchro-dossiers.journal", journal);
  {
    Register reg(fixed_data_dir(dir.path()));
    const Etat e = state_of(reg);
    EXPECT_EQ(e.envoyes.size(), 2U);
    EXPECT_FALSE(e.envoyes.contains("/coupe"));
    // The next mark overwrites the cut line instead of running on from it.
    ASSERT_TRUE(reg.begin_update().mark_sent("/trois", {3, 3}, 3).ok());
  }
  Register again(fixed_data_dir(dir.path()));
  EXPECT_EQ(state_of(again).envoyes.size(), 3U);
  EXPECT_TRUE(state_of(again).envoyes.contains("/trois"));
}

// Lines in the form the journal writes are read without the parser; every other form goes to
// the parser, which reads or refuses it as before.
TEST(RegisterJournal, LinesInAnyFormReadAsTheParserReadsThem) {
  // Each line follows a header for `base`. Spacing, key order, an extra key and trailing spaces
  // are accepted. Leading zeros, overflow, signs, fractions, a non-boolean or missing "efface",
  // extra characters, raw tabs, ill-formed UTF-8 and broken quoting each count as one skipped
  // line.
  const TextStamp base = stamp_of("{}");
  struct Case {
    std::string line;
    std::optional<Mark> mark;  // none: the line is skipped
  };
  const std::vector<Case> cases = {
      {R"({"chemin":"/a/é.txt","taille":12,"modifie":0,"passage":18446744073709551615,"efface":true})",
       Mark{"/a/é.txt", {12, 0}, 18446744073709551615ULL, true}},
      {R"({"chemin":"/a","taille":1,"modifie":2,"passage":3,"efface":false})", Mark{"/a", {1, 2}, 3, false}},
      {R"({"chemin":"/a/\"b\"\\c\u00e9","taille":1,"modifie":2,"passage":3,"efface":true})",
       Mark{"/a/\"b\"\\cé", {1, 2}, 3, true}},
      {R"({ "chemin": "/a", "taille": 1, "modifie": 2, "passage": 3, "efface": true })", Mark{"/a", {1, 2}, 3, true}},
      {R"({"efface":true,"passage":3,"modifie":2,"taille":1,"chemin":"/a"})", Mark{"/a", {1, 2}, 3, true}},
      {R"({"chemin":"/a","taille":1,"modifie":2,"passage":3,"efface":true,"autre":0})", Mark{"/a", {1, 2}, 3, true}},
      {R"({"chemin":"/a","taille":1,"modifie":2,"passage":3,"efface":true} )", Mark{"/a", {1, 2}, 3, true}},
      {R"({"chemin":"/a","taille":01,"modifie":2,"passage":3,"efface":true})", std::nullopt},
      {R"({"chemin":"/a","taille":18446744073709551616,"modifie":2,"passage":3,"efface":true})", std::nullopt},
      {R"({"chemin":"/a","taille":-1,"modifie":2,"passage":3,"efface":true})", std::nullopt},
      {R"({"chemin":"/a","taille":1.5,"modifie":2,"passage":3,"efface":true})", std::nullopt},
      {R"({"chemin":"/a","taille":1,"modifie":2,"passage":3,"efface":1})", std::nullopt},
      {R"({"chemin":"/a","taille":1,"modifie":2,"passage":3})", std::nullopt},
      {R"({"chemin":"/a","taille":1,"modifie":2,"passage":3,"efface":true}})", std::nullopt},
      {"{\"chemin\":\"/a\tb\",\"taille\":1,\"modifie\":2,\"passage\":3,\"efface\":true}", std::nullopt},
      {"{\"chemin\":\"/a\xC3\",\"taille\":1,\"modifie\":2,\"passage\":3,\"efface\":true}", std::nullopt},
      {"{\"chemin\":\"/a\xED\xA0\x80\",\"taille\":1,\"modifie\":2,\"passage\":3,\"efface\":true}", std::nullopt},
      {R"({"chemin":"/a,"taille":1,"modifie":2,"passage":3,"efface":true})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The header comes first, so the line is read as continuing `base`.
    const JournalContent content = read_journal(journal_header(base) + c.line + "\n", base);
    EXPECT_EQ(content.skipped, c.mark ? 0U : 1U);
    ASSERT_EQ(content.marks.size(), c.mark ? 1U : 0U);
    if (c.mark) {
      EXPECT_EQ(content.marks[0], *c.mark);
    }
  }
}

// A path with a quote, non-ASCII text and a newline, plus the largest size, survives
// `journal_line` and `read_journal`. `whole_bytes` covers all bytes of complete lines. A header
// for a different text, or no header at all, means the journal does not continue the base.
TEST(RegisterJournal, LinesReadBack) {
  const Mark m{"/a/\"é\"\n", {18446744073709551615ULL, 0}, 5, false};
  const TextStamp base = stamp_of("{}");
  const std::string text = journal_header(base) + journal_line(m);
  const JournalContent c = read_journal(text, base);
  EXPECT_TRUE(c.continues_base);
  ASSERT_EQ(c.marks.size(), 1U);
  EXPECT_EQ(c.marks[0], m);
  EXPECT_EQ(c.whole_bytes, text.size());
  // "{ }" differs from "{}", so its stamp differs and the journal is not taken as continuing it.
  EXPECT_FALSE(read_journal(text, stamp_of("{ }")).continues_base);
  EXPECT_TRUE(read_journal(text, stamp_of("{ }")).marks.empty());
  // An empty journal has no header, so it continues no text.
  EXPECT_FALSE(read_journal("", base).continues_base);
}

// The crash promise: a child marks files one after another and says which mark was answered;
// killed at a random moment (in a mark, in a rewrite of the register, between two), it loses no
// answered mark, and the files always read.
TEST(RegisterJournal, KilledMarkerLosesNoAnsweredMark) {
  // Each round a child marks new paths and, after each mark returns ok, writes its index into a
  // pipe. The parent stops reading at a random deadline, kills the child, and drains any indices
  // already sent. Every index up to the last one reported must be on disk with its fingerprint.
  TempDir dir;
  RegisterOptions options;
  // With one mark per entry and a minimum of 64, the register is rewritten often during a round.
  options.compact_min_marks = 64;  // rewrites happen often enough to be hit
  options.marks_per_entry = 1;
  {
    Register reg(fixed_data_dir(dir.path()), options);
    ASSERT_TRUE(reg.begin_update().save_state(sample_state()).ok());
  }
  std::mt19937 rng(7);
  std::uint32_t next = 0;
  for (int round = 0; round < 12; ++round) {
    int answered[2];
    ASSERT_EQ(::pipe(answered), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(answered[0]);
      Register reg(fixed_data_dir(dir.path()), options);
      for (std::uint32_t i = next;; ++i) {
        const std::string path = "/home/anne/Envois/f-" + std::to_string(i);
        if (!reg.begin_update().mark_sent(path, {i, i + 1ULL}, i).ok()) ::_exit(3);
        // The index is sent only after `mark_sent` returned ok, so each index read is an answered
        // mark.
        if (::write(answered[1], &i, sizeof i) != sizeof i) ::_exit(4);
      }
    }
    ::close(answered[1]);
    // The deadline falls between 3 ms and about 43 ms after the fork.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::microseconds(3000 + rng() % 40000);
    std::uint32_t last = 0;
    bool any = false;
    std::uint32_t value = 0;
    // `read` blocks, so the loop may end a little past the deadline, when the next index arrives.
    while (std::chrono::steady_clock::now() < stop && ::read(answered[0], &value, sizeof value) == sizeof value) {
      last = value;
      any = true;
    }
    ::kill(child, SIGKILL);
    // Once the child is dead, no writer is left on the pipe, so this drains what was sent and then
    // stops at end of file.
    while (::read(answered[0], &value, sizeof value) == sizeof value) {
      last = value;
      any = true;
    }
    ::close(answered[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited on its own (status 3 or 4) means a mark or an answer failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child stopped by itself, status " << status;

    // The register file alone must parse, whatever the moment of the kill.
    auto on_disk = parse_state(read_text(dir / "synchro-dossiers.json"));
    ASSERT_TRUE(on_disk.ok()) << "round " << round << ": " << on_disk.error();
    Register reg(fixed_data_dir(dir.path()), options);
    const Etat e = state_of(reg);
    if (any) {
      for (std::uint32_t i = 0; i <= last; ++i) {
        auto it = e.envoyes.find("/home/anne/Envois/f-" + std::to_string(i));
        ASSERT_NE(it, e.envoyes.end()) << "round " << round << ": mark " << i << " of " << last << " lost";
        EXPECT_EQ(it->second, (Empreinte{i, i + 1ULL}));
      }
      // The next child starts just past the last answered index; an unanswered mark that was
      // written anyway is simply marked again with the same values.
      next = last + 1;
    }
    EXPECT_EQ(e.dossiers, sample_state().dossiers);
  }
  // Across all rounds, more than 100 answered marks are needed for the check to have meaning.
  EXPECT_GT(next, 100U) << "the child hardly marked anything";
}

// --- the damage notice ------------------------------------------------------------------------

TEST(RegisterFile, DamageNoticeStaysUntilAViewCarriedIt) {
  // The damage notice survives a mark, a save that sets another error, and a restart. Only after
  // `view_answered` receives a view carrying it does the next mark clear it.
  TempDir dir;
  write_text(dir / "synchro-dossiers.json", "{abîmé");
  {
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.mark_sent("/a", {1, 1}, 1).ok());
    Etat next = state_of(u);
    next.derniere_erreur = "Réseau coupé";
    // The state saved names a network error, yet the stored error is still the damage notice.
    ASSERT_TRUE(u.save_state(next).ok());
    ASSERT_TRUE(state_of(u).derniere_erreur.has_value());
    EXPECT_TRUE(state_of(u).derniere_erreur->starts_with("Le registre de synchronisation était endommagé"));
  }
  // Not shown before the program stopped: still kept after a restart, until a view carries it.
  Register reg(fixed_data_dir(dir.path()));
  auto u = reg.begin_update();
  ASSERT_TRUE(u.mark_sent("/b", {1, 1}, 2).ok());
  const EtatBrut shown = state_view(state_of(u));
  ASSERT_TRUE(shown.derniere_erreur.has_value());
  EXPECT_TRUE(shown.derniere_erreur->starts_with("Le registre de synchronisation était endommagé"));
  // Reports that this view, which carried the notice, was shown.
  u.view_answered(shown);
  ASSERT_TRUE(u.mark_sent("/c", {1, 1}, 3).ok());
  EXPECT_FALSE(state_of(u).derniere_erreur.has_value());
}

// A journal is applied only to the exact text its header names. Changing one byte of the register
// makes the stamp differ even at the same length, so the mark is lost. A journal whose header
// names the damaged text itself keeps its mark on top of the fresh empty register.
TEST(RegisterFile, DamagedRegisterKeepsTheMarksOfItsJournal) {
  TempDir dir;
  {
    Register reg(fixed_data_dir(dir.path()));
    auto u = reg.begin_update();
    ASSERT_TRUE(u.save_state(sample_state()).ok());
    ASSERT_TRUE(u.mark_sent("/envoye", {5, 6}, 7).ok());
  }
  // Damaged by hand, with the same length so the journal's header still names its text... or not:
  // either way the file sent stays known when the journal continues the damaged text.
  std::string text = read_text(dir / "synchro-dossiers.json");
  const std::string journal = read_text(dir / "synchro-dossiers.journal");
  // Same length, different first byte: the text no longer parses, and its stamp differs from the
  // journal's.
  text[0] = 'x';
  write_text(dir / "synchro-dossiers.json", text);
  // The journal continued the intact text: it is stale for the damaged one.
  Register stale(fixed_data_dir(dir.path()));
  EXPECT_FALSE(state_of(stale).envoyes.contains("/envoye"));

  TempDir other;
  write_text(other / "synchro-dossiers.json", "{abîmé");
  write_text(other / "synchro-dossiers.journal", journal_header(stamp_of("{abîmé")) +
                                                     journal_line(Mark{"/envoye", {5, 6}, 7, true}));
  Register reg(fixed_data_dir(other.path()));
  const Etat e = state_of(reg);
  // The register restarts empty with the damage notice, but the journal mark for "/envoye" is
  // kept.
  EXPECT_EQ(e.envoyes.at("/envoye"), (Empreinte{5, 6}));
  EXPECT_TRUE(e.dossiers.empty());
  ASSERT_TRUE(e.derniere_erreur.has_value());
}

}  // namespace
