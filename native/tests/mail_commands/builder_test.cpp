// The outgoing message: address checks, header texts that can never start a header of their
// own, the transfer-encoding choice and encoders, and whole messages read back with the
// engine's own MIME reader.
#include <gtest/gtest.h>

#include <regex>

#include "mail/message_builder.hpp"
#include "mail/mime.hpp"

using namespace norvel::mail;

namespace {

// Splits only at CR LF: "a\r\nb" gives {"a", "b"}, "a\r\n" gives {"a"} with no empty last element,
// and a bare LF stays inside its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
    out.push_back(text.substr(start, crlf - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Keeps the header block up to and including the CR LF that ends its last line, without the blank
// line or the body.
std::string header_part(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 2); }

// The names of the header lines that start a header (continuations left out).
std::vector<std::string> header_names(const std::string& message) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(header_part(message)))
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') names.push_back(line.substr(0, line.find(':')));
  return names;
}

// Matches "Name:" case-sensitively at the start of a line and appends continuation lines with
// their leading whitespace, so "To: a,\r\n b" yields " a, b"; if the header occurs more than once,
// the last one wins.
std::string header_value(const std::string& message, const std::string& name) {
  std::string value;
  bool in = false;
  for (const std::string& line : lines_of(header_part(message))) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (in) value += line;
      continue;
    }
    in = line.rfind(name + ":", 0) == 0;
    if (in) value = line.substr(name.size() + 1);
  }
  return value;
}

Mailbox box(std::string address, std::optional<std::string> name = std::nullopt) {
  return Mailbox{std::move(address), std::move(name)};
}

OutgoingMessage simple(std::string body) {
  OutgoingMessage m;
  m.from = box("envoi@example.test");
  m.subject = "Bonjour";
  m.to = {box("bob@example.test", "Bob")};
  m.body_text = std::move(body);
  return m;
}

// A fixed date keeps the bytes predictable; on failure the error text is reported and an empty
// string returned, so the test carries on.
std::string built(const OutgoingMessage& m, std::string boundary = "") {
  BuildOptions o;
  o.date = 1709632800;  // 2024-03-05 10:00:00 UTC
  o.boundary = std::move(boundary);
  auto r = build_message(m, o);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : error_text(r.error()));
  return r.ok() ? r.value() : std::string();
}

std::string without_date(const std::string& message) {
  // Accepts any weekday, time and offset within 2024, so the check holds whatever zone the date is
  // written in.
  static const std::regex date("Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} 2024 [0-9:]{8} [+-][0-9]{4}\r\n");
  EXPECT_TRUE(std::regex_search(message, date)) << message;
  // Every match is removed, so the rest of the message can be compared byte for byte.
  return std::regex_replace(message, date, "");
}

}  // namespace

TEST(OutgoingMailbox, AcceptsOnlyAddressesTheEnvelopeCanCarry) {
  struct Row {
    std::string input;
    std::optional<std::string> accepted;  // the address kept, or refused
  };
  // Surrounding whitespace is trimmed and address literals pass; line breaks, dot misuse,
  // non-ASCII, quoted local parts and a 65-byte local part are refused.
  const std::vector<Row> rows = {
      {"bob@example.test", "bob@example.test"},
      {"  bob@example.test\t", "bob@example.test"},
      {"j.dupont+lettres@sous.example.test", "j.dupont+lettres@sous.example.test"},
      {"o'neil@example.test", "o'neil@example.test"},
      {"x@[127.0.0.1]", "x@[127.0.0.1]"},
      {"x@[IPv6:::1]", "x@[IPv6:::1]"},
      {"", std::nullopt},
      {"bob", std::nullopt},
      {"@example.test", std::nullopt},
      {"bob@", std::nullopt},
      {"a@b@example.test", std::nullopt},
      {"bob dupont@example.test", std::nullopt},
      {"<bob@example.test>", std::nullopt},
      {"bob@example.test>", std::nullopt},
      {"bob@example.test\r\nRCPT TO:<pirate@example.test>", std::nullopt},
      {".bob@example.test", std::nullopt},
      {"bo..b@example.test", std::nullopt},
      {"bob@-example.test", std::nullopt},
      {"bob@example..test", std::nullopt},
      {"élodie@example.test", std::nullopt},
      {"bob@exämple.test", std::nullopt},
      {"\"bob\"@example.test", std::nullopt},
      {std::string(65, 'a') + "@example.test", std::nullopt},
  };
  for (const Row& row : rows) {
    // The display name is left out, so only the address decides.
    auto r = outgoing_mailbox({row.input, std::nullopt});
    if (row.accepted) {
      ASSERT_TRUE(r.ok()) << row.input << ": " << error_text(r.error());
      EXPECT_EQ(r->address, *row.accepted) << row.input;
    } else {
      ASSERT_FALSE(r.ok()) << row.input;
      // The text quotes the address as the page sent it, spaces and all.
      EXPECT_EQ(error_text(r.error()), "requete_invalide: Adresse invalide : " + row.input);
    }
  }
}

