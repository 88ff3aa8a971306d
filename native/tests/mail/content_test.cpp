// Message content without a server: BODYSTRUCTURE walk, header records, previews, the MIME walk
// of whole messages, part addresses, and the small text helpers.
#include <gtest/gtest.h>

#include "mail/bodystructure.hpp"
#include "mail/message.hpp"
#include "mail/mime.hpp"
#include "shell/base64.hpp"
#include "mail/session.hpp"
#include "mail/window.hpp"

using namespace norvel::mail;

namespace {

// The BODYSTRUCTURE text is wrapped in a FETCH line and parsed with default limits. An empty Value
// comes back if parsing fails or the response has no body structure, and a parse failure is also
// reported against the text.
imap::Value structure(const std::string& text) {
  const std::string line = "* 1 FETCH (BODYSTRUCTURE " + text + ")\r\n";
  auto r = imap::parse_response(line, imap::Limits{});
  EXPECT_TRUE(r.ok()) << text;
  if (!r) return {};
  auto f = imap::try_read_fetch(std::move(r).value());
  return f && f->bodystructure ? *f->bodystructure : imap::Value{};
}

// A found part is shown as "section/encoding/charset" and an absent one as "-", so each case fits
// in one comparable string.
std::string sections(const std::optional<PreviewPart>& p) {
  return p ? p->section_text() + "/" + p->encoding + "/" + p->charset : "-";
}

// A failed parse is reported as a test failure before the value is taken.
ParsedMessage parse(const std::string& raw) {
  auto m = ParsedMessage::parse(raw);
  EXPECT_TRUE(m.ok());
  return std::move(m).value();
}

}  // namespace

// The expected strings show the defaults: a NIL encoding becomes "7bit" and a missing charset
// "utf-8". Encodings come back lowercased while charsets keep their case. Sections number parts by
// position, with nesting giving "1.2". A part counts as an attachment if it has an attachment
// disposition or a name parameter without an inline disposition. In the last multipart, the rfc822
// part is the one attachment and the calendar part takes the plain slot ahead of the later plain
// part.
TEST(MailContent, BodystructureWalk) {
  const std::string plain = R"(("TEXT" "PLAIN" ("CHARSET" "ISO-8859-1") NIL NIL "QUOTED-PRINTABLE" 5 1 NIL NIL NIL NIL))";
  const std::string html = R"(("text" "html" NIL NIL NIL NIL 5 1 NIL NIL NIL NIL))";
  const std::string pdf = R"(("application" "pdf" ("name" "a.pdf") NIL NIL "base64" 9 NIL ("attachment" ("filename" "a.pdf")) NIL NIL))";
  const std::string named_csv = R"(("text" "csv" ("NAME" "t.csv") NIL NIL "7bit" 3 1 NIL NIL NIL NIL))";
  const std::string attached_text = R"(("text" "plain" NIL NIL NIL "7bit" 3 1 NIL ("ATTACHMENT" NIL) NIL NIL))";
  const std::string inline_named = R"(("text" "plain" ("name" "n.txt") NIL NIL "8bit" 3 1 NIL ("inline" NIL) NIL NIL))";
  const std::string rfc822 =
      R"(("message" "rfc822" NIL NIL NIL "7bit" 50 ("d" "s" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1 NIL NIL NIL NIL) 3 NIL NIL NIL NIL))";
  const std::string cal = R"(("text" "calendar" ("charset" "utf-8") NIL NIL "x-weird" 3 1 NIL NIL NIL NIL))";
  struct Case {
    std::string body;
    std::uint32_t attachments;
    std::string plain, html;
  };
  const Case cases[] = {
      {plain, 0, "1/quoted-printable/ISO-8859-1", "-"},
      {html, 0, "-", "1/7bit/utf-8"},
      {"(" + plain + html + " \"alternative\" NIL NIL NIL)", 0, "1/quoted-printable/ISO-8859-1", "2/7bit/utf-8"},
      {"((" + html + plain + " \"alternative\") " + pdf + " \"mixed\")", 1, "1.2/quoted-printable/ISO-8859-1", "1.1/7bit/utf-8"},
      {"(" + named_csv + attached_text + inline_named + " \"mixed\")", 2, "3/8bit/utf-8", "-"},
      {"(" + rfc822 + cal + plain + " \"mixed\")", 1, "2/x-weird/utf-8", "-"},  // the first candidate of a slot wins
      {pdf, 1, "-", "-"},
  };
  for (const Case& c : cases) {
    const BodySummary s = walk_bodystructure(structure(c.body));
    EXPECT_EQ(s.attachments, c.attachments) << c.body;
    EXPECT_EQ(sections(s.plain), c.plain) << c.body;
    EXPECT_EQ(sections(s.html), c.html) << c.body;
  }
}

