#!/usr/bin/python3
"""Test messages for the mail tests, written at server start.

  fixtures.py messages DIR          writes the fixture messages DIR/NN-name.eml (delivered in order)
  fixtures.py maildir FOLDER COUNT  fills a maildir folder with COUNT small messages, quickly
  fixtures.py seeded FOLDER         a few messages with known flags, for the folder counts

Messages that must sit at an exact byte offset (a quoted-printable escape cut by a partial
fetch) are computed here rather than written by hand.
"""
import base64
import os
import sys
import time

CRLF = "\r\n"


def message(headers, body):
    return CRLF.join(headers) + CRLF + CRLF + body


def png(size):
    # A PNG signature followed by filler: the tests only compare bytes.
    head = b"\x89PNG\r\n\x1a\n"
    return head + bytes((i * 7) % 251 for i in range(size - len(head)))


def b64_lines(data):
    text = base64.b64encode(data).decode()
    return CRLF.join(text[i:i + 76] for i in range(0, len(text), 76))


def qp_cut_after_equals():
    """A quoted-printable body whose octet 4096 is the "=" of an "=C3=A9" escape; decoded, the
    cut part stays under the preview's 1000 characters, so its end shows in the preview."""
    line = "=C3=A9" * 12 + "=" + CRLF  # 75 octets, 12 characters, a soft line break
    body = ""
    while len(body) + len(line) <= 4096 - 8:
        body += line
    pad = 4096 - len(body) - 1  # octets before the "=" that must land at 4096
    body += "x" * pad + "=C3=A9 fin" + CRLF
    assert body[4095] == "=", body[4090:4100]
    return body


def messages():
    out = []
    out.append(("plain", message([
        "From: =?UTF-8?Q?Am=C3=A9lie_Dupr=C3=A9?= <amelie@example.test>",
        "To: Lecteurs: lecture@example.test, Bob <bob@example.test>;, carol@example.test",
        "Cc: \"Dupont, Jean\" <jean@example.test>",
        "Reply-To: reponses@example.test",
        "Subject: =?UTF-8?B?UsOpdW5pb24gZOKAmcOpcXVpcGU=?=",
        "Date: Tue, 05 Mar 2024 15:07:00 +0100",
        "Message-ID: <plain-1@example.test>",
        "In-Reply-To: <parent@example.test>",
        "References: <root@example.test> <parent@example.test>",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: 8bit",
    ], "Bonjour à tous,\r\nla réunion est déplacée.\r\n")))
    out.append(("alternative", message([
        "From: alt@example.test",
        "To: lecture@example.test",
        "Subject: =?ISO-8859-1?Q?Deux_versions_=E9gales?=",
        "Date: Wed, 06 Mar 2024 09:00:00 +0000",
        "MIME-Version: 1.0",
        "Content-Type: multipart/alternative; boundary=\"alt\"",
    ], CRLF.join([
        "--alt",
        "Content-Type: text/plain; charset=iso-8859-1",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "Version texte =E9crite en Latin-1.",
        "--alt",
        "Content-Type: text/html; charset=utf-8",
        "",
        "<html><body><p>Version <b>HTML</b></p></body></html>",
        "--alt--",
        "",
    ]))))
    out.append(("html-only", message([
        "From: html@example.test",
        "To: lecture@example.test",
        "Subject: HTML seul",
        "Date: Thu, 07 Mar 2024 10:00:00 +0000",
        "MIME-Version: 1.0",
        "Content-Type: text/html; charset=utf-8",
    ], "<html><head><title>t</title></head><body><h1>Titre</h1><p>Corps</p></body></html>\r\n")))
    long_text = ("Ligne accentuée numéro %04d : été, hiver, œuvre.\n" * 200) % tuple(range(200))
    out.append(("base64-long", message([
        "From: b64@example.test",
        "To: lecture@example.test",
        "Subject: Long texte en base64",
        "Date: Fri, 08 Mar 2024 10:00:00 +0000",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: base64",
    ], b64_lines(long_text.encode()) + CRLF)))
    out.append(("qp-cut", message([
        "From: qp@example.test",
        "To: lecture@example.test",
        "Subject: Coupure quoted-printable",
        "Date: Sat, 09 Mar 2024 10:00:00 +0000",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: quoted-printable",
    ], qp_cut_after_equals())))
    out.append(("no-date", message([
        "From: sans-date@example.test",
        "To: lecture@example.test",
        "Subject: Sans date",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=us-ascii",
    ], "Pas d'en-tete Date.\r\n")))
    small_png = png(300)
    big_png = png(5 * 1024 * 1024)
    pdf = b"%PDF-1.4\n% fixture\n" + bytes(range(256)) * 4
    out.append(("attachments", message([
        "From: pj@example.test",
        "To: lecture@example.test",
        "Subject: Pieces jointes et images",
        "Date: Sun, 10 Mar 2024 10:00:00 +0000",
        "MIME-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=\"mix\"",
    ], CRLF.join([
        "--mix",
        "Content-Type: multipart/related; boundary=\"rel\"",
        "",
        "--rel",
        "Content-Type: text/html; charset=utf-8",
        "",
        "<html><body><img src=\"cid:petit@x\"> <img src=\"cid:petit@x\"> <img src=\"cid:grand@x\"></body></html>",
        "--rel",
        "Content-Type: image/png",
        "Content-ID: <petit@x>",
        "Content-Transfer-Encoding: base64",
        "",
        b64_lines(small_png),
        "--rel",
        "Content-Type: image/png",
        "Content-ID: <grand@x>",
        "Content-Transfer-Encoding: base64",
        "",
        b64_lines(big_png),
        "--rel--",
        "--mix",
        "Content-Type: application/pdf; name=\"ignored.pdf\"",
        "Content-Disposition: attachment; filename=\"=?UTF-8?Q?re=C3=A7u.pdf?=\"",
        "Content-Transfer-Encoding: base64",
        "",
        b64_lines(pdf),
        "--mix",
        "Content-Type: text/csv; name=\"tableau.csv\"",
        "",
        "a;b\r\n1;2",
        "--mix",
        "Content-Type: message/rfc822",
        "",
        "From: inner@example.test",
        "Subject: Message joint",
        "",
        "Corps du message joint.",
        "--mix--",
        "",
    ]))))
    out.append(("raw-8bit-header", message([
        "From: Zoé <zoe@example.test>",
        "To: lecture@example.test",
        "Subject: Sujet brut en UTF-8 : élan",
        "Date: Mon, 11 Mar 2024 10:00:00 +0000",
        "Content-Type: text/plain; charset=utf-8",
    ], "Corps.\r\n")))
    return out


