// The generic secret store: found / absent / error, and secrets kept byte for byte. The same
// cases run on the keyring and on the in-memory double, which must answer alike.
#include <random>

#include "store_fixture.hpp"

namespace norvel::credentials::testing {
namespace {

class StoreContract : public StoreTest {};

constexpr const char* kBadName =
    "Le nom de cette entrée contient un caractère que le trousseau de clés du système n’accepte pas.";

// The 64 KiB case is filled from a fixed-seed generator, so every run writes the same bytes, and
// those bytes are not text.
TEST_P(StoreContract, KeepsSecretsByteForByte) {
  std::string noise(64 * 1024, '\0');
  std::mt19937 gen(7);
  for (auto& c : noise) c = static_cast<char>(gen() & 0xFF);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "s3cr3t"},
      {"empty", ""},
      {"non-ASCII", "mot de passé 😀 «»"},
      {"NUL inside", std::string("ab\0cd", 5)},
      {"blanks kept", "  padded \n"},
      {"64 KiB of bytes", noise},
  };
  for (const auto& [entry, secret] : cases) {
    // Entry names are all distinct, so after the loop the service holds exactly one entry per
    // case. `**back` unwraps first the result, then the optional.
    ASSERT_TRUE(store().write(kService, entry, secret).ok()) << entry;
    auto back = store().read(kService, entry);
    ASSERT_TRUE(back.ok()) << entry << ": " << back.error();
    ASSERT_TRUE(back->has_value()) << entry;
    EXPECT_EQ(**back, secret) << entry;
  }
  EXPECT_EQ(entries().size(), cases.size());
}

// A missing entry must read as success with an empty optional, not as an error, and removing it
// must succeed.
TEST_P(StoreContract, AbsentIsNotAnError) {
  auto absent = store().read(kService, "nothing here");
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(store().remove(kService, "nothing here").ok());
}

// Names differing only in letter case are separate entries, and the same name under another
// service is separate too. Writing an existing pair overwrites its secret, so two entries remain
// under kService.
TEST_P(StoreContract, EachPairIsItsOwnEntry) {
  ASSERT_TRUE(store().write(kService, "mail|s|u|Alpha", "1").ok());
  ASSERT_TRUE(store().write(kService, "mail|s|u|alpha", "2").ok());
  ASSERT_TRUE(store().write(kOtherService, "mail|s|u|Alpha", "3").ok());
  ASSERT_TRUE(store().write(kService, "mail|s|u|Alpha", "4").ok());  // replaces, not adds
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"mail|s|u|Alpha", "4"}, {"mail|s|u|alpha", "2"}}));
  EXPECT_EQ(entries(kOtherService), (std::map<std::string, std::string>{{"mail|s|u|Alpha", "3"}}));

  ASSERT_TRUE(store().remove(kService, "mail|s|u|Alpha").ok());
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"mail|s|u|alpha", "2"}}));
  EXPECT_EQ(entries(kOtherService).size(), 1u);
}

// Each case puts either a NUL byte or bytes that are not valid UTF-8 into the service or the entry
// name. Write, read and remove must all refuse with kBadName, and nothing may be stored.
TEST_P(StoreContract, RefusesNamesThatCannotBeStoredFaithfully) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(kService), std::string("a\0b", 3)},
      {std::string(kService), "caf\xC3"},
      {std::string(kService), "\xC0\xAF"},  // overlong "/"
      {std::string(kService), "\xED\xA0\x80"},  // a surrogate
      {std::string("fr.norvel\0x", 11), "entry"},
  };
  for (const auto& [service, entry] : cases) {
    auto w = store().write(service, entry, "pw");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), kBadName);
    auto r = store().read(service, entry);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kBadName);
    EXPECT_FALSE(store().remove(service, entry).ok());
  }
  EXPECT_TRUE(entries().empty());
}

// Every test above runs once per backend; backend_name turns the parameter into the suffix
// "memory" or "keyring".
INSTANTIATE_TEST_SUITE_P(Memory, StoreContract, ::testing::Values(Backend::Memory), backend_name);
INSTANTIATE_TEST_SUITE_P(Keyring, StoreContract, ::testing::Values(Backend::Keyring), backend_name);

}  // namespace
}  // namespace norvel::credentials::testing
