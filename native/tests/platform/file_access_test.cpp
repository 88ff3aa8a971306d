/*
 * Tests the gate on files the user picked. register_chosen_paths records paths.
 * describe_chosen_file, read_chosen_chunk, check_chosen_path and check_openable_path then accept a
 * recorded file under any spelling that resolves to it, and refuse everything else with fixed
 * French messages. Each test gets a fresh TempFolder holding a 100-byte patterned file and chooses
 * the paths it reads itself. The tests expect check_openable_path to need a prior successful
 * describe, and read_checked_chunk to fail rather than follow a link put in place after the check.
 * UTF-8 validation and PathSet membership are tested on their own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_access.hpp"
#include "platform/paths.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using norvel::platform::check_chosen_path;
using norvel::platform::check_openable_path;
using norvel::platform::describe_chosen_file;
using norvel::platform::read_checked_chunk;
using norvel::platform::read_chosen_chunk;
using norvel::platform::register_chosen_paths;
using norvel::testing::TempFolder;

namespace {

// The exact refusal for a path never registered. Tests compare the whole error text, so a wording
// change in the library must be mirrored here.
const std::string kNotChosen = "Ce fichier n’a pas été choisi dans NorvelSuite.";

// Letters a to z repeating, so byte i is 'a' + i % 26. pattern(100) begins "abc" and byte 95 is
// 'r' (95 % 26 = 17), so a read at the wrong offset shows up as wrong content.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Wraps one path in the vector that register_chosen_paths takes.
void choose(const std::string& path) { register_chosen_paths(std::vector<std::string>{path}); }

// Copies the buffer's bytes into a string so results compare directly with slices of content.
std::string as_text(const shell::ByteBuffer& bytes) { return {bytes.data(), bytes.data() + bytes.size()}; }

// rfind anchored at position 0 can only match a prefix. It is used where the tail of an error
// comes from the system and varies.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Fields initialise in declaration order. dir must exist before content is written into it as
// file, so reordering these three would write into a folder not yet made.
class FileAccess : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string content = pattern(100);
  std::string file = dir.write("small.bin", content);
};

TEST_F(FileAccess, ChunkRanges) {
  choose(file);
  // Reads clip to the file's end rather than fail. 95+10 gives the last 5 bytes, offsets at or
  // past 100 give an empty chunk, and so does length 0.
  struct Case { std::uint64_t offset, length; std::string expected; } cases[] = {
      {0, 10, content.substr(0, 10)},
      {95, 10, content.substr(95)},         // crosses the end
      {100, 10, ""},                        // at the end
      {250, 10, ""},                        // past the end
      {40, 0, ""},
      {0, norvel::platform::kChunkLimit, content},  // exactly the limit is allowed
  };
  for (const auto& c : cases) {
    auto got = read_chosen_chunk(file, c.offset, c.length);
    ASSERT_TRUE(got.ok()) << c.offset << "+" << c.length << ": " << got.error();
    EXPECT_EQ(as_text(*got), c.expected) << c.offset << "+" << c.length;
  }
}

// A length of kChunkLimit + 1 is refused even for a path never chosen, so the size check comes
// before any path lookup. The expected 67108865 means kChunkLimit is 67108864.
TEST_F(FileAccess, LimitIsCheckedBeforeThePath) {
  for (const std::string& path : {file, std::string("/nowhere/never-chosen")}) {
    auto got = read_chosen_chunk(path, 0, norvel::platform::kChunkLimit + 1);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Morceau de 67108865 octets demandé : au-delà de la limite.");
  }
}

// 2^63 is one past the largest signed 64-bit offset, so seeking fails. Only the prefix is fixed
// because the rest of the message comes from the system.
TEST_F(FileAccess, OffsetBeyondTheFileSystemRangeCannotBePositioned) {
  choose(file);
  auto got = read_chosen_chunk(file, std::uint64_t{1} << 63, 10);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(starts_with(got.error(), "Positionnement impossible : ")) << got.error();
}

// A file in the same folder as the chosen one is still refused, because registration is per path
// and not per folder.
TEST_F(FileAccess, FilesNeverChosenAreRefused) {
  const std::string other = dir.write("other.txt", "x");
  EXPECT_EQ(describe_chosen_file(other).error(), kNotChosen);
  EXPECT_EQ(read_chosen_chunk(other, 0, 1).error(), kNotChosen);
}

// Each spelling resolves to the chosen file: dot-dot through a real subfolder, doubled slashes, a
// ./ segment and a symlinked folder. Description reports the real name, and every read starts at
// "abc".
TEST_F(FileAccess, OtherSpellingsOfAChosenPathAreAccepted) {
  fs::create_directory(dir.path() / "sub");
  fs::create_directory_symlink(dir.path(), dir.path() / "link-dir");
  choose(file);
  // dir / "..." returns std::string through TempFolder::operator/, so these mix freely with plain
  // concatenations.
  const std::string spellings[] = {
      dir / "sub/../small.bin",
      "/" + (dir.path() / "small.bin").string(),  // a doubled slash
      (dir.path().string() + "//small.bin"),
      dir / "./small.bin",
      dir / "link-dir/small.bin",
  };
  for (const auto& spelling : spellings) {
    auto info = describe_chosen_file(spelling);
    ASSERT_TRUE(info.ok()) << spelling << ": " << info.error();
    EXPECT_EQ(info->name, "small.bin");
    EXPECT_EQ(as_text(read_chosen_chunk(spelling, 0, 3).value()), "abc") << spelling;
  }
}

// Resolved paths are compared byte for byte, so SMALL.bin is a separate, unregistered file on a
// case-sensitive file system.
TEST_F(FileAccess, ACaseVariantIsAnotherFileOnLinux) {
  choose(file);
  dir.write("SMALL.bin", "other");
  EXPECT_EQ(read_chosen_chunk(dir / "SMALL.bin", 0, 5).error(), kNotChosen);
}

// A registered path whose file was renamed away fails as missing, not as unchosen. Both calls give
// the same text, including the system's message.
TEST_F(FileAccess, MovedAfterBeingChosen) {
  choose(file);
  fs::rename(file, dir / "moved.bin");
  for (const auto& error : {describe_chosen_file(file).error(), read_chosen_chunk(file, 0, 1).error()})
    EXPECT_EQ(error, "Fichier introuvable : Aucun fichier ou dossier de ce type");
}

TEST_F(FileAccess, DescribesNameSizeAndTime) {
  choose(file);
  // UTIME_OMIT keeps the access time. The modification time becomes 1700000000 s plus 123456789
  // ns, and the JSON reports milliseconds with the rest cut off: 1700000000123.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto info = describe_chosen_file(file);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(norvel::platform::upload_file_info_json(*info),
            R"({"name":"small.bin","size":100,"modified_at":1700000000123})");
}

TEST_F(FileAccess, TimeBefore1970IsNull) {
  const std::string old = dir.write("old.txt", "abc");
  struct timespec times[2] = {{0, UTIME_OMIT}, {-86'400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  struct stat meta {};
  ASSERT_EQ(stat(old.c_str(), &meta), 0);
  // The time was set one day before 1970. If the file system clamped it, the null case cannot be
  // produced here, so the test is skipped.
  if (meta.st_mtim.tv_sec >= 0) GTEST_SKIP() << "this file system keeps no time before 1970";
  choose(old);
  EXPECT_EQ(norvel::platform::upload_file_info_json(describe_chosen_file(old).value()),
            R"({"name":"old.txt","size":3,"modified_at":null})");
}

// Registering a folder succeeds. The refusal comes only when it is described or read, and each
// call has its own message.
TEST_F(FileAccess, FoldersAreRegisteredThenRefused) {
  fs::create_directory(dir.path() / "Photos");
  choose(dir / "Photos");
  EXPECT_EQ(describe_chosen_file(dir / "Photos").error(),
            "« Photos » est un dossier. Déposez des fichiers, pas des dossiers.");
  EXPECT_EQ(read_chosen_chunk(dir / "Photos", 0, 1).error(), "Lecture impossible : ce n’est pas un fichier ordinaire");
}

TEST_F(FileAccess, SpecialFilesAreRefusedWithoutBlocking) {
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero")}) {
    choose(special);
    const std::string name = fs::path(special).filename().string();
    EXPECT_EQ(describe_chosen_file(special).error(), "« " + name + " » n’est pas un fichier ordinaire.");
    // Reading a fifo would wait for a writer, and /dev/zero never ends. The two-second bound
    // checks that the refusal comes without waiting on the file.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_chosen_chunk(special, 0, 16).error(), "Lecture impossible : ce n’est pas un fichier ordinaire");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(check_openable_path(special).ok());
  }
}

TEST_F(FileAccess, NameThatIsNotUnicode) {
  // A lone 0xE9 byte is not valid UTF-8, so describing the file fails and the message carries the
  // raw path rather than a name.
  const std::string odd = dir.write("caf\xe9.txt", "x");  // Latin-1 byte
  choose(odd);
  EXPECT_EQ(describe_chosen_file(odd).error(), "Chemin illisible : " + odd);
}

// The check yields a canonical path, then the file at that path is replaced by a symlink to
// another file. Reading the canonical path must fail instead of following the link.
TEST_F(FileAccess, FileSwappedForALinkAfterTheCheckIsNotRead) {
  const std::string secret = dir.write("secret.txt", "secret");
  choose(file);
  const std::string canonical = check_chosen_path(file).value();
  fs::remove(file);
  fs::create_symlink(secret, file);
  auto got = read_checked_chunk(canonical, 0, 6);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(starts_with(got.error(), "Lecture impossible : ")) << got.error();
}

// Like the previous test, but a parent folder is renamed and replaced by a link. So a link in any
// component, not only the last, must stop the read.
TEST_F(FileAccess, FolderSwappedForALinkAfterTheCheckIsNotRead) {
  dir.write("inner/data.txt", "chosen");
  dir.write("elsewhere/data.txt", "secret");
  choose(dir / "inner/data.txt");
  const std::string canonical = check_chosen_path(dir / "inner/data.txt").value();
  fs::rename(dir.path() / "inner", dir.path() / "inner-old");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "inner");
  auto got = read_checked_chunk(canonical, 0, 6);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(starts_with(got.error(), "Lecture impossible : ")) << got.error();
}

// A chosen but undescribed file is refused. Once described, any spelling of it is accepted and
// yields the canonical path. A missing file gets the same refusal.
TEST_F(FileAccess, OnlyDescribedFilesMayBeOpened) {
  const std::string refused = "Ce fichier n’a pas été choisi dans NorvelSuite : son ouverture est refusée.";
  const std::string picked = dir.write("picked.pdf", "%PDF");
  choose(picked);
  EXPECT_EQ(check_openable_path(picked).error(), refused);  // chosen, never described
  ASSERT_TRUE(describe_chosen_file(picked).ok());
  EXPECT_EQ(check_openable_path(dir / "./picked.pdf").value(), fs::canonical(picked).string());
  EXPECT_EQ(check_openable_path(dir / "missing.pdf").error(), refused);
}

TEST_F(FileAccess, RegistrationSkipsWhatCannotBeResolved) {
  const std::string b = dir.write("b.txt", "b");
  // The list holds a missing file and a string with an embedded NUL (the length 3 keeps the NUL).
  // Neither stops b from being registered, and the missing one later reports as not found.
  register_chosen_paths(std::vector<std::string>{dir / "missing.txt", std::string("a\0b", 3), b});
  EXPECT_TRUE(check_chosen_path(b).ok());
  EXPECT_TRUE(starts_with(check_chosen_path(dir / "missing.txt").error(), "Fichier introuvable : "));
}

// The four-byte sequence is valid, while a lone lead byte 0xC3 lacks its continuation byte.
TEST(Utf8, Validation) {
  struct Case { std::string text; bool valid; } cases[] = {
      {"plain", true}, {"é à ç", true}, {"\xF0\x9F\x93\x81", true}, {"\xC3", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(norvel::platform::is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace

// The set splits each path at its last "/" and keeps the last folder at hand: only the very
// text put in is a member, whichever folder was used last.
TEST(PathSet, HoldsExactlyThePathsPutIn) {
  norvel::platform::PathSet set;
  // Covers an empty string, a relative name, a trailing slash and a path below a file name. The
  // last entry repeats the first, so only its insert returns false and size stays 8.
  const std::vector<std::string> in = {"/a/b/c.txt", "/a/b/d.txt", "/a/bc.txt", "/racine", "/a/b/", "relatif", "",
                                       "/a/b/c.txt/e", "/a/b/c.txt"};
  std::vector<bool> added;
  for (const std::string& p : in) added.push_back(set.insert(p));
  EXPECT_EQ(added, (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
  EXPECT_EQ(set.size(), 8U);
  for (const std::string& p : in) EXPECT_TRUE(set.contains(p)) << p;
  // Near misses: prefixes, added or doubled slashes, a missing or added leading slash. Membership
  // is by exact text, not by normalised path.
  for (const std::string p : {"/a/b", "/a/b/c", "/a/b/c.txt/", "/a/bc", "a/b/c.txt", "/racine/", "racine", "/relatif",
                              "/", "/a/b//c.txt", "/a/b/c.txt/e/"})
    EXPECT_FALSE(set.contains(p)) << p;
  // Back and forth between two folders: each lookup finds its own.
  const std::vector<std::string> more = {"/x/1", "/y/1", "/x/2", "/y/2", "/x/1"};
  // /x/1 appears twice and the first copy adds it, so the five entries add four and the size goes
  // from 8 to 12.
  set.insert(more.begin(), more.end());
  EXPECT_EQ(set.size(), 12U);
  // /x/y/1 is not a member even though both folders and the name 1 were used. Switching the
  // remembered last folder does not make lookups match across folders.
  EXPECT_FALSE(set.contains("/x/y/1"));
  EXPECT_TRUE(set.contains("/y/2"));
}