def write_messages(directory):
    os.makedirs(directory, exist_ok=True)
    for i, (name, text) in enumerate(messages(), start=1):
        with open(os.path.join(directory, "%02d-%s.eml" % (i, name)), "w", encoding="utf-8", newline="") as f:
            f.write(text)


def write_maildir(folder, items, encoding="utf-8"):
    """items: (text, flags) pairs; file names carry the flags, mtimes the received dates."""
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    base = int(time.time()) - len(items)
    for i, (text, flags) in enumerate(items):
        path = os.path.join(folder, "cur", "%d.M%dP%d.fixtures:2,%s" % (base + i, i, os.getpid(), flags))
        with open(path, "w", encoding=encoding, newline="") as f:
            f.write(text)
        os.utime(path, (base + i, base + i))


def bulk(folder, count):
    items = []
    for i in range(count):
        items.append((message([
            "From: Expéditeur %d <exp%d@example.test>" % (i % 50, i % 50),
            "To: grand@example.test",
            "Subject: Message de masse numéro %d" % i,
            "Date: Tue, 05 Mar 2024 %02d:%02d:00 +0000" % (i // 60 % 24, i % 60),
            "Message-ID: <bulk-%d@example.test>" % i,
            "MIME-Version: 1.0",
            "Content-Type: text/plain; charset=utf-8",
        ], ("Texte du message %d, avec quelques mots accentués : déjà, où, là.\r\n" % i) * 20),
            "S" if i % 3 == 0 else ""))
    write_maildir(folder, items)


def conversations(folder, count=359, threads=40):
    """Conversations as other programs leave them: members scattered across the folder, dates
    that do not follow the order of arrival (some far earlier or later), a Latin-1 subject and
    bare LF line ends here and there."""
    items = []
    for i in range(1, count + 1):
        c, k = (i * 7) % threads, i // threads
        hours = (i * 37) % 400 if i % 9 == 4 else i
        day, hour = divmod(hours, 24)
        headers = [
            "From: Membre %d <membre%d@example.test>" % (c, c),
            "To: pages@example.test",
            "Subject: %sFil %d" % ("Re: " if k else "", c),
            "Date: %s, %02d Mar 2024 %02d:%02d:00 +0000" % ("Fri", 1 + day % 28, hour, i % 60),
            "Message-ID: <fil-%d-%d@example.test>" % (c, k),
            "MIME-Version: 1.0",
        ]
        if k:
            headers.append("References: <fil-%d-0@example.test>" % c)
        body = "Message %d du fil %d.\r\n" % (k, c)
        if i % 11 == 0:
            headers.append("Content-Type: text/plain; charset=iso-8859-1")
            text = message(headers, body).encode("utf-8").replace(b"Fil", "Fil é".encode("latin-1"))
        else:
            headers.append("Content-Type: text/plain; charset=utf-8")
            text = message(headers, body).encode("utf-8")
        if i % 13 == 0:
            text = text.replace(b"\r\n", b"\n")
        items.append((text.decode("latin-1"), "S" if i % 4 else ""))
    write_maildir(folder, items, encoding="latin-1")


def nested(depth, text):
    """A message whose text lies `depth` multiparts deep: anyone can send one."""
    parts = text
    for level in range(depth):
        boundary = "niveau-%d" % level
        parts = "Content-Type: multipart/mixed; boundary=%s\r\n\r\n--%s\r\n%s\r\n--%s--\r\n" % (boundary, boundary, parts, boundary)
    return parts


def deep(folder, count=300, threads=30):
    """Conversations appended out of date order (a mailbox moved from another server), and one
    message nested 80 multiparts deep among them, past what the reader's parser takes."""
    items = []
    for i in range(count):
        c, k = i % threads, i // threads
        hours = (i * 97) % count
        day, hour = divmod(hours, 24)
        headers = [
            "From: Membre %d <membre%d@example.test>" % (c, c),
            "To: profond@example.test",
            "Subject: %sProfond %d" % ("Re: " if k else "", c),
            "Date: Mon, %02d Apr 2024 %02d:%02d:00 +0000" % (1 + day, hour, i % 60),
            "Message-ID: <profond-%d-%d@example.test>" % (c, k),
            "MIME-Version: 1.0",
        ]
        if k:
            headers.append("References: <profond-%d-0@example.test>" % c)
        text = "Content-Type: text/plain; charset=utf-8\r\n\r\nMessage %d du fil %d.\r\n" % (k, c)
        if i == 137:
            text = nested(80, text)
        items.append((CRLF.join(headers) + CRLF + text, "S"))
    write_maildir(folder, items)


def two_clients(folder):
    """A conversation of nine messages spread among thirty-six others, for two clients at once."""
    items = []
    member = 0
    for i in range(45):
        if i % 5 == 0 and member < 9:
            k = member
            member += 1
            headers = [
                "From: Claire <claire@example.test>",
                "To: deux@example.test",
                "Subject: %sClé" % ("Re: " if k else ""),
                "Date: Tue, 07 May 2024 %02d:00:00 +0000" % i,
                "Message-ID: <cle-%d@example.test>" % k,
            ]
            if k:
                headers.append("References: <cle-0@example.test> <cle-%d@example.test>" % (k - 1))
        else:
            headers = [
                "From: Autre <autre@example.test>",
                "To: deux@example.test",
                "Subject: Autre %d" % i,
                "Date: Tue, 07 May 2024 %02d:30:00 +0000" % i,
                "Message-ID: <autre-%d@example.test>" % i,
            ]
        items.append((message(headers + ["Content-Type: text/plain; charset=utf-8"], "Message %d.\r\n" % i), "S"))
    write_maildir(folder, items)


def listing(folder, count, threads):
    """`count` messages in `threads` conversations, each conversation's members arriving close
    together, as a busy mailbox holds them: ten conversations interleaved at a time."""
    items = []
    size = count // threads
    for i in range(count):
        block, j = divmod(i, size * 10)
        c, k = block * 10 + j % 10, j // 10
        headers = [
            "From: Correspondant %d <corr%d@example.test>" % (c % 97, c % 97),
            "To: liste@example.test",
            "Subject: %sDossier %d" % ("Re: " if k else "", c),
            "Date: %s" % time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(1_700_000_000 + i * 600)),
            "Message-ID: <liste-%d-%d@example.test>" % (c, k),
            "MIME-Version: 1.0",
            "Content-Type: text/plain; charset=utf-8",
        ]
        if k:
            headers.append("References: <liste-%d-0@example.test>" % c)
        items.append((message(headers, ("Texte %d du dossier %d, avec des accents : déjà, où.\r\n" % (k, c)) * 5), "S"))
    write_maildir(folder, items)


def seeded(folder):
    def small(n):
        return message(["From: x@example.test", "Subject: compte %d" % n, "Date: Tue, 05 Mar 2024 10:00:00 +0000"], "x\r\n")
    write_maildir(folder, [(small(1), "S"), (small(2), ""), (small(3), "F")])


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "messages":
        write_messages(sys.argv[2])
    elif what == "maildir":
        bulk(sys.argv[2], int(sys.argv[3]))
    elif what == "seeded":
        seeded(sys.argv[2])
    elif what == "conversations":
        conversations(sys.argv[2])
    elif what == "deep":
        deep(sys.argv[2])
    elif what == "two-clients":
        two_clients(sys.argv[2])
    elif what == "listing":
        listing(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit("usage: fixtures.py messages DIR | maildir FOLDER COUNT | seeded FOLDER | conversations FOLDER")