TEST(MailContent, DatesReadAndWritten) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"05-Mar-2024 14:07:00 +0100", 1709644020},
      {" 5-mar-2024 14:07:00 +0100", 1709644020},
      {"5-Mar-2024 13:07:00 +0000", 1709644020},
      {"31-Dec-1969 23:59:59 +0000", -1},
      {"32-Mar-2024 14:07:00 +0100", std::nullopt},
      {"05-Foo-2024 14:07:00 +0100", std::nullopt},
      {"05-Mar-2024 14:07:00", std::nullopt},
      {"05-Mar-2024 14:07:00 +0100 x", std::nullopt},
  };
  // The day may be space-padded or a single digit and the month name is matched without regard to
  // case. The zone offset is subtracted, so 14:07 at +0100 is 13:07 UTC, which is 1709644020
  // seconds. A missing zone, trailing text, an impossible day or an unknown month gives no value.
  for (const Case& c : cases) EXPECT_EQ(parse_internal_date(c.in), c.seconds) << c.in;
  EXPECT_EQ(rfc3339_utc(1709644020), "2024-03-05T13:07:00Z");
  EXPECT_EQ(rfc3339_utc(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00Z");
}

TEST(MailContent, HeaderRecords) {
  FetchSummary summary;
  summary.uid = 42;
  summary.size = 1234;
  summary.flagged = true;
  summary.internal_date = 1709644020;
  const std::string headers =
      "From: =?UTF-8?Q?Am=C3=A9lie?= <amelie@example.test>\r\n"
      "From: second@example.test\r\n"
      "To: Amis: a@example.test, \"B, b\" <b@example.test>;, c@example.test\r\n"
      "Cc: not an address list <<<\r\n"
      "Subject: =?UTF-8?B?w4l0w6k=?= et =?ISO-8859-1?Q?hiver_=E0?=\r\n"
      "Date: Tue, 05 Mar 2024 15:07:00 +0100\r\n"
      "Message-ID: <id-1@example.test>\r\n"
      "References: <r1@x> <r2@x>\r\n"
      "  <r3@x>\r\n"
      "\r\n";
  // Only the first From counts. The "Amis:" group is flattened into its members. Encoded words in
  // the subject are decoded from both charsets. The Date is turned into UTC, so 15:07 at +0100
  // becomes 14:07Z. Angle brackets are stripped from Message-ID and References, and the folded
  // References line is read as a continuation. The preview is empty because only headers are
  // given.
  HeaderRecord h = build_header("Dossier", summary, headers);
  EXPECT_EQ(h.uid, 42u);
  EXPECT_EQ(h.folder, "Dossier");
  EXPECT_EQ(h.size, 1234u);
  EXPECT_TRUE(h.flagged);
  EXPECT_FALSE(h.seen);
  EXPECT_EQ(h.subject, "Été et hiver à");
  EXPECT_EQ(h.from, (std::vector<Address>{{"amelie@example.test", "Amélie"}}));
  EXPECT_EQ(h.to, (std::vector<Address>{{"a@example.test", std::nullopt}, {"b@example.test", "B, b"}, {"c@example.test", std::nullopt}}));
  EXPECT_TRUE(h.bcc.empty());
  EXPECT_EQ(h.date, "2024-03-05T14:07:00Z");
  EXPECT_EQ(h.message_id, "id-1@example.test");
  EXPECT_FALSE(h.in_reply_to);
  EXPECT_EQ(h.references, (std::vector<std::string>{"r1@x", "r2@x", "r3@x"}));
  EXPECT_EQ(h.preview, "");

  // No Date: the internal date; neither: now. Raw 8-bit and invalid bytes stay valid UTF-8.
  h = build_header("INBOX", summary, "Subject: brut \xC3\xA9 \xFF\r\nDate: pas une date\r\n\r\n");
  // The unreadable Date falls back to the internal date of 13:07Z. The first 8 bytes are "brut é "
  // because é takes two bytes. The stray 0xFF byte is replaced, so running the subject through
  // valid_utf8 again leaves it unchanged.
  EXPECT_EQ(h.date, "2024-03-05T13:07:00Z");
  EXPECT_EQ(h.subject.substr(0, 8), "brut é ");
  EXPECT_EQ(valid_utf8(h.subject), h.subject);
  summary.internal_date.reset();
  h = build_header("INBOX", summary, "");
  // With no Date and no internal date, the current time is used, checked only by its length: 20
  // characters, as in "YYYY-MM-DDTHH:MM:SSZ".
  EXPECT_EQ(h.date.size(), 20u);
  EXPECT_EQ(h.subject, "");
  EXPECT_TRUE(h.from.empty());
}

// Some mailers cut a character between two B words; adjacent words of one charset are joined
// before decoding, in subjects and in display names alike.
TEST(MailContent, EncodedWordsSplitInsideACharacter) {
  struct Case {
    const char* raw;
    const char* subject;
  };
  // Only neighbouring words of one charset separated by whitespace are joined, in B or Q form or a
  // mix of the two. Words in different charsets stay separate, a language tag after "*" does not
  // stop joining, and plain text between words is kept.
  const Case cases[] = {
      {"=?UTF-8?B?w4l0ww==?= =?UTF-8?B?qSDDoCA=?= =?utf-8?B?Tm/Dq2w=?=", "Été à Noël"},
      {"=?UTF-8?B?w4l0ww?=\r\n =?UTF-8?B?qSDDoCA?=", "Été à"},                  // folded, padding left out
      {"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9t=C3=A9?=", "été"},                       // Q form
      {"=?UTF-8?B?w4l0ww==?= =?UTF-8?Q?=A9_d'hiver?=", "Été d'hiver"},           // B then Q
      {"=?ISO-8859-1?Q?=E9?= =?UTF-8?B?w6k=?=", "éé"},                           // two charsets: two words
      {"=?UTF-8*fr?B?w6k=?= =?UTF-8?B?w6k=?=", "éé"},                            // a language tag
      {"=?UTF-8?B?w6k=?= et =?UTF-8?B?w6k=?=", "é et é"},                        // text between: kept
      {"Re: =?UTF-8?B?w6k=?=", "Re: é"},
  };
  FetchSummary summary;
  summary.uid = 1;
  for (const Case& c : cases) {
    HeaderRecord h = build_header("INBOX", summary, std::string("Subject: ") + c.raw + "\r\n\r\n");
    EXPECT_EQ(h.subject, c.subject) << c.raw;
  }
  // When a word cannot be decoded, the whole text is returned unchanged rather than half joined.
  EXPECT_EQ(join_encoded_words("=?UTF-8?B?w6k=?= =?UTF-8?B?!!?="), "=?UTF-8?B?w6k=?= =?UTF-8?B?!!?=");  // unreadable: as is
  EXPECT_EQ(join_encoded_words("=?UTF-8?Q?=C?= =?UTF-8?Q?x?="), "=?UTF-8?Q?=C?= =?UTF-8?Q?x?=");

  // Display names get the same joining, whether the two halves sit on one line or across a folded
  // line.
  HeaderRecord h = build_header("INBOX", summary,
                                "From: =?UTF-8?B?QW3D?= =?UTF-8?B?qWxpZSBEdXByw6k=?= <amelie@example.test>\r\n"
                                "To: =?UTF-8?B?QW3D?=\r\n =?UTF-8?B?qWxpZSBEdXByw6k=?= <a@example.test>, b@example.test\r\n\r\n");
  EXPECT_EQ(h.from, (std::vector<Address>{{"amelie@example.test", "Amélie Dupré"}}));
  EXPECT_EQ(h.to, (std::vector<Address>{{"a@example.test", "Amélie Dupré"}, {"b@example.test", std::nullopt}}));
}

TEST(MailContent, PreviewsRepairTheCutEnd) {
  struct Case {
    std::string data, encoding, repaired;
  };
  const Case cases[] = {
      {"w6l0w6kgw6kgw6k=\r\nw6\r", "BASE64", "w6l0w6kgw6kgw6k="},
      {"Zm9v\r\nYm", "base64", "Zm9v"},
      {"d=C3=A9j=", "quoted-printable", "d=C3=A9j"},
      {"d=C3=A9j=C", "Quoted-Printable", "d=C3=A9j"},
      {"d=C3=A9j=C3", "quoted-printable", "d=C3=A9j=C3"},
      {"texte=", "7bit", "texte="},
  };
  // A cut-off base64 tail is dropped back to the last complete four-character group, together with
  // the partial line after it. In quoted-printable, a dangling "=" or "=C" is removed, while a
  // complete "=C3" stays even though it is only half of a UTF-8 character. Other encodings are
  // left as they are, and encoding names are matched without regard to case.
  for (const Case& c : cases) EXPECT_EQ(repair_cut(c.data, c.encoding), c.repaired) << c.data;

  EXPECT_EQ(decode_preview("w6l0w6k=", "base64", "utf-8"), "été");
  EXPECT_EQ(decode_preview("d=C3=A9j", "quoted-printable", "UTF-8"), "déj");
  EXPECT_EQ(decode_preview("caf\xE9", "8bit", "iso-8859-1"), "café");
  // A charset value carrying quotes, a parameter and a header break is still read as utf-8 and
  // cannot add a line.
  EXPECT_EQ(decode_preview("<b>x</b>", "7bit", "\"utf-8\"; x=\r\nInjected: y"), "<b>x</b>");
  // A charset nobody knows still gives readable UTF-8.
  const std::string odd = decode_preview("caf\xC3\xA9 \xFF", "8bit", "x-inconnu");
  // An unknown charset still yields valid UTF-8: the valid bytes come through and the 0xFF byte is
  // replaced.
  EXPECT_EQ(odd.substr(0, 5), "café");
  EXPECT_EQ(valid_utf8(odd), odd);

  // Quotes, semicolons, spaces, "=" and CR LF are all removed, as "utf-8xy" shows, and an empty
  // result falls back to "utf-8".
  EXPECT_EQ(clean_token("iso-8859-1"), "iso-8859-1");
  EXPECT_EQ(clean_token("\"utf-8\"; x=\r\ny"), "utf-8xy");
  EXPECT_EQ(clean_token("\"\";"), "utf-8");
}

TEST(MailContent, TextHelpers) {
  // first_chars counts code points, not bytes: the four characters here take 1, 2, 3 and 4 bytes.
  EXPECT_EQ(first_chars("aé€😀b", 4), "aé€😀");
  EXPECT_EQ(first_chars("ab", 10), "ab");
  // An overlong pair, an encoded surrogate, a sequence above U+10FFFF and a truncated sequence
  // each come out as one U+FFFD per byte: 2, 3, 4 and 2 replacements.
  EXPECT_EQ(valid_utf8("ok \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82"), "ok \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(shell::base64_encode(""), "");
  EXPECT_EQ(shell::base64_encode("f"), "Zg==");
  EXPECT_EQ(shell::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(shell::base64_encode("foo"), "Zm9v");
  EXPECT_EQ(shell::base64_encode("\xFF\xFE\xFD\xFC"), "//79/A==");

  // UIDs are joined in the order given, duplicates included, and no ranges are formed; an empty
  // list gives an empty string.
  EXPECT_EQ(uid_set(std::vector<std::uint32_t>{5, 3, 9}), "5,3,9");
  EXPECT_EQ(uid_set(std::vector<std::uint32_t>{7, 7}), "7,7");
  EXPECT_EQ(uid_set(std::vector<std::uint32_t>{}), "");
  EXPECT_EQ(quote_imap("a\"b\\c").value(), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(error_text(quote_imap("a\nb").error()), "requete_invalide: Un nom de dossier ne peut pas contenir de retour à la ligne.");

  // Input made only of whitespace gives no search. No-break space, DEL and NEL are removed along
  // with the other control characters, while spaces between words are kept as they are.
  EXPECT_EQ(clean_search(" \t\r\n "), std::nullopt);
  EXPECT_EQ(clean_search("\xC2\xA0 réunion\x7F \xC2\x85"), "réunion");
  // The literal is split in two so that the hex escape stops at 01 instead of taking in the "b".
  EXPECT_EQ(clean_search("a\x01" "b"), "ab");
  EXPECT_EQ(clean_search("deux  mots"), "deux  mots");

  // A leading "+", a zero and the largest 32-bit value are all accepted, each number becoming one
  // element.
  for (const auto& [id, numbers] : std::vector<std::pair<std::string, std::vector<std::uint32_t>>>{
           {"1", {1}}, {"1.2.3", {1, 2, 3}}, {"+2", {2}}, {"0", {0}}, {"4294967295", {4294967295u}}})
    EXPECT_EQ(parse_attachment_id(id).value(), numbers) << id;
}

namespace {

const std::string kMixed =
    "From: a@example.test\r\nSubject: m\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
    "--b2\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "caf=E9\r\n"
    "--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>x <img src=\"cid:img1\"> <img src=\"cid:img1\"></p>\r\n"
    "--b2--\r\n"
    "--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"doc.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
    "--b1\r\nContent-Type: image/png; name=\"i.png\"\r\nContent-ID: <img1>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw==\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nsecond plain text, dropped\r\n"
    "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment\r\n\r\nnotes\r\n"
    "--b1\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n"
    "--b1\r\nContent-Type: image/gif\r\nContent-ID: < <empty> >\r\n\r\n"
    "--b1--\r\n";

}  // namespace

TEST(MailContent, MimeWalkOfAWholeMessage) {
  const ParsedMessage m = parse(kMixed);
  const MimeWalk w = walk_mime(m);
  // The text comes from the first plain part, decoded from quoted-printable Latin-1, so "caf=E9"
  // reads as "café".
  EXPECT_EQ(w.text, "café");
  ASSERT_TRUE(w.html);
  EXPECT_NE(w.html->find("cid:img1"), std::string::npos);
  struct Row {
    std::string id, filename, mime;
    std::uint32_t size;
    bool inline_;
    std::optional<std::string> cid;
  };
  // Parts 1 and 4 are not listed: they are taken as body text. Sizes count decoded bytes, so 8
  // base64 characters with one "=" give 5 bytes and with two give 4. Only the outer angle brackets
  // of a Content-ID are removed, which leaves " <empty> ".
  const std::vector<Row> expected = {
      {"2", "doc.pdf", "application/pdf", 5, false, std::nullopt},
      {"3", "i.png", "image/png", 4, true, "img1"},
      {"5", "notes.txt", "text/plain", 5, false, std::nullopt},
      {"6", "", "message/rfc822", 0, true, std::nullopt},
      {"7", "", "image/gif", 0, true, " <empty> "},
  };
  ASSERT_EQ(w.attachments.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& a = w.attachments[i];
    const Row& e = expected[i];
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.filename, e.filename) << e.id;
    EXPECT_EQ(a.mime_type, e.mime) << e.id;
    // The attached message's size is checked apart from the others, as a lower bound on its raw
    // bytes.
    if (e.id != "6") {
      EXPECT_EQ(a.size, e.size) << e.id;
    }
    EXPECT_EQ(a.inline_, e.inline_) << e.id;
    EXPECT_EQ(a.content_id, e.cid) << e.id;
  }
  EXPECT_GT(w.attachments[3].size, 20u);  // the attached message as its bytes
  ASSERT_EQ(w.inline_images.size(), 1u);  // the empty gif is not inlined
  EXPECT_EQ(w.inline_images.at("img1").content, std::string("\x89PNG", 4));

  // A single-part message that is not text is attachment "1".
  const ParsedMessage single = parse("Content-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n\r\nUEsDBA==\r\n");
  // With no multipart, the whole message is part "1"; not being text, it is listed as an
  // attachment and gives no text.
  const MimeWalk s = walk_mime(single);
  ASSERT_EQ(s.attachments.size(), 1u);
  EXPECT_EQ(s.attachments[0].id, "1");
  EXPECT_FALSE(s.text);
}

TEST(MailContent, PartAddresses) {
  const ParsedMessage m = parse(kMixed);
  struct Case {
    std::vector<std::uint32_t> numbers;
    std::optional<std::string> media;
  };
  const Case cases[] = {
      {{1, 1}, "text/plain"}, {{1, 2}, "text/html"}, {{2}, "application/pdf"}, {{7}, "image/gif"},
      {{8}, std::nullopt},    {{0}, std::nullopt},   {{2, 1}, std::nullopt},   {{1, 3}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Paths that use 0, run past the last part, go below a leaf or past the end of a multipart all
    // find nothing. The message printed on failure shows only the path length.
    auto p = find_part(m, c.numbers);
    EXPECT_EQ(p ? std::optional<std::string>(p->media_type) : std::nullopt, c.media) << c.numbers.size();
  }
  auto pdf = find_part(m, std::vector<std::uint32_t>{2});
  ASSERT_TRUE(pdf && pdf->content);
  // The content comes back decoded from base64.
  EXPECT_EQ(*pdf->content, "%PDF-");
  EXPECT_EQ(pdf->filename, "doc.pdf");

  const ParsedMessage single = parse("Subject: s\r\n\r\nbody\r\n");
  // A message without parts still has part 1, its own body, but no part 2 and nothing below 1.
  EXPECT_TRUE(find_part(single, std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(find_part(single, std::vector<std::uint32_t>{2}));
  EXPECT_FALSE(find_part(single, std::vector<std::uint32_t>{1, 1}));
}

TEST(MailContent, AttachmentSizeLimitAndName) {
  const std::string exact(kMaxAttachment, 'a');
  auto ok = attachment_content("application/octet-stream", std::nullopt, exact);
  ASSERT_TRUE(ok.ok());
  // Without a filename the content gets the fixed name "piece-jointe".
  EXPECT_EQ(ok.value().filename, "piece-jointe");
  // The content comes back as base64, padded to whole four-character groups: for example, 4 bytes
  // would give (4 + 2) / 3 * 4 = 8 characters.
  EXPECT_EQ(ok.value().content.size(), (kMaxAttachment + 2) / 3 * 4);
  // One byte over kMaxAttachment is refused, even with a filename given.
  auto too_big = attachment_content("application/octet-stream", std::string("x.bin"), exact + "a");
  EXPECT_EQ(too_big.ok() ? "" : error_text(too_big.error()), "protocole: Cette pièce jointe est trop volumineuse pour être ouverte ici.");
}
