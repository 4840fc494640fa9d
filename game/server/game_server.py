#!/usr/bin/env python3
"""The demo game server: answers the login packet, then streams battle turns every second.

    game_server.py [--host 127.0.0.1] [--port 18021] [--any-port-if-taken] [--port-file FILE]
                   [--turn-interval S] [--turns N] [--token TOKEN]

Speaks the packet protocol of protocol.py over TCP. Listens on the loopback interface only.
Per connection: ECHO (9000) is answered at any time; LOGIN (1001) with a non-empty token (equal
to --token when one is given) is answered with LOGIN_ACK and starts the battle stream: a
BATTLE_START with two camps of three heroes, then one BATTLE_TURN per interval; when a camp has
no hero left, BATTLE_END follows and the next battle starts at the next interval. --turns stops
the stream after that many turns (0: never). A stream that breaks the framing (a length head
shorter than the header) closes that connection; other bad packets are logged and ignored.
Prints "game-server listening on HOST:PORT" once ready; SIGTERM or Ctrl-C stops it.
"""

import argparse
import os
import random
import socket
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import protocol as proto  # noqa: E402
import serve_loop  # noqa: E402
from loopback import is_loopback  # noqa: E402

MOVIES = ("res/graphics/swf/hero_a.swf", "res/graphics/swf/hero_b.swf")
SKILL_MOVIE = "res/graphics/swf/skill_fire.swf"
NAMES = (("Aldric", "Brenna", "Corvin"), ("Dagny", "Eskil", "Freya"))
DAMAGE = {proto.NORMAL: 20, proto.SKILL: 30, proto.ULTIMATE: 45}
MAX_TOKEN = 512


def log(text):
    sys.stdout.write("game-server: %s\n" % text)
    sys.stdout.flush()


