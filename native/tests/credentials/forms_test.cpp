// The JSON forms of the stored entries, the Base64 of the Basic header and the mailbox-name
// comparison: pure functions, no store.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "credentials/credentials.hpp"
#include "shell/base64.hpp"

namespace norvel::credentials {
namespace {

constexpr const char* kParseError = "[json.exception.parse_error.101]";

struct AccountCase {
  const char* name;
  std::string input;
  std::optional<StoredAccount> expected;  // nullopt: an error
  std::string error = {};                 // the error text, or its start when it ends with '*'
};

// A row expects a value, or an error text (only its start when it ends with '*').
template <class T>
void expect_row(const Result<T>& got, const std::optional<T>& value, const std::string& error,
                const std::string& row) {
  if (value) {
    ASSERT_TRUE(got.ok()) << row << ": " << got.error();
    EXPECT_EQ(*got, *value) << row;
    return;
  }
  ASSERT_FALSE(got.ok()) << row;
  if (!error.empty() && error.back() == '*')
    EXPECT_EQ(got.error().rfind(error.substr(0, error.size() - 1), 0), 0u) << row << ": " << got.error();
  else
    EXPECT_EQ(got.error(), error) << row;
}

TEST(StoredAccountForm, ReadsStrictly) {
  const std::string star = std::string(kParseError) + "*";
  const std::vector<AccountCase> cases = {
      {"all three", R"({"server":"https://c.fr","username":"lea","display_name":"Léa"})",
       StoredAccount{"https://c.fr", "lea", "Léa"}},
      {"any order, blanks around", " \n{ \"display_name\" : \"D\", \"username\":\"u\",\"server\":\"s\" }\t ",
       StoredAccount{"s", "u", "D"}},
      {"no display_name", R"({"server":"s","username":"u"})", StoredAccount{"s", "u", ""}},
      {"unknown keys skipped", R"({"x":null,"server":"s","y":{"a":[1,{"b":2}]},"username":"u","z":3})",
       StoredAccount{"s", "u", ""}},
      {"kept byte for byte", R"({"server":" https://C.fr/ ","username":" Lea|x ","display_name":"a\"b\\c\u00e9\ud83d\ude00"})",
       StoredAccount{" https://C.fr/ ", " Lea|x ", "a\"b\\cé😀"}},
      {"trailing text", R"({"server":"s","username":"u"} x)", std::nullopt, star},
      {"two objects", R"({"server":"s","username":"u"}{})", std::nullopt, star},
      {"empty text", "", std::nullopt, star},
      {"truncated", R"({"server":"s","username":)", std::nullopt, star},
      {"invalid UTF-8", "{\"server\":\"\xC3\",\"username\":\"u\"}", std::nullopt, star},
      {"null", "null", std::nullopt, "un objet attendu, null reçu"},
      {"array", "[]", std::nullopt, "un objet attendu, une liste reçue"},
      {"text", R"("s|u")", std::nullopt, "un objet attendu, un texte reçu"},
      {"server twice", R"({"server":"a","username":"u","server":"b"})", std::nullopt, R"(clé « server » en double)"},
      {"unknown key twice", R"({"server":"a","username":"u","x":1,"x":2})", std::nullopt, R"(clé « x » en double)"},
      {"missing server", R"({"username":"u"})", std::nullopt, R"(clé « server » absente)"},
      {"missing username", R"({"server":"s","display_name":"d"})", std::nullopt, R"(clé « username » absente)"},
      {"number server", R"({"server":1,"username":"u"})", std::nullopt,
       R"(clé « server » : un texte attendu, un nombre reçu)"},
      {"null display_name", R"({"server":"s","username":"u","display_name":null})", std::nullopt,
       R"(clé « display_name » : un texte attendu, null reçu)"},
      {"object username", R"({"server":"s","username":{}})", std::nullopt,
       R"(clé « username » : un texte attendu, un objet reçu)"},
  };
  for (const auto& c : cases) expect_row(parse_stored_account(c.input), c.expected, c.error, c.name);
}

TEST(StoredAccountForm, WritesCompactInFieldOrder) {
  const std::vector<std::pair<StoredAccount, std::string>> cases = {
      {{"https://c.fr", "lea", ""}, R"({"server":"https://c.fr","username":"lea","display_name":""})"},
      {{"s/x", "é ü", "Léa \"L\" \\ 😀"}, R"({"server":"s/x","username":"é ü","display_name":"Léa \"L\" \\ 😀"})"},
      {{"a\nb", "\t\x01", "\x7f"}, "{\"server\":\"a\\nb\",\"username\":\"\\t\\u0001\",\"display_name\":\"\x7f\"}"},
  };
  for (const auto& [account, text] : cases) {
    EXPECT_EQ(serialize_stored_account(account), text);
    auto back = parse_stored_account(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, account);
  }
}

TEST(NameListForm, ReadsAnArrayOfTextsOnly) {
  struct Case {
    const char* input;
    std::optional<std::vector<std::string>> expected;
    std::string error = {};
  };
  const std::string star = std::string(kParseError) + "*";
  const std::vector<Case> cases = {
      {"[]", std::vector<std::string>{}},
      {R"( ["Alpha","b@x.fr"] )", std::vector<std::string>{"Alpha", "b@x.fr"}},
      {R"(["a","a"])", std::vector<std::string>{"a", "a"}},
      {"[1]", std::nullopt, "une liste de textes attendue, elle contient un nombre"},
      {R"(["a",null])", std::nullopt, "une liste de textes attendue, elle contient null"},
      {"{}", std::nullopt, "une liste attendue, un objet reçu"},
      {"null", std::nullopt, "une liste attendue, null reçu"},
      {R"(["a"] [])", std::nullopt, star},
      {"", std::nullopt, star},
  };
  for (const auto& c : cases) expect_row(parse_name_list(c.input), c.expected, c.error, c.input);
  EXPECT_EQ(serialize_name_list({}), "[]");
  EXPECT_EQ(serialize_name_list({"Alpha", "b\"c", "é"}), R"(["Alpha","b\"c","é"])");
}

TEST(Base64, StandardAlphabetWithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"lea:", "bGVhOg=="},                              // empty password
      {"Léa:mot de passé", "TMOpYTptb3QgZGUgcGFzc8Op"},  // from the UTF-8 bytes
      {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},  // both extra symbols, a NUL byte
      {std::string(57, 'x'), "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"},  // no line break at 76
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shell::base64_encode(in), out) << in;
}

TEST(MailboxName, FoldsAsciiLettersOnly) {
  struct Case { const char* a; const char* b; bool same; };
  const std::vector<Case> cases = {
      {"Alpha", "alpha", true},
      {"ALPHA@NORVELMAIL.FR", "alpha@norvelmail.fr", true},
      {"Élise", "élise", false},  // non-ASCII letters are not folded
      {"alpha", "alpha ", false},
      {" alpha", "alpha", false},
      {"[", "{", false},  // differ by the case bit, but are not letters
      {"@", "`", false},
      {"Z", "z", true},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_mailbox_name(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(listed_form({"Alpha", "b"}, "ALPHA"), "Alpha");
  EXPECT_EQ(listed_form({"Alpha", "b"}, "c"), "c");
}

}  // namespace
}  // namespace norvel::credentials
