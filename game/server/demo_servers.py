#!/usr/bin/env python3
"""Runs the demo's two servers together until it is told to stop.

    demo_servers.py SERVER_ROOT [--resource-port 18020] [--game-port 18021]
                    [--turn-interval S] [--turns N] [--token TOKEN] [--log-dir DIR]
                    [--ready-file FILE]

Starts resource_server.py on SERVER_ROOT and game_server.py, both on 127.0.0.1 (each on a free
port instead when its port is taken, so that two runs on one machine do not collide), waits until
both listen, then prints "demo-servers ready resource=PORT game=PORT" (and writes the same
line to --ready-file). SIGTERM, SIGINT (Ctrl-C) or the end of either server stops both; the exit
code is 0 after a requested stop and 1 when a server failed. Each server's output goes to
DIR/resource-server.log and DIR/game-server.log (default: this program's standard output).
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def start(script, args, log_dir, work):
    port_file = os.path.join(work, script + ".port")
    out = None
    if log_dir:
        out = open(os.path.join(log_dir, script.replace("_server.py", "-server.log")), "w")
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, script), *args,
                             "--port-file", port_file], stdout=out, stderr=subprocess.STDOUT)
    return proc, port_file, out


def wait_port(proc, port_file, deadline):
    while not os.path.exists(port_file):
        if proc.poll() is not None or time.monotonic() > deadline:
            return None
        time.sleep(0.02)
    with open(port_file) as f:
        return int(f.read())


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("--resource-port", type=int, default=18020)
    parser.add_argument("--game-port", type=int, default=18021)
    parser.add_argument("--turn-interval", default="1.0")
    parser.add_argument("--turns", default="0")
    parser.add_argument("--token")
    parser.add_argument("--log-dir")
    parser.add_argument("--ready-file")
    args = parser.parse_args(argv)
    if args.log_dir:
        os.makedirs(args.log_dir, exist_ok=True)

    stop = {"requested": False}

    def request_stop(*_):
        stop["requested"] = True

    signal.signal(signal.SIGTERM, request_stop)
    signal.signal(signal.SIGINT, request_stop)

    game_args = ["--port", str(args.game_port), "--any-port-if-taken", "--turn-interval", args.turn_interval,
                 "--turns", args.turns]
    if args.token:
        game_args += ["--token", args.token]
    with tempfile.TemporaryDirectory() as work:
        servers = [start("resource_server.py",
                         [args.root, "--port", str(args.resource_port), "--any-port-if-taken"],
                         args.log_dir, work),
                   start("game_server.py", game_args, args.log_dir, work)]
        deadline = time.monotonic() + 20
        ports = [wait_port(proc, port_file, deadline) for proc, port_file, _ in servers]
        failed = None in ports
        if failed:
            sys.stderr.write("demo-servers: a server did not start\n")
        else:
            line = "demo-servers ready resource=%d game=%d" % tuple(ports)
            if args.ready_file:
                with open(args.ready_file + ".part", "w") as f:
                    f.write(line + "\n")
                os.replace(args.ready_file + ".part", args.ready_file)
            print(line, flush=True)
            while not stop["requested"]:
                if any(proc.poll() is not None for proc, _, _ in servers):
                    sys.stderr.write("demo-servers: a server ended by itself\n")
                    failed = True
                    break
                time.sleep(0.1)
        for proc, _, out in servers:
            if proc.poll() is None:
                proc.terminate()
        for proc, _, out in servers:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            if out:
                out.close()
    print("demo-servers stopped", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
