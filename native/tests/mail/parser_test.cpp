// The response reader: framing by the grammar, parsing, limits and the readers of particular
// responses. Each input is fed whole and byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "mail/imap_parser.hpp"

using namespace norvel::mail::imap;

namespace {

// Frames `input` fed one byte at a time: need_more until the last byte, then one result.
Frame frame_bytewise(std::string_view input, const Limits& limits = {}) {
  // One Framer is fed ever longer prefixes of the same input. The first result that is not
  // need_more is returned. A complete result before the last byte is a failure, while an early
  // error is allowed.
  Framer framer(limits);
  for (std::size_t n = 1; n <= input.size(); ++n) {
    Frame f = framer.scan(input.substr(0, n));
    if (f.state != Frame::State::need_more) {
      if (n != input.size() && f.state == Frame::State::complete) {
        ADD_FAILURE() << "complete after " << n << " of " << input.size() << " bytes";
      }
      return f;
    }
  }
  return Frame{};
}

// The input must hold exactly one response: it must frame complete, with a length equal to the
// whole input, both whole and byte by byte. Only the framed bytes are parsed. A parse error is
// recorded with its phrase and yields a default Response.
Response parse_ok(std::string_view input, const Limits& limits = {}) {
  Framer whole(limits);
  const Frame f = whole.scan(input);
  EXPECT_EQ(f.state, Frame::State::complete) << input;
  EXPECT_EQ(f.length, input.size()) << input;
  const Frame g = frame_bytewise(input, limits);
  EXPECT_EQ(g.state, Frame::State::complete) << input;
  EXPECT_EQ(g.length, input.size()) << input;
  auto r = parse_response(input.substr(0, f.length), limits);
  if (!r) {
    ADD_FAILURE() << input << " -> " << r.error().phrase;
    return Response{};
  }
  return std::move(r).value();
}

}  // namespace

TEST(ImapParser, StatusResponses) {
  // The bracketed code is split from the text, and the text keeps its parentheses and final
  // period.
  Response r = parse_ok("A1 OK [READ-WRITE] Select completed (0.001 + 0.000 secs).\r\n");
  EXPECT_EQ(r.kind, Response::Kind::tagged);
  EXPECT_EQ(r.tag, "A1");
  EXPECT_EQ(r.status, Response::Status::ok);
  EXPECT_EQ(r.code, "READ-WRITE");
  EXPECT_EQ(r.text, "Select completed (0.001 + 0.000 secs).");

  r = parse_ok("A2 NO [NONEXISTENT] Mailbox doesn't exist: Nulle\r\n");
  EXPECT_EQ(r.status, Response::Status::no);
  EXPECT_EQ(r.code, "NONEXISTENT");
  EXPECT_EQ(r.text, "Mailbox doesn't exist: Nulle");

  // The capability words are read from the code of an untagged OK.
  r = parse_ok("* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] Dovecot ready.\r\n");
  EXPECT_EQ(r.kind, Response::Kind::untagged);
  EXPECT_EQ(r.status, Response::Status::ok);
  EXPECT_EQ(read_capabilities(r), (std::vector<std::string>{"IMAP4rev1", "LITERAL+", "AUTH=PLAIN"}));

  // Free text may hold what would be a literal or an open quote elsewhere.
  r = parse_ok("A3 BAD Error in IMAP command \"LOGIN {3}\r\n");
  EXPECT_EQ(r.status, Response::Status::bad);
  EXPECT_EQ(r.text, "Error in IMAP command \"LOGIN {3}");

  r = parse_ok("+ Ready for literal data\r\n");
  EXPECT_EQ(r.kind, Response::Kind::continuation);
  EXPECT_EQ(r.text, "Ready for literal data");

  r = parse_ok("* BYE Logging out\r\n");
  EXPECT_EQ(r.status, Response::Status::bye);

  r = parse_ok("a1 ok\r\n");  // status words in any case, text may be empty
  EXPECT_EQ(r.status, Response::Status::ok);
}

