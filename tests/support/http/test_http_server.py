#!/usr/bin/env python3
"""A small HTTP server for tests: serves a directory on 127.0.0.1 and misbehaves on request.

Start:  test_http_server.py --root DIR [--rules FILE] [--log FILE] [--port N]
It binds 127.0.0.1 (port 0 = a free one, the default) and prints one line "PORT <n>" on
standard output once it accepts connections. SIGTERM or SIGINT stops it.

Rules (--rules FILE, JSON, re-read whenever the file changes): an object mapping a request path
to a rule object; a path without a rule is served from --root (404 when the file is missing).
Rule fields:
  "behaviour": one of
      "ok"        serve the file (or "body") normally
      "status"    answer with "status" (e.g. 404, 500) and a short text body
      "slow"      wait "delay" seconds (default 2) before answering normally
      "trickle"   send the body in "chunk" bytes (default 1024) every "delay" seconds (0.05)
      "truncate"  announce the full Content-Length, send half the body, close
      "reset"     send half the body, then reset the connection (RST)
      "hang"      read the request and never answer (until the client goes away)
      "corrupt"   serve the body with its first byte flipped (a wrong signature)
  "body":   text served instead of the file (UTF-8)
  "status": HTTP status for "status" (default 500)
  "times":  apply the rule to this many requests only, then serve normally (default: always)
Counters of "times" restart whenever the rules file changes.

Log (--log FILE): one JSON object per request and line, written when the answer is done:
  {"method": "GET", "path": "/fenx/android.zip", "status": 200, "behaviour": "ok",
   "sent": 1234, "request_body": 0}
"sent" counts body bytes written; "request_body" the bytes of a POST body.
Arrivals (FILE.arrivals next to the log): one line "METHOD PATH" per request, written before
any byte of the answer, so a client that has its answer always finds its request counted there.
"""

import argparse
import http.server
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse


class Rules:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.mtime = None
        self.rules = {}
        self.used = {}

    def take(self, request_path):
        """Returns the rule for this request (counting it), or {} to serve normally."""
        with self.lock:
            self._reload()
            rule = self.rules.get(request_path)
            if not rule:
                return {}
            times = rule.get("times")
            used = self.used.get(request_path, 0)
            if times is not None and used >= times:
                return {}
            self.used[request_path] = used + 1
            return rule

    def _reload(self):
        if not self.path:
            return
        try:
            stat = os.stat(self.path)
        except OSError:
            self.rules, self.used, self.mtime = {}, {}, None
            return
        stamp = (stat.st_mtime_ns, stat.st_size)
        if stamp == self.mtime:
            return
        try:
            with open(self.path, "r", encoding="utf-8") as handle:
                loaded = json.load(handle)
        except (OSError, ValueError) as error:
            sys.stderr.write("test_http_server: bad rules file: %s\n" % error)
            return
        self.rules, self.used, self.mtime = loaded, {}, stamp


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "TestHttpServer/1"

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass  # the connection was closed or reset on purpose

    def log_message(self, format, *args):  # quiet: the JSON log is the record
        pass

    def do_GET(self):
        self._answer(0)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self._answer(len(body))

    def _record(self, status, behaviour, sent, request_body):
        server = self.server
        if not server.log_path:
            return
        line = json.dumps({"method": self.command, "path": self.path, "status": status,
                           "behaviour": behaviour, "sent": sent,
                           "request_body": request_body})
        with server.log_lock:
            with open(server.log_path, "a", encoding="utf-8") as handle:
                handle.write(line + "\n")

    def _content(self, rule):
        if "body" in rule:
            return rule["body"].encode("utf-8")
        relative = urllib.parse.unquote(self.path.split("?", 1)[0]).lstrip("/")
        root = os.path.realpath(self.server.root)
        full = os.path.realpath(os.path.join(root, relative))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as handle:
            return handle.read()

    def _headers(self, status, length):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()

    def _arrived(self):
        server = self.server
        if not server.log_path:
            return
        with server.log_lock:
            with open(server.log_path + ".arrivals", "a", encoding="utf-8") as handle:
                handle.write("%s %s\n" % (self.command, self.path))

    def _answer(self, request_body):
        self._arrived()
        rule = self.server.rules.take(self.path.split("?", 1)[0])
        behaviour = rule.get("behaviour", "ok")
        if behaviour == "hang":
            self._record(0, behaviour, 0, request_body)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            return
        if behaviour == "slow":
            time.sleep(float(rule.get("delay", 2)))
        if behaviour == "status":
            status = int(rule.get("status", 500))
            text = ("status %d\n" % status).encode()
            self._headers(status, len(text))
            self.wfile.write(text)
            self._record(status, behaviour, len(text), request_body)
            return
        content = self._content(rule)
        if content is None:
            text = b"not found\n"
            self._headers(404, len(text))
            self.wfile.write(text)
            self._record(404, behaviour, len(text), request_body)
            return
        if behaviour == "corrupt" and content:
            content = bytes([content[0] ^ 0xFF]) + content[1:]
        self._headers(200, len(content))
        sent = 0
        try:
            if behaviour in ("truncate", "reset"):
                half = content[: len(content) // 2]
                self.wfile.write(half)
                self.wfile.flush()
                sent = len(half)
                if behaviour == "reset":
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                self.close_connection = True
                self.connection.close()
            elif behaviour == "trickle":
                chunk = int(rule.get("chunk", 1024))
                delay = float(rule.get("delay", 0.05))
                for start in range(0, len(content), chunk):
                    self.wfile.write(content[start:start + chunk])
                    self.wfile.flush()
                    sent += len(content[start:start + chunk])
                    time.sleep(delay)
            else:
                self.wfile.write(content)
                sent = len(content)
        except OSError:
            pass  # the client went away; the log says how far we got
        self._record(200, behaviour, sent, request_body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--rules")
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.root = args.root
    server.rules = Rules(args.rules)
    server.log_path = args.log
    server.log_lock = threading.Lock()

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever(poll_interval=0.1)
    server.server_close()


if __name__ == "__main__":
    main()
