"""The tests' own IMAP reader against a scripted server that adds what Dovecot adds while another
client works in the same mailbox: flag changes of other messages and of the one asked, EXISTS,
EXPUNGE shifting the message numbers, in the middle of the answer."""
import socket
import threading
import unittest

import imap_reader

BODY = b"Subject: Lot 1\r\n\r\nLot num\xc3\xa9ro 1.\r\n"


def literal(data):
    return b"{%d}\r\n" % len(data) + data


class Scripted:
    """Answers each command's tag with the lines given for it, in order, then `tag OK`; gives
    the client's end of the connection."""

    def __init__(self, case, answers):
        self.client, self.server = socket.socketpair()
        case.addCleanup(self.server.close)
        self.answers = list(answers)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        reader = self.server.makefile("rb")
        self.server.sendall(b"* OK scripted ready\r\n")
        for lines in self.answers:
            tag = reader.readline().split(b" ", 1)[0]
            self.server.sendall(b"".join(l + (b"" if l.endswith(b"\n") else b"\r\n") for l in lines))
            self.server.sendall(tag + b" OK done\r\n")


def mailbox(case, answers):
    box = imap_reader.Mailbox(Scripted(case, answers).client)
    case.addCleanup(box.close)
    return box


def fetched(case, lines, uid=7):
    return mailbox(case, [lines]).uid_fetch(uid, "(FLAGS BODY.PEEK[])")


class UidFetch(unittest.TestCase):
    def test_the_asked_message_among_what_the_server_adds(self):
        # (what the server sends for UID FETCH 7, the flags then read)
        cases = [
            ("another message's flag change first",
             [b"* 2 FETCH (UID 3 FLAGS (\\Flagged))", b"* 5 FETCH (UID 7 FLAGS (\\Seen) BODY[] " + literal(BODY) + b")"],
             ["\\Seen"]),
            ("its own flag change after its body",
             [b"* 5 FETCH (UID 7 FLAGS () BODY[] " + literal(BODY) + b")", b"* 5 FETCH (FLAGS (\\Flagged))"],
             ["\\Flagged"]),
            ("its flag change before the number is known, then the body",
             [b"* 5 FETCH (FLAGS (\\Answered))", b"* 5 FETCH (UID 7 BODY[] " + literal(BODY) + b")"],
             ["\\Answered"]),
            ("an EXPUNGE before it moves its number down",
             [b"* 6 FETCH (UID 7 BODY[] " + literal(BODY) + b")", b"* 2 EXPUNGE", b"* 5 FETCH (FLAGS (\\Deleted \\Seen))",
              b"* 6 FETCH (FLAGS (\\Draft))", b"* 9 EXISTS"],
             ["\\Deleted", "\\Seen"]),
        ]
        for name, lines, flags in cases:
            with self.subTest(name):
                got = fetched(self, lines)
                self.assertEqual(got["BODY[]"], BODY)
                self.assertEqual(got["FLAGS"], flags)

    def test_an_expunged_message_answers_nothing(self):
        got = fetched(self, [b"* 5 FETCH (UID 7 FLAGS (\\Seen))", b"* 5 EXPUNGE", b"* 5 FETCH (UID 8 BODY[] " + literal(BODY) + b")"])
        self.assertNotIn("BODY[]", got)

    def test_a_section_with_blanks_is_one_item(self):
        got = fetched(self, [b"* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM SUBJECT)] " + literal(b"Subject: x\r\n\r\n") + b" FLAGS (\\Seen))"])
        self.assertEqual(got["BODY[HEADER.FIELDS (FROM SUBJECT)]"], b"Subject: x\r\n\r\n")
        self.assertEqual(got["FLAGS"], ["\\Seen"])


class UidSearch(unittest.TestCase):
    def test_the_search_answer_beside_mailbox_updates(self):
        box = mailbox(self, [[b"* 4 EXISTS", b"* 1 RECENT", b"* SEARCH 3 9", b"* 2 FETCH (FLAGS ())"]])
        self.assertEqual(box.uid_search("SUBJECT", '"Lot"'), [3, 9])

    def test_two_search_answers_are_refused(self):
        box = mailbox(self, [[b"* SEARCH 3", b"* SEARCH 9"]])
        with self.assertRaises(imap_reader.ImapError):
            box.uid_search("ALL")

    def test_a_refusal_is_raised_with_its_text(self):
        client, server = socket.socketpair()
        self.addCleanup(server.close)
        server.sendall(b"* OK ready\r\nt1 NO [NONEXISTENT] Mailbox doesn't exist: Archives\r\n")
        box = imap_reader.Mailbox(client)
        self.addCleanup(box.close)
        with self.assertRaisesRegex(imap_reader.ImapError, "NONEXISTENT"):
            box.select("Archives")


if __name__ == "__main__":
    unittest.main()