TEST(ImapParser, DataResponses) {
  // A number before the name is kept apart from the name.
  Response r = parse_ok("* 172 EXISTS\r\n");
  EXPECT_EQ(r.number, 172u);
  EXPECT_EQ(r.name, "EXISTS");

  r = parse_ok("* SEARCH 2 84 882\r\n");
  EXPECT_EQ(try_read_search(r), (std::vector<std::uint32_t>{2, 84, 882}));
  // The line is framed and parsed once with the default limits, not through parse_ok's
  // byte-by-byte rescan.
  std::string big = "* SEARCH";  // a large folder answers on one line
  for (int i = 1; i <= 100000; ++i) big += " " + std::to_string(i);
  Framer framer{Limits{}};
  const Frame f = framer.scan(big + "\r\n");
  ASSERT_EQ(f.state, Frame::State::complete);
  auto parsed = parse_response(big + "\r\n", Limits{});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(try_read_search(parsed.value())->size(), 100000u);
  // An empty SEARCH gives an empty list, not an absent result.
  r = parse_ok("* SEARCH\r\n");
  EXPECT_EQ(try_read_search(r), std::vector<std::uint32_t>{});

  // The delimiter is a quoted string and the name an atom. Attributes keep their backslashes.
  r = parse_ok("* LIST (\\HasNoChildren \\Trash) \".\" Trash\r\n");
  auto list = try_read_list(r);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->attributes, (std::vector<std::string>{"\\HasNoChildren", "\\Trash"}));
  EXPECT_EQ(list->delimiter, ".");
  EXPECT_EQ(list->name, "Trash");

  // A NIL delimiter leaves the optional empty. The 11-byte literal carries a name with quotes, a
  // backslash and parentheses that no atom could hold.
  r = parse_ok("* LIST (\\Noselect) NIL {11}\r\nA \"b\" \\ (c)\r\n");
  list = try_read_list(r);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->delimiter);
  EXPECT_EQ(list->name, "A \"b\" \\ (c)");

  r = parse_ok("* LIST () \"/\" \"Dossier \\\"cit\\\\\xC3\xA9\\\"\"\r\n");
  list = try_read_list(r);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->name, "Dossier \"cit\\\xC3\xA9\"");
}

TEST(ImapParser, NamespaceGroups) {
  // Three groups: personal, other users, shared. Each is NIL or a list of (prefix delimiter)
  // entries. The second shared entry carries extension data, which is accepted.
  auto spaces = try_read_namespace(parse_ok(
      "* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\" \"X-EXT\" (\"a\")))\r\n"));
  ASSERT_TRUE(spaces);
  ASSERT_EQ(spaces->personal.size(), 1u);
  EXPECT_EQ(spaces->personal[0].prefix, "INBOX.");
  EXPECT_EQ(spaces->personal[0].delimiter, ".");
  EXPECT_TRUE(spaces->other_users.empty());
  ASSERT_EQ(spaces->shared.size(), 2u);
  EXPECT_EQ(spaces->shared[1].prefix, "shared.");

  // A namespace delimiter may be NIL.
  spaces = try_read_namespace(parse_ok("* NAMESPACE ((\"\" NIL)) ((\"Other Users/\" \"/\")) NIL\r\n"));
  ASSERT_TRUE(spaces);
  EXPECT_FALSE(spaces->personal[0].delimiter);
  EXPECT_EQ(spaces->other_users[0].prefix, "Other Users/");

  // Refused: two groups, four groups, a group that is not a list of lists, an atom prefix, a
  // missing delimiter, a delimiter given as a list, and an atom instead of a group.
  for (const char* bad : {"* NAMESPACE ((\"\" \"/\")) NIL\r\n", "* NAMESPACE ((\"\" \"/\")) NIL NIL NIL\r\n",
                          "* NAMESPACE (\"\" \"/\") NIL NIL\r\n", "* NAMESPACE ((INBOX \"/\")) NIL NIL\r\n",
                          "* NAMESPACE ((\"\")) NIL NIL\r\n", "* NAMESPACE ((\"\" (\"/\"))) NIL NIL\r\n",
                          "* NAMESPACE ATOM NIL NIL\r\n"})
    EXPECT_FALSE(try_read_namespace(parse_ok(bad))) << bad;

  // LIST-EXTENDED data after the name is allowed; anything else there is not.
  EXPECT_TRUE(try_read_list(parse_ok("* LIST () \"/\" Trash (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n")));
  // An extra atom after the name is not LIST-EXTENDED data, so the reader refuses it.
  EXPECT_FALSE(try_read_list(parse_ok("* LIST () \"/\" Trash extra\r\n")));
}

