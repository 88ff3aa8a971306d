"""A mail server read back the way the program's own IMAP code reads it: each command's answer is
the tagged line with its tag, and the untagged responses that came before it are sorted by kind.
A server may add responses nobody asked for (another client's flag change as `* n FETCH (FLAGS …)`,
`* n EXISTS`, `* n EXPUNGE`) in the middle of any answer: a FETCH is the merge of every FETCH
response naming the asked UID, found through the message numbers as EXPUNGE shifts them, never
"the first untagged line"."""
import re
import socket
import ssl

LITERAL = re.compile(rb"\{(\d+)\}\r\n$")


class ImapError(Exception):
    pass


class Literal(bytes):
    """A literal's bytes, told apart from an atom or a quoted string."""


def _parse(text, literals):
    """The values of one response after its kind: atoms as text, quoted strings as text, literals
    as Literal, parenthesised lists as lists; NIL as None. A `\0n\0` marks the n-th literal."""
    position = 0

    def value():
        nonlocal position
        while text[position:position + 1] == b" ":
            position += 1
        c = text[position:position + 1]
        if c == b"(":
            position += 1
            items = []
            while True:
                while text[position:position + 1] == b" ":
                    position += 1
                if text[position:position + 1] == b")":
                    position += 1
                    return items
                if position >= len(text):
                    raise ImapError("unclosed list in %r" % text)
                items.append(value())
        if c == b'"':
            out, position = bytearray(), position + 1
            while text[position:position + 1] != b'"':
                if position >= len(text):
                    raise ImapError("unclosed string in %r" % text)
                if text[position:position + 1] == b"\\":
                    position += 1
                out += text[position:position + 1]
                position += 1
            position += 1
            return out.decode("utf-8", "replace")
        if c == b"\0":
            end = text.index(b"\0", position + 1)
            number = int(text[position + 1:end])
            position = end + 1
            return literals[number]
        start, depth = position, 0
        # An atom ends at a blank or a parenthesis, except inside a section's brackets:
        # BODY[HEADER.FIELDS (FROM TO)] is one word.
        while position < len(text):
            c = text[position:position + 1]
            if c == b"[":
                depth += 1
            elif c == b"]":
                depth -= 1
            elif depth == 0 and c in (b" ", b"(", b")"):
                break
            position += 1
        word = text[start:position].decode("utf-8", "replace")
        return None if word.upper() == "NIL" else word

    values = []
    while position < len(text):
        if text[position:position + 1] == b" ":
            position += 1
            continue
        values.append(value())
    return values


class Untagged:
    """`* [number] KIND values…`: the kind upper-cased, the number when the response has one, and
    its place among the command's untagged responses."""

    def __init__(self, order, number, kind, values):
        self.order, self.number, self.kind, self.values = order, number, kind, values

    def fetched(self):
        """A FETCH response's items as a dict (names upper-cased)."""
        items = self.values[0] if self.values and isinstance(self.values[0], list) else []
        return {str(items[i]).upper(): items[i + 1] for i in range(0, len(items) - 1, 2)}


