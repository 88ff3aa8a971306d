"""WebKit's inspector protocol for the program's page, through the HTTP inspector server that
WebKitGTK opens when the program starts with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT: its page
is the target at /socket/1/1/WebPage, whose messages reach the page's own target wrapped in
Target.sendMessageToTarget. Enough for forced collections, heap snapshots, the memory categories
and evaluating expressions in the page."""
import base64
import json
import os
import socket
import struct
import time
import urllib.request


class WebSocket:
    """A client of text frames, unfragmented and masked as RFC 6455 asks of a client."""

    def __init__(self, host, port, path, timeout=600):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        self.buffer = b""
        head = self._until(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise OSError("the inspector refused the WebSocket: %r" % head[:200])

    def _until(self, mark):
        while mark not in self.buffer:
            self._more()
        head, self.buffer = self.buffer.split(mark, 1)
        return head

    def _more(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise OSError("the inspector closed the WebSocket")
        self.buffer += chunk

    def _take(self, n):
        while len(self.buffer) < n:
            self._more()
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def send(self, text):
        data = text.encode()
        n = len(data)
        if n < 126:
            head = struct.pack(">BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack(">BBQ", 0x81, 0x80 | 127, n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i & 3] for i, b in enumerate(data))
        self.sock.sendall(head + mask + masked)

    def receive(self):
        parts = []
        while True:
            first, second = self._take(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else None
            data = self._take(n)
            if mask:
                data = bytes(b ^ mask[i & 3] for i, b in enumerate(data))
            opcode = first & 0x0F
            if opcode == 8:
                raise OSError("the inspector closed the WebSocket")
            if opcode in (9, 10):  # ping, pong: nothing to answer for a session this short
                continue
            parts.append(data)
            if first & 0x80:
                return b"".join(parts).decode("utf-8", "replace")


def listed(port):
    """Whether the inspector server lists the program's page yet."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=5) as answer:
            return b"/socket/" in answer.read()
    except OSError:
        return False


class Inspector:
    def __init__(self, port):
        self.ws = WebSocket("127.0.0.1", port, "/socket/1/1/WebPage")
        self.events = []
        self.number = 0
        self.target = None
        # The page's target is announced as soon as the socket opens.
        self.ws.sock.settimeout(10)
        try:
            while self.target is None:
                self._next()
        finally:
            self.ws.sock.settimeout(600)

    def _next(self):
        message = json.loads(self.ws.receive())
        method = message.get("method")
        if method == "Target.targetCreated" and message["params"]["targetInfo"].get("type") == "page":
            self.target = message["params"]["targetInfo"]["targetId"]
        if method == "Target.dispatchMessageFromTarget":
            return json.loads(message["params"]["message"])
        return message

    def call(self, method, params=None):
        self.number += 1
        inner = json.dumps({"id": self.number, "method": method, "params": params or {}})
        # The wrapper's own answer carries an id of its own, apart from the page's answers.
        self.ws.send(json.dumps({"id": 1_000_000 + self.number, "method": "Target.sendMessageToTarget",
                                 "params": {"targetId": self.target, "message": inner}}))
        while True:
            message = self._next()
            if message.get("id") == self.number:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        """The expression's value in the page (JSON values only)."""
        answer = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if answer.get("wasThrown"):
            raise RuntimeError("the page threw on %s: %s" % (expression[:60], answer["result"].get("description")))
        return answer["result"].get("value")

    def until(self, expression, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise RuntimeError("timed out waiting for " + what)

    def memory(self):
        """After a forced full collection, WebKit's memory categories in MB ('javascript' is the
        JS heap; 'other' the rest of the process's footprint WebKit counts)."""
        self.call("Heap.gc")
        self.events.clear()
        self.call("Memory.startTracking")
        time.sleep(0.6)
        self.call("Memory.stopTracking")
        updates = [e for e in self.events if e.get("method") == "Memory.trackingUpdate"]
        if not updates:
            return {}
        return {c["type"]: c["size"] / 1048576 for c in updates[-1]["params"]["event"]["categories"]}

    def heap_classes(self):
        """After a forced collection, the live JS heap's cells by class: {class: (bytes, count)}."""
        self.call("Heap.gc")
        snapshot = json.loads(self.call("Heap.snapshot")["snapshotData"])
        names, nodes = snapshot["nodeClassNames"], snapshot["nodes"]
        classes = {}
        # A node is [id, size, class name index, flags].
        for k in range(0, len(nodes), 4):
            size, count = classes.get(names[nodes[k + 2]], (0, 0))
            classes[names[nodes[k + 2]]] = (size + nodes[k + 1], count + 1)
        return classes
