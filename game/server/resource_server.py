#!/usr/bin/env python3
"""The demo resource server: plain HTTP file serving of one folder on the loopback interface.

    resource_server.py ROOT [--host 127.0.0.1] [--port 18020] [--port-file FILE]

ROOT holds what the game asks for: fenx/android.html (the version), fenx/android.zip and its
signature fenx/android.zip.sig, and res/... files fetched on demand. GET and HEAD only; paths
never leave ROOT; folders are not listed (404). Prints "resource-server listening on HOST:PORT"
once ready; SIGTERM or Ctrl-C stops it.
"""

import argparse
import functools
import http.server
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback import is_loopback  # noqa: E402


def log(text):
    sys.stdout.write("resource-server: %s\n" % text)
    sys.stdout.flush()


class Handler(http.server.SimpleHTTPRequestHandler):
    server_version = "DemoResourceServer/1"

    def list_directory(self, path):
        self.send_error(404, "Not found")
        return None

    def end_headers(self):
        # Every run of the demo must see the files as they are now.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, fmt, *args):
        log("%s %s" % (self.address_string(), fmt % args))



def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=18020)
    parser.add_argument("--port-file")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.root):
        sys.stderr.write("resource-server: %s is not a folder\n" % args.root)
        return 2
    if not is_loopback(args.host):
        sys.stderr.write("resource-server: %s is not a loopback address\n" % args.host)
        return 2
    handler = functools.partial(Handler, directory=os.path.abspath(args.root))
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer((args.host, args.port), handler)
    server.daemon_threads = True
    host, port = server.server_address[:2]
    if args.port_file:
        with open(args.port_file + ".part", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".part", args.port_file)
    log("serving %s" % os.path.abspath(args.root))
    log("listening on %s:%d" % (host, port))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever(poll_interval=0.2)
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()
        log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