TEST(OutgoingMailbox, BlankDisplayNamesCountAsAbsent) {
  for (const std::optional<std::string>& name :
       std::vector<std::optional<std::string>>{std::nullopt, "", " ", "\t \t", "\r\n"}) {
    auto r = outgoing_mailbox({"bob@example.test", name});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->name, std::nullopt) << (name ? *name : "null");
  }
  // The address is trimmed, but a name that is not blank is kept as given, spaces included.
  EXPECT_EQ(outgoing_mailbox({" bob@example.test ", " Bob "})->name, " Bob ");
}

TEST(HeaderText, LineBreaksAndControlsBecomeSpaces) {
  // A CR LF pair becomes a single space, so the injected text stays inside the one header value.
  EXPECT_EQ(header_text("Salut\r\nBcc: pirate@example.test"), "Salut Bcc: pirate@example.test");
  // Each lone CR or LF and each control byte such as 0x01 or 0x7f becomes a space; a tab is kept.
  EXPECT_EQ(header_text("a\rb\nc\x01" "d\x7f" "e\tf"), "a b c d e\tf");
  // Non-ASCII UTF-8 passes unchanged.
  EXPECT_EQ(header_text("Réunion « été »"), "Réunion « été »");
}

TEST(TransferEncoding, ChosenForATransportWithout8Bit) {
  struct Row {
    std::string name, content;
    TransferEncoding expected;
  };
  // A 75-byte line followed by a line break passes as 7bit and a 76-byte one does not; an
  // unterminated last line of 74 passes, one of 75 does not.
  const std::string l75(75, 'a'), l74(74, 'a'), l76(76, 'a');
  const std::vector<Row> rows = {
      {"empty", "", TransferEncoding::seven_bit},
      {"short ASCII lines", "Bonjour,\nA demain.\n", TransferEncoding::seven_bit},
      {"first line of 75", l75 + "\n" + l74, TransferEncoding::seven_bit},
      {"first line of 76", l76 + "\nb", TransferEncoding::quoted_printable},
      {"second line of 75", "a\n" + l75, TransferEncoding::quoted_printable},
      {"CR LF lines", l75 + "\r\n" + l74 + "\r\n", TransferEncoding::seven_bit},
      {"French text", "Bonjour à tous,\nvoici le compte rendu de la réunion.\n", TransferEncoding::quoted_printable},
      {"mostly non-ASCII", "Καλημέρα σας, φίλοι", TransferEncoding::base64},
      {"not UTF-8", std::string("caf\xe9 cr\xe8me"), TransferEncoding::base64},
      {"binary", std::string("\x00\x01\x02 PNG", 8), TransferEncoding::base64},
      // A NUL may not travel as 7bit even in short ASCII lines.
      {"ASCII with a NUL", std::string("texte\0 avec un octet nul", 25), TransferEncoding::quoted_printable},
  };
  for (const Row& row : rows) EXPECT_EQ(choose_encoding(row.content), row.expected) << row.name;
}