class Mailbox:
    """One IMAP session: `connect` opens one over TLS and logs in."""

    def __init__(self, connection):
        self.socket = connection
        self.file = connection.makefile("rb")
        self.tag = 0
        greeting = self._response()
        if not greeting.startswith(b"* OK") and not greeting.startswith(b"* PREAUTH"):
            raise ImapError("greeting: %r" % greeting)

    @classmethod
    def connect(cls, host, port, ca_file, user, password):
        context = ssl.create_default_context(cafile=ca_file)
        raw = socket.create_connection((host, port), timeout=60)
        box = cls(context.wrap_socket(raw, server_hostname=host))
        box.command("LOGIN", _quote(user), _quote(password))
        return box

    def _response(self, literals=None):
        """One response, each literal's bytes kept aside and marked `\0n\0` in its text."""
        text = b""
        while True:
            line = self.file.readline()
            if not line:
                raise ImapError("the server closed the connection")
            found = LITERAL.search(line)
            if not found:
                return text + line.rstrip(b"\r\n")
            if literals is None:
                literals = []
            text += line[:found.start()] + b"\0%d\0" % len(literals)
            literals.append(Literal(self.file.read(int(found.group(1)))))

    def command(self, *words):
        """Sends one command and answers its untagged responses by kind ({"FETCH": [...], ...}),
        once its own tagged line says OK; NO or BAD raise ImapError."""
        self.tag += 1
        tag = b"t%d" % self.tag
        line = tag + b" " + b" ".join(w if isinstance(w, bytes) else w.encode() for w in words) + b"\r\n"
        self.socket.sendall(line)
        by_kind, received = {}, 0
        while True:
            literals = []
            text = self._response(literals)
            if text.startswith(b"+"):
                raise ImapError("unexpected continuation: %r" % text)
            if text.startswith(tag + b" "):
                status = text[len(tag) + 1:].split(b" ", 1)[0].upper()
                if status != b"OK":
                    raise ImapError("%s: %r" % (words[0], text))
                return by_kind
            if not text.startswith(b"* "):
                continue  # another command's tagged line cannot come: nothing else was sent
            head = text[2:].split(b" ", 2)
            if head[0].isdigit() and len(head) > 1:
                number, kind, rest = int(head[0]), head[1].decode().upper(), head[2] if len(head) > 2 else b""
            else:
                number, kind, rest = None, head[0].decode().upper(), b" ".join(head[1:])
            values = _parse(rest, literals) if kind in ("FETCH", "SEARCH", "LIST") else [rest.decode("utf-8", "replace")]
            received += 1
            by_kind.setdefault(kind, []).append(Untagged(received, number, kind, values))

    def select(self, folder):
        return self.command("SELECT", _quote(folder))

    def uid_search(self, *criteria):
        """The UIDs that one UID SEARCH answers; two SEARCH responses for one command fail."""
        answers = self.command("UID", "SEARCH", *criteria).get("SEARCH", [])
        if len(answers) != 1:
            raise ImapError("UID SEARCH answered %d SEARCH responses" % len(answers))
        return [int(v) for v in answers[0].values]

    def uid_fetch(self, uid, items):
        """The items of that one message, merged from every FETCH response that names it, as the
        program merges them: by UID, or by a message number whose UID a response gave, numbers
        shifted by every EXPUNGE on the way; a later FLAGS replaces an earlier one."""
        untagged = self.command("UID", "FETCH", str(uid), items)
        ordered = sorted((r for kind in ("FETCH", "EXPUNGE") for r in untagged.get(kind, [])),
                         key=lambda r: r.order)
        merged, uid_of_number, waiting = {}, {}, []
        for r in ordered:
            if r.kind == "EXPUNGE":
                uid_of_number = {(n - 1 if n > r.number else n): u for n, u in uid_of_number.items() if n != r.number}
                waiting = [(n - 1 if n > r.number else n, f) for n, f in waiting if n != r.number]
                continue
            fetched = r.fetched()
            if "UID" in fetched:
                uid_of_number[r.number] = int(fetched["UID"])
                for n, earlier in [w for w in waiting if w[0] == r.number]:
                    if uid_of_number[n] == uid:
                        merged.update(earlier)
                waiting = [w for w in waiting if w[0] != r.number]
            elif r.number in uid_of_number:
                fetched["UID"] = str(uid_of_number[r.number])
            else:
                waiting.append((r.number, fetched))
                continue
            if int(fetched["UID"]) == uid:
                merged.update(fetched)
        return merged

    def logout(self):
        try:
            self.command("LOGOUT")
        except (ImapError, OSError):
            pass
        finally:
            self.close()

    def close(self):
        self.file.close()
        self.socket.close()


def _quote(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')