class Battle:
    """Two camps of three heroes that take turns hitting each other until one camp is gone."""

    def __init__(self, number):
        self.number = number
        self.turn = 0
        self.rng = random.Random(number)
        self.heroes = [{"id": camp * 3 + pos + 1, "camp": camp, "pos": pos, "hp": 100,
                        "movie": MOVIES[camp], "name": NAMES[camp][pos]}
                       for camp in (0, 1) for pos in range(3)]

    def alive(self, camp):
        return [h for h in self.heroes if h["camp"] == camp and h["hp"] > 0]

    def start_message(self):
        camps = [[{k: h[k] for k in ("id", "pos", "hp", "movie", "name")} for h in self.heroes
                  if h["camp"] == camp] for camp in (0, 1)]
        return {"battle": self.number, "camps": camps}

    def over(self):
        return not self.alive(0) or not self.alive(1)

    def next_turn(self):
        camp = self.turn % 2
        attackers = self.alive(camp)
        attacker = attackers[(self.turn // 2) % len(attackers)]
        target = self.rng.choice(self.alive(1 - camp))
        kind = (proto.NORMAL, proto.SKILL, proto.ULTIMATE)[(self.turn // 2) % 3]
        damage = DAMAGE[kind]
        target["hp"] = max(0, target["hp"] - damage)
        self.turn += 1
        return {"battle": self.number, "turn": self.turn, "attacker": attacker["id"],
                "target": target["id"], "kind": kind, "damage": damage, "hp": target["hp"],
                "dead": target["hp"] == 0, "skill": SKILL_MOVIE if kind == proto.SKILL else ""}

    def winner(self):
        return 0 if self.alive(0) else 1


class Session(socketserver.BaseRequestHandler):
    """One client: reads packets and, once logged in, sends the battle stream on time."""

    def setup(self):
        self.peer = "%s:%d" % self.client_address[:2]
        self.framer = proto.Framer(from_client=True)
        self.uid = 0
        self.battle = None
        self.battles = 0
        self.turns_sent = 0
        self.next_send = None
        self.pending_start = False
        log("connection from %s" % self.peer)

    def send(self, proto_id, body_obj=None, raw=None):
        data = (proto.encode(self.uid, proto_id, raw) if raw is not None
                else proto.encode_json(self.uid, proto_id, body_obj))
        self.request.sendall(data)

    def handle(self):
        server = self.server
        try:
            while not server.stopping:
                timeout = 0.2
                if self.next_send is not None:
                    timeout = max(0.001, min(timeout, self.next_send - time.monotonic()))
                self.request.settimeout(timeout)
                try:
                    chunk = self.request.recv(4096)
                    if not chunk:
                        log("%s closed the connection" % self.peer)
                        return
                    for packet in self.framer.feed(chunk):
                        self.on_packet(packet)
                except socket.timeout:
                    pass
                if self.next_send is not None and time.monotonic() >= self.next_send:
                    self.stream_step()
        except proto.ProtocolError as e:
            log("%s: %s; closing" % (self.peer, e))
        except OSError as e:
            log("%s: connection error: %s" % (self.peer, e))

    def on_packet(self, packet):
        if packet.proto_id == proto.ECHO:
            self.send(proto.ECHO, raw=packet.body)
            return
        if packet.proto_id != proto.LOGIN:
            log("%s: packet %d ignored" % (self.peer, packet.proto_id))
            return
        try:
            body = packet.json()
        except proto.ProtocolError as e:
            log("%s: login refused: %s" % (self.peer, e))
            self.send(proto.LOGIN_ACK, {"result": 1, "reason": "bad login packet"})
            return
        token = body.get("token")
        expected = self.server.token
        if not isinstance(token, str) or not token or len(token) > MAX_TOKEN or (
                expected is not None and token != expected):
            # The token is a credential: only its length goes to the log.
            log("%s: login refused (token of %d characters)" %
                (self.peer, len(token) if isinstance(token, str) else 0))
            self.send(proto.LOGIN_ACK, {"result": 1, "reason": "bad token"})
            return
        if self.uid:
            log("%s: second login ignored" % self.peer)
            return
        self.uid = self.server.next_uid()
        name = body.get("userName") if isinstance(body.get("userName"), str) else ""
        self.battles = 1
        self.battle = Battle(self.battles)
        log("%s: login of %r as uid %d" % (self.peer, name[:64], self.uid))
        self.send(proto.LOGIN_ACK, {"result": 0, "uid": self.uid, "nickName": name or "hero",
                                    "battle": self.battle.number})
        self.send(proto.BATTLE_START, self.battle.start_message())
        self.next_send = time.monotonic() + self.server.interval

    def stream_step(self):
        self.next_send += self.server.interval
        if self.pending_start:
            self.pending_start = False
            self.battles += 1
            self.battle = Battle(self.battles)
            self.send(proto.BATTLE_START, self.battle.start_message())
            return
        limit = self.server.turn_limit
        if limit and self.turns_sent >= limit:
            self.next_send = None
            log("%s: %d turns sent, stream ends" % (self.peer, self.turns_sent))
            return
        turn = self.battle.next_turn()
        self.turns_sent += 1
        self.send(proto.BATTLE_TURN, turn)
        if self.battle.over():
            self.send(proto.BATTLE_END, {"battle": self.battle.number,
                                         "winner": self.battle.winner()})
            self.pending_start = True


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, address, interval, turn_limit, token):
        super().__init__(address, Session)
        self.interval = interval
        self.turn_limit = turn_limit
        self.token = token
        self.stopping = False
        self._uid = 10000
        self._uid_lock = threading.Lock()  # sessions run on their own threads

    def next_uid(self):
        with self._uid_lock:
            self._uid += 1
            return self._uid



def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=18021)
    parser.add_argument("--port-file")
    parser.add_argument("--any-port-if-taken", action="store_true")
    parser.add_argument("--turn-interval", type=float, default=1.0)
    parser.add_argument("--turns", type=int, default=0)
    parser.add_argument("--token")
    args = parser.parse_args(argv)
    if not is_loopback(args.host):
        sys.stderr.write("game-server: %s is not a loopback address\n" % args.host)
        return 2
    if args.turn_interval <= 0:
        sys.stderr.write("game-server: --turn-interval must be positive\n")
        return 2
    server = serve_loop.bind(
        lambda address: Server(address, args.turn_interval, max(0, args.turns), args.token),
        args.host, args.port, args.any_port_if_taken)

    def on_stop():
        server.stopping = True

    return serve_loop.serve(server, args.port_file, log, on_stop)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