TEST(ImapParser, FetchWithLiteralsAndItemsInAnyOrder) {
  // The header holds "{5}" inside a literal, where it must not be taken as a literal announcement.
  const std::string header = "Subject: hi\r\nX-Odd: {5}\r\n\r\n";
  // The items come in no particular order. The last piece is built with an explicit 58-byte length
  // because the const char* constructor would stop at the NUL in the 3-byte literal.
  const std::string input = "* 3 FETCH (BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header +
                            " FLAGS (\\Seen \\*) RFC822.SIZE 1234 INTERNALDATE \" 5-Mar-2024 14:07:00 +0100\" UID 99 " +
                            std::string("BODY[1.2]<0> {3}\r\n\0\r\x80 BODY[HEADER.FIELDS (FROM TO)] NIL)\r\n", 58);
  const std::string full(input.data(), input.size());
  Response r = parse_ok(std::string_view(full));
  EXPECT_EQ(r.number, 3u);
  auto f = try_read_fetch(std::move(r));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->uid, 99u);
  EXPECT_EQ(f->size, 1234u);
  // INTERNALDATE keeps its leading space as the quoted string has it.
  EXPECT_EQ(f->internal_date, " 5-Mar-2024 14:07:00 +0100");
  EXPECT_EQ(f->flags, (std::vector<std::string>{"\\Seen", "\\*"}));
  // body() looks up by section text and returns a pointer to an optional. Hence the double
  // dereference, and hence a section sent as NIL is present but holds no value.
  ASSERT_NE(f->body("HEADER"), nullptr);
  EXPECT_EQ(**f->body("HEADER"), header);
  ASSERT_NE(f->body("1.2"), nullptr);
  EXPECT_EQ(**f->body("1.2"), std::string("\0\r\x80", 3));  // literal bytes are taken as they are
  ASSERT_NE(f->body("HEADER.FIELDS (FROM TO)"), nullptr);
  EXPECT_FALSE(*f->body("HEADER.FIELDS (FROM TO)"));
}

TEST(ImapParser, NestedListsOfABodystructure) {
  // BODYSTRUCTURE is kept as a tree of nested lists. The top list has six items: two parts,
  // "mixed", its parameters and two NILs. items[0].items[2].items[1] is the charset value.
  Response r = parse_ok(
      "* 1 FETCH (UID 7 BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 2 1 NIL NIL NIL)"
      "(\"image\" \"png\" NIL \"<c@x>\" NIL \"base64\" 4 NIL NIL NIL) \"mixed\" (\"boundary\" \"b\") NIL NIL))\r\n");
  auto f = try_read_fetch(std::move(r));
  ASSERT_TRUE(f && f->bodystructure);
  ASSERT_EQ(f->bodystructure->items.size(), 6u);
  EXPECT_TRUE(f->bodystructure->items[0].is_list());
  EXPECT_EQ(f->bodystructure->items[0].items[2].items[1].text, "utf-8");
}