TEST(TransferEncoding, QuotedPrintableLinesAndEscapes) {
  struct Row {
    std::string input, expected;
  };
  // '=' becomes =3D, a space or tab right before a line end is escaped (=20, =09), and a long line
  // gets a soft break "=\r\n" after 75 characters, so no output line exceeds 76.
  const std::vector<Row> rows = {
      {"a=b", "a=3Db"},
      {"été", "=C3=A9t=C3=A9"},
      {"fin \r\nsuite\t\r\n", "fin=20\r\nsuite=09\r\n"},
      {"mi lieu", "mi lieu"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {std::string(76, 'x'), std::string(76, 'x')},
      // An escape is never cut by a soft break.
      {std::string(74, 'x') + "é", std::string(74, 'x') + "=\r\n=C3=A9"},
  };
  for (const Row& row : rows) EXPECT_EQ(encode_body(row.input, TransferEncoding::quoted_printable), row.expected) << row.input;

  std::string long_french;
  // Repeating "déjà vu = été " 40 times mixes escapes and literal '=' across many breaks, and each
  // output line is checked against 76.
  for (int i = 0; i < 40; ++i) long_french += "déjà vu = été ";
  for (const std::string& line : lines_of(encode_body(long_french, TransferEncoding::quoted_printable)))
    EXPECT_LE(line.size(), 76u) << line;
}

TEST(TransferEncoding, Base64InLinesOf76) {
  // 200 bytes make 268 base64 characters (67 groups of 4), which split into lines of 76, 76, 76
  // and 40.
  const std::string content(200, '\xff');
  const auto lines = lines_of(encode_body(content, TransferEncoding::base64));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[3].size(), 268u - 3 * 76);
  // A lone LF and a lone CR each become CR LF; an existing CR LF is kept as it is.
  EXPECT_EQ(crlf_line_ends("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
}

TEST(Boundary, FortyLettersAndDigitsAtRandom) {
  // Two calls must differ, and each must be exactly 40 ASCII letters and digits.
  const std::string a = random_boundary(), b = random_boundary();
  EXPECT_EQ(a.size(), 40u);
  EXPECT_TRUE(std::regex_match(a, std::regex("[A-Za-z0-9]{40}"))) << a;
  EXPECT_NE(a, b);
}

TEST(BuildMessage, PlainMessageBytes) {
  const std::string m = built(simple("Salut Bob,\na demain.\n"));
  // The body's LF line ends come out as CR LF, and short ASCII lines travel as 7bit.
  EXPECT_EQ(without_date(m),
            "From: envoi@example.test\r\n"
            "Subject: Bonjour\r\n"
            "To: Bob <bob@example.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Salut Bob,\r\na demain.\r\n");
  // Date sits between To and MIME-Version, where without_date removed it.
  EXPECT_EQ(header_names(m),
            (std::vector<std::string>{"From", "Subject", "To", "Date", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding"}));
}

TEST(BuildMessage, AccentedSubjectNamesAndBodyAreEncoded) {
  OutgoingMessage msg = simple("Bonjour à tous,\nle café est prêt.");
  msg.subject = "Réunion d’équipe";
  msg.to = {box("elodie@example.test", "Élodie Martin")};
  msg.cc = {box("copie@example.test", "Copie")};
  const std::string m = built(msg);
  // Every byte is below 0x80: the subject and display names are encoded in the header and the body
  // is quoted-printable.
  for (const std::string& line : lines_of(m))
    for (char c : line) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << line;  // 7-bit on the wire
  EXPECT_NE(m.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  EXPECT_NE(m.find("\r\n\r\nBonjour =C3=A0 tous,\r\nle caf=C3=A9 est pr=C3=AAt.\r\n"), std::string::npos) << m;

  // The engine's own header reader decodes the subject and the names back to their UTF-8 text.
  const HeaderRecord h = build_header("INBOX", FetchSummary{}, header_part(m));
  EXPECT_EQ(h.subject, "Réunion d’équipe");
  EXPECT_EQ(h.to, (std::vector<Address>{{"elodie@example.test", "Élodie Martin"}}));
  EXPECT_EQ(h.cc, (std::vector<Address>{{"copie@example.test", "Copie"}}));
  EXPECT_EQ(h.from, (std::vector<Address>{{"envoi@example.test", std::nullopt}}));
}

TEST(BuildMessage, HeaderTextsCannotAddHeadersOrRecipients) {
  OutgoingMessage msg = simple("x");
  // The subject tries to start a Bcc header and then a body; the names below hold a comma, angle
  // brackets, quotes, a backslash and a line break.
  msg.subject = "Salut\r\nBcc: pirate@example.test\r\n\r\ncorps pirate";
  msg.to = {box("jean@example.test", "Dupont, Jean"), box("eve@example.test", "Eve <pirate@example.test>"),
            box("q@example.test", "Le \"chef\" \\ moi"), box("n@example.test", "Nom\r\nCc: pirate@example.test")};
  const std::string m = built(msg);
  // No Bcc or Cc header appears among the names, so nothing injected started a header.
  EXPECT_EQ(header_names(m),
            (std::vector<std::string>{"From", "Subject", "To", "Date", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding"}))
      << m;
  // Each name round-trips intact except the line break, which came back as a space.
  const auto to = parse_addresses(header_value(m, "To"));
  EXPECT_EQ(to, (std::vector<Address>{{"jean@example.test", "Dupont, Jean"},
                                      {"eve@example.test", "Eve <pirate@example.test>"},
                                      {"q@example.test", "Le \"chef\" \\ moi"},
                                      {"n@example.test", "Nom Cc: pirate@example.test"}}))
      << header_value(m, "To");
  // Each of the three CR LF pairs turned into one space, hence two spaces before "corps".
  EXPECT_EQ(build_header("INBOX", FetchSummary{}, header_part(m)).subject,
            "Salut Bcc: pirate@example.test  corps pirate");
}

TEST(BuildMessage, BccIsNeverWritten) {
  OutgoingMessage msg = simple("x");
  msg.bcc = {box("cachee@example.test", "Cachée")};
  std::string m = built(msg);
  // Blind-copy addresses appear nowhere in the sent bytes.
  EXPECT_EQ(m.find("cachee"), std::string::npos) << m;

  msg.to.clear();  // only blind copies: no recipient header at all
  m = built(msg);
  EXPECT_EQ(header_names(m), (std::vector<std::string>{"From", "Subject", "Date", "MIME-Version", "Content-Type",
                                                       "Content-Transfer-Encoding"}));

  // The sender's own copy names them, in the header block, the rest unchanged.
  msg.bcc.push_back(box("autre@example.test", ""));
  // The copy kept by the sender gets a Bcc header placed after Date, before MIME-Version.
  const std::string own = with_bcc_header(m, msg);
  EXPECT_EQ(header_names(own), (std::vector<std::string>{"From", "Subject", "Date", "Bcc", "MIME-Version",
                                                         "Content-Type", "Content-Transfer-Encoding"}));
  // at points at the 'B' of "Bcc:", and end + 2 at the 'M' of "MIME-Version", so cutting between
  // them must give back the message without the header.
  const std::size_t at = own.find("\r\nBcc: ") + 2;
  const std::size_t end = own.find("\r\nMIME-Version: ");
  EXPECT_EQ(own.substr(0, at) + own.substr(end + 2), m);
  // The named mailbox is written with its address in angle brackets, while one with an empty name
  // is written as the bare address.
  EXPECT_NE(own.substr(at, end - at).find("<cachee@example.test>, autre@example.test"), std::string::npos) << own;
  msg.bcc.clear();
  // With no blind copies, the message comes back byte for byte unchanged.
  EXPECT_EQ(with_bcc_header(m, msg), m);
}

TEST(BuildMessage, MultipartBytesWithAttachments) {
  OutgoingMessage msg = simple("Ci-joint.");
  msg.attachments = {{"rapport.txt", "ligne 1\nligne 2\n"}, {"image.bin", std::string("\x89PNG\x00\xff", 6)}};
  // A fixed 40-byte boundary makes the multipart bytes predictable.
  const std::string boundary(40, 'B');
  // The text part comes first, then each attachment in order; the 6 binary bytes become the 8
  // base64 characters "iVBORwD/", and the last delimiter ends with "--".
  EXPECT_EQ(without_date(built(msg, boundary)),
            "From: envoi@example.test\r\n"
            "Subject: Bonjour\r\n"
            "To: Bob <bob@example.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n"
            "\r\n"
            "--" + boundary + "\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Ci-joint.\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: attachment; filename=rapport.txt\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "ligne 1\r\nligne 2\r\n\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: attachment; filename=image.bin\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "iVBORwD/\r\n"
            "--" + boundary + "--\r\n");
}

TEST(BuildMessage, AttachmentsReadBackWithTheirNamesAndBytes) {
  std::string binary;
  // Since 7 and 256 share no factor, the 3000 bytes take every value from 0 to 255.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7 % 256);
  // A single 300-byte line cannot travel as 7bit.
  std::string long_lines(300, 'z');
  OutgoingMessage msg = simple("Voilà les fichiers.\n");
  // The list holds a non-ASCII name, a repeated name, a name with a quote and a line break, and an
  // empty attachment.
  msg.attachments = {{"été 2024.pdf", binary},
                     {"notes.txt", "première ligne\nseconde ligne\n"},
                     {"notes.txt", long_lines},
                     {"a\"b\r\nContent-Type: text/html.txt", "x"},
                     {"vide", ""}};
  const std::string m = built(msg);
  // A multipart message has no top-level Content-Transfer-Encoding header, which leaves six.
  EXPECT_EQ(header_names(m).size(), 6u);  // the file names added no header to the message

  auto parsed = ParsedMessage::parse(m);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const MimeWalk walk = walk_mime(*parsed);
  EXPECT_EQ(walk.text, "Voilà les fichiers.\r\n");
  ASSERT_EQ(walk.attachments.size(), 5u);
  const std::vector<std::string> names = {"été 2024.pdf", "notes.txt", "notes.txt", "a\"b Content-Type: text/html.txt",
                                          "vide"};
  // Valid UTF-8 content travels with CR LF line ends; anything else byte for byte.
  const std::vector<std::string> contents = {binary, "première ligne\r\nseconde ligne\r\n", long_lines, "x", ""};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(walk.attachments[i].filename, names[i]);
    EXPECT_EQ(walk.attachments[i].mime_type, "application/octet-stream");
    EXPECT_FALSE(walk.attachments[i].inline_);
    // The text body is part 1, so attachment i is part i + 2.
    const std::uint32_t number = static_cast<std::uint32_t>(i + 2);
    auto part = find_part(*parsed, std::vector<std::uint32_t>{number});
    ASSERT_TRUE(part && part->content) << i;
    EXPECT_EQ(*part->content, contents[i]) << names[i];
  }
}

TEST(OutgoingMessageId, AcceptsIdsAsHeadersCarryThem) {
  struct Row {
    std::string given;
    std::optional<std::string> bare;  // none: refused
  };
  // Angle brackets and surrounding spaces are stripped, and a second '@' is accepted here; 887 a's
  // plus the 13 bytes of "@example.test" make 900 and pass, while 890 make 903 and are refused.
  const std::vector<Row> rows = {
      {"abc.123@example.test", "abc.123@example.test"},
      {"<abc.123@example.test>", "abc.123@example.test"},
      {" <CAF$x+y=z/1@mail.example.test> ", "CAF$x+y=z/1@mail.example.test"},
      {"a@[192.0.2.1]", "a@[192.0.2.1]"},
      {"x@y@z.test", "x@y@z.test"},
      {"", std::nullopt},
      {"<>", std::nullopt},
      {"sans-arobase", std::nullopt},
      {"@example.test", std::nullopt},
      {"abc@", std::nullopt},
      {"a b@example.test", std::nullopt},
      {"a@example.test>\r\nBcc: pirate@example.test", std::nullopt},
      {"a@example.test\nX: y", std::nullopt},
      {"<a@example.test> <b@example.test>", std::nullopt},
      {"a<b@example.test", std::nullopt},
      {"é@example.test", std::nullopt},
      {std::string(890, 'a') + "@example.test", std::nullopt},
      {std::string(887, 'a') + "@example.test", std::string(887, 'a') + "@example.test"},
  };
  for (const Row& row : rows) {
    auto id = outgoing_message_id(row.given);
    if (row.bare) {
      ASSERT_TRUE(id.ok()) << row.given << ": " << error_text(id.error());
      EXPECT_EQ(*id, *row.bare);
    } else {
      ASSERT_FALSE(id.ok()) << row.given;
      EXPECT_EQ(error_text(id.error()), "requete_invalide: Identifiant de message invalide : " + row.given);
    }
  }
}

TEST(BuildMessage, ReplyHeadersThreadUnderTheMessageAnswered) {
  OutgoingMessage msg = simple("Merci.");
  msg.in_reply_to = "c@example.test";
  msg.references = {"a@example.test", "b@example.test", "c@example.test"};
  const std::string m = built(msg);
  EXPECT_EQ(header_names(m),
            (std::vector<std::string>{"From", "Subject", "To", "Date", "In-Reply-To", "References", "MIME-Version",
                                      "Content-Type", "Content-Transfer-Encoding"}))
      << m;
  // Each id is written in angle brackets, and References puts one id per line, the later ones
  // folded onto lines that start with a space.
  EXPECT_NE(m.find("\r\nIn-Reply-To: <c@example.test>\r\nReferences: <a@example.test>\r\n <b@example.test>\r\n"
                   " <c@example.test>\r\nMIME-Version: 1.0\r\n"),
            std::string::npos)
      << m;
  // No line may exceed 998 bytes, however many references there are.
  for (const std::string& line : lines_of(m)) EXPECT_LE(line.size(), 998u);

  // Read back by the engine's own reader, as the page will see the reply.
  const HeaderRecord h = build_header("INBOX", FetchSummary{}, header_part(m));
  EXPECT_EQ(h.in_reply_to, "c@example.test");
  EXPECT_EQ(h.references, (std::vector<std::string>{"a@example.test", "b@example.test", "c@example.test"}));

  // With no reply data, neither In-Reply-To nor References is written.
  msg.in_reply_to.reset();
  msg.references.clear();
  EXPECT_EQ(header_names(built(msg)),
            (std::vector<std::string>{"From", "Subject", "To", "Date", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding"}));
}
