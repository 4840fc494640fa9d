#!/usr/bin/env python3
"""The demo resource server: plain HTTP file serving of one folder on the loopback interface.

    resource_server.py ROOT [--host 127.0.0.1] [--port 18020] [--any-port-if-taken]
                       [--port-file FILE]

ROOT holds what the game asks for: fenx/android.html (the version), fenx/android.zip and its
signature fenx/android.zip.sig, and res/... files fetched on demand. GET and HEAD only; paths
never leave ROOT; folders are not listed (404). Prints "resource-server listening on HOST:PORT"
once ready; SIGTERM or Ctrl-C stops it.
"""

import argparse
import functools
import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_loop  # noqa: E402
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
    parser.add_argument("--any-port-if-taken", action="store_true")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.root):
        sys.stderr.write("resource-server: %s is not a folder\n" % args.root)
        return 2
    if not is_loopback(args.host):
        sys.stderr.write("resource-server: %s is not a loopback address\n" % args.host)
        return 2
    handler = functools.partial(Handler, directory=os.path.abspath(args.root))
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    http.server.ThreadingHTTPServer.daemon_threads = True
    server = serve_loop.bind(lambda address: http.server.ThreadingHTTPServer(address, handler),
                             args.host, args.port, args.any_port_if_taken)
    log("serving %s" % os.path.abspath(args.root))
    return serve_loop.serve(server, args.port_file, log)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