TEST(ImapParser, HostileInputs) {
  struct Case {
    std::string input;
    ParseCategory category;
  };
  // Tight limits let each limit be reached with short inputs: 64-byte lines, 256-byte responses,
  // depth 4, 20 values.
  Limits small;
  small.max_line = 64;
  small.max_response = 256;
  small.max_depth = 4;
  small.max_values = 20;
  // Six nested parentheses exceed the depth of 4. The framer passes this line and the parser
  // refuses it.
  const std::string deep = "* X " + std::string(6, '(') + std::string(6, ')') + "\r\n";
  // These are caught by the framer itself: a NUL, a bare CR or LF, a line break inside a quoted
  // string, a line over 64 bytes, and literals larger than the 256-byte response budget or too
  // large to count.
  const Case cases[] = {
      {std::string("* OK nul\0here\r\n", 15), ParseCategory::syntax},
      {"* OK bare\rCR\r\n", ParseCategory::syntax},
      {"* OK bare LF\n", ParseCategory::syntax},
      {"* LIST () \"/\" \"open\r\n", ParseCategory::syntax},          // line break in a quoted string
      {"* 1 FETCH (UID 1 X \"a\rb\")\r\n", ParseCategory::syntax},
      {"* OK " + std::string(100, 'x') + "\r\n", ParseCategory::line_too_long},
      {"* SEARCH " + std::string(100, '1') , ParseCategory::line_too_long},  // no end of line yet
      {"* 1 FETCH (BODY[] {300}\r\n", ParseCategory::too_big},          // literal beyond the budget
      {"* 1 FETCH (BODY[] {99999999999999999999999}\r\n", ParseCategory::too_big},
  };
  for (const Case& c : cases) {
    Framer framer(small);
    const Frame f = framer.scan(c.input);
    ASSERT_EQ(f.state, Frame::State::error) << c.input;
    EXPECT_EQ(f.error.category, c.category) << c.input << " -> " << f.error.phrase;
    // Fed byte by byte, the same input must also end in an error, at whatever byte the framer
    // notices.
    const Frame g = frame_bytewise(c.input, small);
    EXPECT_EQ(g.state, Frame::State::error) << c.input;
  }

  // Framed, but refused by the parser.
  const Case parse_cases[] = {
      {deep, ParseCategory::too_big},
      {"* SEARCH " + std::string("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1") + "\r\n", ParseCategory::too_big},
      {"* 1 FETCH (UID 1\r\n", ParseCategory::syntax},                 // missing ')'
      {"* 1 FETCH UID 1)\r\n", ParseCategory::syntax},                 // unexpected ')'
      {"* 1 FETCH (UID  1)\r\n", ParseCategory::syntax},               // two spaces
      {"* 1 FETCH (UID 1 )\r\n", ParseCategory::syntax},
      {"* LIST (\\X) \"/\" caf\xC3\xA9\r\n", ParseCategory::syntax},  // 8-bit atom
      {"* LIST () \"/\" \"a\\b\"\r\n", ParseCategory::syntax},         // bad escape
      {"* 1 FETCH (BODY[] ~{1}\r\nx)\r\n", ParseCategory::syntax},
      {"* 99999999999 EXISTS\r\n", ParseCategory::syntax},
      {"A1 MAYBE done\r\n", ParseCategory::syntax},
      {"* 1 FETCH (UID 1) junk)\r\n", ParseCategory::syntax},
      {"* 1 FETCH (BODY[HEADER x)\r\n", ParseCategory::syntax},
  };
  // Each of these frames complete but fails to parse. Too deep and too many values (more than 20)
  // are too_big. The rest are syntax: a number too large for the 32-bit field, an unknown status
  // word, a literal with a leading ~, and junk after the closing parenthesis.
  for (const Case& c : parse_cases) {
    Framer framer(small);
    const Frame f = framer.scan(c.input);
    ASSERT_EQ(f.state, Frame::State::complete) << c.input;
    auto r = parse_response(std::string_view(c.input).substr(0, f.length), small);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().category, c.category) << c.input << " -> " << r.error().phrase;
  }
}

TEST(ImapParser, FramerFindsEachResponseOfAStream) {
  const std::string stream =
      "* 2 FETCH (UID 5 BODY[] {4}\r\nab\r\n)\r\n* 3 EXPUNGE\r\nA7 OK done\r\n";
  // Three responses back to back. The first holds a literal whose own CRLF must not end the line.
  Framer framer{Limits{}};
  std::size_t start = 0;
  std::vector<std::string> frames;
  while (start < stream.size()) {
    const Frame f = framer.scan(std::string_view(stream).substr(start));
    ASSERT_EQ(f.state, Frame::State::complete);
    frames.push_back(stream.substr(start, f.length));
    start += f.length;
    // The framer is reset before the next response, since each scan starts at that response's
    // first byte.
    framer.reset();
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], "* 2 FETCH (UID 5 BODY[] {4}\r\nab\r\n)\r\n");
  EXPECT_EQ(frames[2], "A7 OK done\r\n");
}

// A quote left unescaped by the server: the literal announced at the line's end still frames
// the response (which then does not parse), so the stream stays in step.
TEST(ImapParser, AnUnescapedQuoteBeforeALiteral) {
  // The unescaped quote inside "a"b.txt" would leave a quoted string open. The literal {4} at the
  // end of the line still tells the framer how many bytes follow, and that literal also holds a
  // quote.
  const std::string input = "* 2 FETCH (UID 5 BODYSTRUCTURE (\"name\" \"a\"b.txt\") BODY[HEADER] {4}\r\nx\"\r\n)\r\n";
  Framer whole{Limits{}};
  // A following response is appended so the frame length must stop at the end of the first.
  const Frame f = whole.scan(input + "A1 OK done\r\n");
  ASSERT_EQ(f.state, Frame::State::complete);
  EXPECT_EQ(f.length, input.size());
  const Frame g = frame_bytewise(input);
  EXPECT_EQ(g.state, Frame::State::complete);
  EXPECT_EQ(g.length, input.size());
  // Framed correctly, the response is still refused by the parser as syntax.
  auto r = parse_response(input, Limits{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().category, ParseCategory::syntax);
}
