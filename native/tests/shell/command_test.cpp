// Argument readers and the reply channel: what every command body relies on.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/args.hpp"
#include "shell/command.hpp"

namespace shell {
namespace {

// call_with parses the argument text into a call named set_unread_badge, so every error message is
// expected to name that command.
CommandCall call_with(std::string_view args_json) {
  CommandCall c;
  c.name = "set_unread_badge";
  c.args = nlohmann::json::parse(args_json);
  return c;
}

struct Case {
  const char* args;
  bool ok;
  std::uint64_t value;
  const char* error_part;
};

// arg<std::uint32_t> must accept integers from 0 to 4294967295 and nothing else. Each refusal must
// name the key and the command, plus a fragment giving the kind of fault. 2.0 is refused as a
// decimal even though its value is whole, and the key lookup is case-sensitive, so "Count" counts
// as absent.
TEST(ArgumentReaders, U32Table) {
  const Case cases[] = {
      {R"({"count":0})", true, 0, ""},
      {R"({"count":4294967295})", true, 4294967295u, ""},
      {R"({"count":4294967296})", false, 0, "trop grande"},
      {R"({"count":-1})", false, 0, "négatif"},
      {R"({"count":1.5})", false, 0, "virgule"},
      {R"({"count":2.0})", false, 0, "virgule"},
      {R"({"count":"3"})", false, 0, "un texte reçu"},
      {R"({"count":null})", false, 0, "null reçu"},
      {R"({})", false, 0, "absente"},
      {R"({"Count":1})", false, 0, "absente"},
  };
  for (const auto& c : cases) {
    auto call = call_with(c.args);
    auto r = arg<std::uint32_t>(call, "count");
    ASSERT_EQ(r.ok(), c.ok) << c.args;
    if (c.ok) {
      EXPECT_EQ(*r, c.value) << c.args;
    } else {
      EXPECT_NE(r.error().find("« count »"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("« set_unread_badge »"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.args << " -> " << r.error();
    }
  }
}

// For 64-bit readers the top value 18446744073709551615 is accepted, while one more and any
// negative number are refused.
TEST(ArgumentReaders, U64TakesTheFullRange) {
  auto top = call_with(R"({"offset":18446744073709551615})");
  ASSERT_TRUE(arg<std::uint64_t>(top, "offset").ok());
  EXPECT_EQ(*arg<std::uint64_t>(top, "offset"), 18446744073709551615ull);
  EXPECT_FALSE(arg<std::uint64_t>(call_with(R"({"offset":18446744073709551616})"), "offset").ok());
  EXPECT_FALSE(arg<std::uint64_t>(call_with(R"({"offset":-5})"), "offset").ok());
}

TEST(ArgumentReaders, OrNullAndAnyValue) {
  // For an optional reader, a missing key and an explicit null both give an empty optional. A
  // value of the wrong type is still an error.
  for (const char* absent : {R"({})", R"({"limite":null})"}) {
    auto r = arg<std::optional<std::uint32_t>>(call_with(absent), "limite");
    ASSERT_TRUE(r.ok()) << absent;
    EXPECT_FALSE(r->has_value());
  }
  auto present = arg<std::optional<std::uint32_t>>(call_with(R"({"limite":200})"), "limite");
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(**present, 200u);
  EXPECT_FALSE((arg<std::optional<std::uint32_t>>(call_with(R"({"limite":"200"})"), "limite").ok()));
  EXPECT_FALSE((arg<std::optional<std::string>>(call_with(R"({"search":3})"), "search").ok()));

  // Any JSON value, null included, as long as the key is there.
  EXPECT_TRUE(arg<nlohmann::json>(call_with(R"({"reglages":null})"), "reglages").ok());
  auto missing = arg<nlohmann::json>(call_with(R"({})"), "reglages");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("« reglages »"), std::string::npos);
  // Records refuse null.
  EXPECT_FALSE(arg_value(call_with(R"({"account":null})"), "account").ok());
}

// One bad element makes the whole list fail, and a lone value where a list is expected is refused
// too.
TEST(ArgumentReaders, Lists) {
  auto uids = arg<std::vector<std::uint32_t>>(call_with(R"({"uids":[1,2,4294967295]})"), "uids");
  ASSERT_TRUE(uids.ok());
  EXPECT_EQ(*uids, (std::vector<std::uint32_t>{1, 2, 4294967295u}));
  EXPECT_FALSE((arg<std::vector<std::uint32_t>>(call_with(R"({"uids":[1,-2]})"), "uids").ok()));
  EXPECT_FALSE((arg<std::vector<std::string>>(call_with(R"({"extensions":["pdf",1]})"), "extensions").ok()));
  EXPECT_FALSE((arg<std::vector<std::string>>(call_with(R"({"extensions":"pdf"})"), "extensions").ok()));
}

struct Record {
  std::string name;
  std::uint32_t count = 0;
  std::vector<std::string> tags;
  std::size_t letters = 0;
};

// A record argument's own reader: the length of a text, refusing the empty one.
Result<std::size_t> letters_of(const nlohmann::json& v) {
  // Any non-string value, and the empty string, fail with a message of the reader's own. A valid
  // word gives its length in bytes, e.g. "abc" gives 3.
  if (!v.is_string() || v.get<std::string>().empty()) return Err{"un texte non vide attendu"};
  return v.get<std::string>().size();
}

// Fields are read in the order listed. absent_is_default lets tags be missing or null and stay
// empty. word is read through letters_of into the letters field.
Result<Record> read_record(std::string_view args_json) {
  return read_args<Record>(call_with(args_json), field("name", &Record::name), field("count", &Record::count),
                           field("tags", &Record::tags, absent_is_default), field("word", &Record::letters, letters_of));
}

// Only the first wrong key in declared order is reported. The fourth row also has a bad count and
// a bad word, but its message names only the missing name.
TEST(ArgumentRecords, ReadInDeclaredOrderNamingTheFirstWrongKeyOnly) {
  struct Row {
    const char* args;
    const char* error;  // "" when the record reads
  };
  const Row rows[] = {
      {R"({"name":"a","count":2,"tags":["x"],"word":"abc"})", ""},
      {R"({"name":"a","count":2,"tags":null,"word":"abc"})", ""},
      {R"({"name":"a","count":2,"word":"abc"})", ""},
      {R"({"count":-1,"word":""})",
       "Argument « name » invalide pour la commande « set_unread_badge » : la clé est absente."},
      {R"({"name":"a","count":-1,"word":""})",
       "Argument « count » invalide pour la commande « set_unread_badge » : un entier de 0 à 4294967295 attendu, "
       "un entier négatif reçu."},
      {R"({"name":"a","count":1,"tags":"x","word":""})",
       "Argument « tags » invalide pour la commande « set_unread_badge » : une liste de textes attendu, un texte "
       "reçu."},
      {R"({"name":"a","count":1,"word":""})",
       "Argument « word » invalide pour la commande « set_unread_badge » : un texte non vide attendu."},
      {R"({"name":"a","count":1,"word":null})",
       "Argument « word » invalide pour la commande « set_unread_badge » : une valeur attendue, null reçu."},
  };
  for (const Row& row : rows) {
    auto r = read_record(row.args);
    if (*row.error == '\0') {
      ASSERT_TRUE(r.ok()) << row.args << ": " << r.error();
      EXPECT_EQ(r->name, "a");
      EXPECT_EQ(r->count, 2u);
      EXPECT_EQ(r->letters, 3u);
    } else {
      ASSERT_FALSE(r.ok()) << row.args;
      EXPECT_EQ(r.error(), row.error) << row.args;
    }
  }
  EXPECT_EQ(read_record(R"({"name":"a","count":2,"tags":["x","y"],"word":"abc"})")->tags,
            (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(read_record(R"({"name":"a","count":2,"word":"abc"})")->tags.empty());
}

// Recorder logs each answer as its kind followed by the payload, so tests can check how many
// answers were sent and in what order.
class Recorder final : public ReplySink {
 public:
  std::vector<std::string> got;
  void json(std::string s) override { got.push_back("json " + s); }
  void bytes(ByteBuffer d) override { got.push_back("bytes " + std::to_string(d.size())); }
  void error(std::string t) override { got.push_back("error " + t); }
};

// Four answers are expected. In the first block the value wins and the later error is dropped. A
// reply dropped unanswered sends an error. A move-assignment over an unanswered reply makes that
// reply answer with an error first, and the moved-in reply then answers null.
TEST(Reply, FirstAnswerWinsAndADroppedReplyStillAnswers) {
  auto sink = std::make_shared<Recorder>();
  {
    Reply r(sink);
    r.value(nlohmann::json{{"a", 1}});
    r.error("trop tard");
    EXPECT_TRUE(r.answered());
  }
  {
    Reply dropped(sink);
  }
  {
    Reply a(sink);
    Reply b(sink);
    a = std::move(b);  // the overwritten reply answers before it goes
    a.null();
  }
  ASSERT_EQ(sink->got.size(), 4u);
  EXPECT_EQ(sink->got[0], R"(json {"a":1})");
  EXPECT_TRUE(sink->got[1].starts_with("error ")) << sink->got[1];
  EXPECT_TRUE(sink->got[2].starts_with("error ")) << sink->got[2];
  EXPECT_EQ(sink->got[3], "json null");
}

// The 0xff byte is invalid UTF-8. Serializing it must still produce one JSON answer instead of
// throwing, and only the valid prefix is checked.
TEST(Reply, InvalidUtf8IsReplacedNotThrown) {
  auto sink = std::make_shared<Recorder>();
  Reply r(sink);
  r.value(nlohmann::json(std::string("nom\xff", 4)));
  ASSERT_EQ(sink->got.size(), 1u);
  EXPECT_TRUE(sink->got[0].starts_with("json \"nom")) << sink->got[0];
}

// Raw bytes cross the channel in storage handed over, never copied on the way; a chunk-sized
// block is reused once given back, never while it is still held.
TEST(ByteBuffer, HandsItsStorageOverAndReusesAChunkOnlyOnceGivenBack) {
  // A buffer built from a moved vector keeps that vector's storage, while a copy gets storage of
  // its own with the same bytes.
  std::vector<std::uint8_t> v{1, 2, 3};
  const std::uint8_t* where = v.data();
  ByteBuffer from_vector(std::move(v));
  EXPECT_EQ(from_vector.data(), where);
  EXPECT_EQ(from_vector.to_vector(), (std::vector<std::uint8_t>{1, 2, 3}));
  ByteBuffer copy = from_vector;
  EXPECT_NE(copy.data(), from_vector.data());
  EXPECT_EQ(copy.to_vector(), from_vector.to_vector());

  // kChunk is 4 << 20 = 4194304 bytes. Two chunks that are both alive must never share a block.
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  ByteBuffer first = ByteBuffer::uninitialised(kChunk);
  std::fill_n(first.data(), kChunk, std::uint8_t{0xab});
  ByteBuffer second = ByteBuffer::uninitialised(kChunk);
  EXPECT_NE(first.data(), second.data());
  const std::uint8_t* block = first.data();
  // hand_over leaves the buffer empty and returns the size, the owner and the release function
  // that give the block back.
  ByteBuffer::Handover given = std::move(first).hand_over();
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(given.size, kChunk);
  given.release(given.owner);  // as the web view does once the page has read it
  ByteBuffer third = ByteBuffer::uninitialised(kChunk);
  // After the release, the next chunk-sized request gets the same block back.
  EXPECT_EQ(third.data(), block);
  third.shrink_to(10);
  EXPECT_EQ(third.size(), 10u);
  // A block far larger than asked is not held for a small buffer.
  third = ByteBuffer();
  ByteBuffer small = ByteBuffer::uninitialised(kChunk / 4);
  EXPECT_NE(small.data(), block);
}

}  // namespace
}  // namespace shell
