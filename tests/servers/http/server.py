#!/usr/bin/env python3
"""Loopback HTTPS server for the HTTP facility's and the updater's tests and benchmark.

Listens on 127.0.0.1 only, on a port chosen by the system, written to --port-file once ready.
Routes (query parameters in brackets):
  /echo                 any method: JSON of the method, path, request headers and body (base64)
  /status/<code>        that status, [header=Name:Value]... added to the answer
  /redirect             [code=302] [to=URL]: a redirect answer with a small body
  /loop                 [n]: redirects to /loop?n=n+1, for ever
  /delay                [ms]: waits before the head, then "late"
  /stream               [chunks] [size] [delay_ms] [first_delay_ms]: chunked body, pauses between chunks
  /bytes                [size]: that many bytes of a fixed pattern with Content-Length
  /files/<name>         a file of --root (GET or HEAD), [delay_ms] between 64 KiB pieces
  /log                  the paths requested so far, one a line (to tell what was fetched)
"""
import argparse
import base64
import json
import os
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PATTERN = bytes(range(256)) * 4096  # 1 MiB


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "norvel-test"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urlsplit(self.path)
        q = {k: v for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        one = lambda k, d=None: q.get(k, [d])[0]
        body = self._body()
        with self.server.log_lock:
            self.server.log.append(self.command + " " + self.path)
        path = url.path
        if path == "/echo":
            out = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode(),
            }
            return self._send(200, json.dumps(out).encode(), [("Content-Type", "application/json")])
        if path.startswith("/status/"):
            hdrs = [tuple(h.split(":", 1)) for h in q.get("header", [])]
            return self._send(int(path[len("/status/"):]), b"status", hdrs)
        if path == "/redirect":
            return self._send(int(one("code", "302")), b"moved", [("Location", one("to", "/echo"))])
        if path == "/loop":
            return self._send(302, b"again", [("Location", "/loop?n=%d" % (int(one("n", "0")) + 1))])
        if path == "/delay":
            time.sleep(int(one("ms", "1000")) / 1000)
            return self._send(200, b"late")
        if path == "/stream":
            chunks, size = int(one("chunks", "3")), int(one("size", "100"))
            delay = int(one("delay_ms", "100")) / 1000
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.flush()
            time.sleep(int(one("first_delay_ms", "0")) / 1000)
            try:
                for i in range(chunks):
                    piece = bytes([65 + i % 26]) * size
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                    if i + 1 < chunks:
                        time.sleep(delay)
                self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        if path == "/bytes":
            size = int(one("size", "1024"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            if self.command == "HEAD":
                return
            view = memoryview(PATTERN)
            try:
                while size > 0:
                    n = min(size, len(PATTERN))
                    self.wfile.write(view[:n])
                    size -= n
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        if path.startswith("/files/") and self.server.root:
            name = os.path.basename(path[len("/files/"):])
            full = os.path.join(self.server.root, name)
            if not os.path.isfile(full):
                return self._send(404, b"not found")
            data = open(full, "rb").read()
            delay = int(one("delay_ms", "0")) / 1000
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command == "HEAD":
                return
            try:
                for i in range(0, len(data), 65536):
                    self.wfile.write(data[i:i + 65536])
                    if delay:
                        self.wfile.flush()
                        time.sleep(delay)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        if path == "/log":
            with self.server.log_lock:
                text = "\n".join(self.server.log).encode()
            return self._send(200, text)
        return self._send(404, b"no such route")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = handle_any
    do_PROPFIND = do_PROPPATCH = do_MKCOL = do_MOVE = do_COPY = do_REPORT = do_MKCALENDAR = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-answer are what the cancel tests do


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--root")
    a = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Handler)
    srv.root = a.root
    srv.log, srv.log_lock = [], threading.Lock()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.server_address[1]))
    os.rename(tmp, a.port_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    srv.serve_forever()


if __name__ == "__main__":
    main()
