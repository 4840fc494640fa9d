"""The game's packet protocol as the demo game server speaks it.

Stream: packets back to back, each starting with its total length (head included) as an unsigned
16-bit big-endian number. Header, 12 bytes, big-endian:

    0  u16  total length (12 + body)
    2  s32  user id
    6  u16  protocol id
    8  s8   router id (0)
    9  s8   connection id (0)
    10 u8   map number: the client writes it into the HIGH nibble and reads the LOW nibble;
            the server therefore reads the high nibble and writes the low one
    11 u8   reserved (0)
    12 ...  body: UTF-8 JSON text in this game

Protocol ids (bodies are JSON objects):

    1001 LOGIN        client -> server  {"token", "userId", "userName"}
    1002 LOGIN_ACK    server -> client  {"result": 0, "uid", "nickName", "battle"} on success,
                                        {"result": 1, "reason"} when refused
    2000 BATTLE_START server -> client  {"battle", "camps": [[hero, ...], [hero, ...]]},
                                        hero = {"id", "pos", "hp", "movie", "name"}
    2001 BATTLE_TURN  server -> client  {"battle", "turn", "attacker", "target", "kind", "damage",
                                        "hp", "dead", "skill"}; kind 0 normal, 1 skill, 2 ultimate
    2002 BATTLE_END   server -> client  {"battle", "winner"} (the camp index that won)
    9000 ECHO         both ways         the server sends the body back unchanged (tests)
"""

import json
import struct

HEADER = struct.Struct(">HiHbbBB")
HEADER_SIZE = HEADER.size  # 12
MAX_PACKET = 0xFFFF

LOGIN, LOGIN_ACK = 1001, 1002
BATTLE_START, BATTLE_TURN, BATTLE_END = 2000, 2001, 2002
ECHO = 9000

NORMAL, SKILL, ULTIMATE = 0, 1, 2


class ProtocolError(Exception):
    pass


def encode(uid, proto_id, body=b"", map_number=0, client=False):
    """One packet; `client` puts the map number where a client puts it (the high nibble)."""
    if isinstance(body, str):
        body = body.encode("utf-8")
    total = HEADER_SIZE + len(body)
    if total > MAX_PACKET:
        raise ProtocolError("packet of %d bytes is too long" % total)
    map_byte = ((map_number & 0x0F) << 4) if client else (map_number & 0x0F)
    return HEADER.pack(total, uid, proto_id & 0xFFFF, 0, 0, map_byte, 0) + body


def encode_json(uid, proto_id, obj, **kwargs):
    return encode(uid, proto_id, json.dumps(obj, ensure_ascii=False, separators=(",", ":")),
                  **kwargs)


class Packet:
    def __init__(self, data, from_client=True):
        total, self.uid, self.proto_id, self.router_id, self.conn_id, map_byte, _ = \
            HEADER.unpack_from(data)
        self.length = total
        self.map = (map_byte >> 4) if from_client else (map_byte & 0x0F)
        self.body = bytes(data[HEADER_SIZE:total])

    def json(self):
        """The body as a JSON object; ProtocolError when it is not one."""
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise ProtocolError("body is not JSON: %s" % e)
        if not isinstance(value, dict):
            raise ProtocolError("body is not a JSON object")
        return value


class Framer:
    """Cuts a byte stream into packets at the 2-byte length heads."""

    def __init__(self, from_client=True):
        self.buffer = bytearray()
        self.from_client = from_client

    def feed(self, chunk):
        """Adds bytes; returns the packets now complete. A head below the 12-byte header cannot
        start a packet: ProtocolError (the stream cannot be resynchronised)."""
        self.buffer += chunk
        packets = []
        while len(self.buffer) >= 2:
            total = struct.unpack_from(">H", self.buffer)[0]
            if total < HEADER_SIZE:
                raise ProtocolError("length head %d is shorter than the header" % total)
            if len(self.buffer) < total:
                break
            packets.append(Packet(bytes(self.buffer[:total]), self.from_client))
            del self.buffer[:total]
        return packets
