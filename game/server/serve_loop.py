"""The serve loop both demo servers share: bind (to a free port when asked and the given one is
taken), announce the port, serve until SIGTERM or Ctrl-C, close."""

import errno
import os
import signal
import sys


def bind(make_server, host, port, any_port_if_taken):
    """make_server((host, port)), or with port 0 when that port is taken and any_port_if_taken."""
    try:
        return make_server((host, port))
    except OSError as error:
        if not any_port_if_taken or error.errno != errno.EADDRINUSE:
            raise
        return make_server((host, 0))


def serve(server, port_file, log, on_stop=None):
    """Writes the bound port to port_file (atomically), logs "listening on HOST:PORT" and serves
    until SIGTERM or Ctrl-C; then runs on_stop, closes the server and logs "stopped"."""
    host, port = server.server_address[:2]
    if port_file:
        with open(port_file + ".part", "w") as f:
            f.write("%d\n" % port)
        os.replace(port_file + ".part", port_file)
    log("listening on %s:%d" % (host, port))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever(poll_interval=0.2)
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        if on_stop:
            on_stop()
        server.server_close()
        log("stopped")
    return 0
