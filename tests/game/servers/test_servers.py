"""Tests of the demo's resource server and game server, each started on an ephemeral loopback
port by the test itself."""

import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVER_DIR = os.environ.get("GAME_SERVER_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "game", "server")
sys.path.insert(0, SERVER_DIR)
import game_server  # noqa: E402
import protocol as proto  # noqa: E402


class RunningServer:
    """Starts a server script with --port 0 --port-file and waits for its port."""

    def __init__(self, script, *args):
        self.work = tempfile.TemporaryDirectory()
        port_file = os.path.join(self.work.name, "port")
        self.log_path = os.path.join(self.work.name, "log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(SERVER_DIR, script), *args, "--port", "0",
             "--port-file", port_file], stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("%s did not start: %s" % (script, self.output()))
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())

    def output(self):
        self.log.flush()
        with open(self.log_path) as f:
            return f.read()

    def wait_for_output(self, text, seconds=20):
        """True once the server's output contains text (within a bound for a broken server)."""
        deadline = time.monotonic() + seconds
        while text not in self.output():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def stop(self):
        self.proc.terminate()
        code = self.proc.wait(timeout=20)
        self.log.close()
        self.work.cleanup()
        return code


class ResourceServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        cls.files = {"fenx/android.html": b"2", "fenx/android.zip": bytes(range(256)) * 40,
                     "res/avatar/a b.png": b"\x89PNG image"}
        for name, data in cls.files.items():
            path = os.path.join(cls.root.name, "docs", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(cls.root.name, "secret.txt"), "w") as f:
            f.write("outside the served folder")
        cls.server = RunningServer("resource_server.py", os.path.join(cls.root.name, "docs"))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.root.cleanup()

    def request(self, method, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        conn.request(method, path)
        response = conn.getresponse()
        body = response.read()
        conn.close()
        return response.status, body, response

    def test_serves_the_files_byte_for_byte(self):
        for name, data in self.files.items():
            status, body, response = self.request("GET", "/" + name.replace(" ", "%20"))
            self.assertEqual(status, 200, name)
            self.assertEqual(body, data, name)
            self.assertEqual(response.getheader("Cache-Control"), "no-store")
        status, body, response = self.request("HEAD", "/fenx/android.zip")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(int(response.getheader("Content-Length")), len(self.files["fenx/android.zip"]))

    def test_refuses_what_it_must_not_serve(self):
        cases = [("GET", "/res/missing.png", 404), ("GET", "/res/", 404), ("GET", "/", 404),
                 ("GET", "/../secret.txt", 404), ("GET", "/res/../../secret.txt", 404),
                 ("GET", "/%2e%2e/secret.txt", 404), ("POST", "/fenx/android.html", 501),
                 ("PUT", "/fenx/new.txt", 501)]
        for method, path, expected in cases:
            status, body, _ = self.request(method, path)
            self.assertEqual(status, expected, "%s %s" % (method, path))
            self.assertNotIn(b"outside the served folder", body)
        self.assertFalse(os.path.exists(os.path.join(self.root.name, "docs", "fenx", "new.txt")))

    def test_only_loopback_addresses_are_accepted(self):
        result = subprocess.run([sys.executable, os.path.join(SERVER_DIR, "resource_server.py"),
                                 self.root.name, "--host", "0.0.0.0", "--port", "0"],
                                capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"not a loopback address", result.stderr)


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.framer = proto.Framer(from_client=False)
        self.pending = []

    def send(self, proto_id, body, uid=0, map_number=0):
        data = (proto.encode_json(uid, proto_id, body, map_number=map_number, client=True)
                if isinstance(body, dict) else proto.encode(uid, proto_id, body, map_number, True))
        self.sock.sendall(data)

    def next(self, timeout=10):
        """The next packet, or None when the server closed the connection."""
        deadline = time.monotonic() + timeout
        while not self.pending:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            data = self.sock.recv(4096)
            if not data:
                return None
            self.pending += self.framer.feed(data)
        return self.pending.pop(0)

    def close(self):
        self.sock.close()


class GameServerTest(unittest.TestCase):
    def setUp(self):
        self.server = RunningServer("game_server.py", "--turn-interval", "0.05", "--turns", "8",
                                    "--token", "demo-token")

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def login(self, client, token="demo-token"):
        client.send(proto.LOGIN, {"token": token, "userId": "u1", "userName": "玩家"})
        return client.next()

    def test_echo_returns_the_body_with_its_zero_bytes(self):
        client = Client(self.server.port)
        body = b"a\0b\xff" * 100
        client.send(proto.ECHO, body, uid=7, map_number=3)
        reply = client.next()
        self.assertEqual((reply.proto_id, reply.body, reply.length), (proto.ECHO, body, 12 + len(body)))
        client.close()

    def test_login_starts_a_battle_stream_of_turns(self):
        client = Client(self.server.port)
        ack = self.login(client)
        self.assertEqual(ack.proto_id, proto.LOGIN_ACK)
        info = ack.json()
        self.assertEqual(info["result"], 0)
        self.assertEqual(ack.uid, info["uid"])
        self.assertEqual(info["nickName"], "玩家")
        start = client.next()
        self.assertEqual(start.proto_id, proto.BATTLE_START)
        camps = start.json()["camps"]
        self.assertEqual([len(c) for c in camps], [3, 3])
        camp_of = {h["id"]: i for i, camp in enumerate(camps) for h in camp}
        turns = []
        while True:
            packet = client.next(timeout=5)
            if packet.proto_id != proto.BATTLE_TURN:
                continue
            turns.append(packet.json())
            if len(turns) == 8:
                break
        for turn in turns:
            self.assertIn(turn["kind"], (proto.NORMAL, proto.SKILL, proto.ULTIMATE))
            self.assertNotEqual(camp_of[turn["attacker"]], camp_of[turn["target"]])
            self.assertEqual(bool(turn["skill"]), turn["kind"] == proto.SKILL)
        self.assertEqual({t["kind"] for t in turns}, {0, 1, 2})
        self.assertEqual([t["turn"] for t in turns], list(range(1, 9)))
        # The stream ends at the turn limit: once the server says so, nothing but the echo comes
        # after the eighth turn. (The session thread answers an echo before its next stream step
        # when it gets both at once, so the log line is waited for, not a fixed time.)
        self.assertTrue(self.server.wait_for_output("8 turns sent"), self.server.output())
        client.send(proto.ECHO, b"after")
        self.assertEqual(client.next().body, b"after")
        client.close()
        self.assertNotIn("demo-token", self.server.output())

    def test_refused_logins_get_an_answer_and_no_stream(self):
        for body in ({"token": "wrong"}, {"token": ""}, {"token": 5}, {}):
            client = Client(self.server.port)
            client.send(proto.LOGIN, body)
            ack = client.next()
            self.assertEqual(ack.proto_id, proto.LOGIN_ACK)
            self.assertEqual(ack.json()["result"], 1, body)
            client.send(proto.ECHO, b"still here")
            self.assertEqual(client.next().body, b"still here")  # no battle packets came first
            client.close()
        client = Client(self.server.port)
        client.send(proto.LOGIN, b"{not json")
        self.assertEqual(client.next().json()["result"], 1)
        client.close()
        self.assertNotIn("wrong", self.server.output())

    def test_packets_split_into_single_bytes_are_reassembled(self):
        client = Client(self.server.port)
        data = proto.encode(0, proto.ECHO, b"slowly", client=True) * 2
        for i in range(len(data)):
            client.sock.sendall(data[i:i + 1])
            time.sleep(0.002)
        self.assertEqual(client.next().body, b"slowly")
        self.assertEqual(client.next().body, b"slowly")
        client.close()

    def test_a_broken_stream_closes_only_its_own_connection(self):
        bad = Client(self.server.port)
        bad.sock.sendall(b"\x00\x05hello")  # a length head shorter than the header
        self.assertIsNone(bad.next())
        bad.close()
        good = Client(self.server.port)
        good.send(proto.ECHO, b"ok")
        self.assertEqual(good.next().body, b"ok")
        good.close()
        self.assertIn("shorter than the header", self.server.output())


class DemoServersTest(unittest.TestCase):
    def test_starts_both_servers_and_stops_them_on_sigterm(self):
        self.run_demo_servers("0", "0")

    def test_ports_that_are_taken_give_way_to_free_ones(self):
        # Another run holds the ports asked for: each server takes a free port instead.
        taken = [socket.socket(), socket.socket()]
        for sock in taken:
            sock.bind(("127.0.0.1", 0))
            sock.listen(1)
        try:
            asked = [str(sock.getsockname()[1]) for sock in taken]
            resource, game = self.run_demo_servers(*asked)
            self.assertNotIn(str(resource), asked)
            self.assertNotIn(str(game), asked)
        finally:
            for sock in taken:
                sock.close()

    def run_demo_servers(self, resource_port, game_port):
        """Starts demo_servers.py on these ports, checks both answer and stop; returns their ports."""
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "root", "fenx"))
            with open(os.path.join(work, "root", "fenx", "android.html"), "w") as f:
                f.write("7")
            ready = os.path.join(work, "ready")
            proc = subprocess.Popen(
                [sys.executable, os.path.join(SERVER_DIR, "demo_servers.py"),
                 os.path.join(work, "root"), "--resource-port", resource_port,
                 "--game-port", game_port,
                 "--log-dir", os.path.join(work, "logs"), "--ready-file", ready],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 20
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(0.02)
            with open(ready) as f:
                ports = dict(kv.split("=") for kv in f.read().split()[2:])
            resource, game = int(ports["resource"]), int(ports["game"])
            conn = http.client.HTTPConnection("127.0.0.1", resource, timeout=10)
            conn.request("GET", "/fenx/android.html")
            self.assertEqual(conn.getresponse().read(), b"7")
            conn.close()
            client = Client(game)
            client.send(proto.ECHO, b"hi")
            self.assertEqual(client.next().body, b"hi")
            client.close()
            proc.send_signal(signal.SIGTERM)
            output = proc.communicate(timeout=30)[0]
            self.assertEqual(proc.returncode, 0, output)
            self.assertIn(b"demo-servers stopped", output)
            # Both servers closed their listening sockets: each logs "stopped" after closing. (A
            # connect to their ports proves nothing: another test's server running alongside may
            # have been given a port meanwhile.)
            for name in ("resource-server.log", "game-server.log"):
                with open(os.path.join(work, "logs", name)) as f:
                    self.assertIn(": stopped\n", f.read(), name)
        return resource, game


class BattleTest(unittest.TestCase):
    def test_a_battle_ends_with_one_camp_left_and_each_hero_dies_once(self):
        for number in range(1, 6):
            battle = game_server.Battle(number)
            deaths = []
            while not battle.over():
                turn = battle.next_turn()
                self.assertGreaterEqual(turn["hp"], 0)
                if turn["dead"]:
                    deaths.append(turn["target"])
                self.assertLess(battle.turn, 200)
            self.assertEqual(len(deaths), len(set(deaths)))
            loser = 1 - battle.winner()
            self.assertFalse(battle.alive(loser))
            self.assertTrue(battle.alive(battle.winner()))


if __name__ == "__main__":
    unittest.main()
