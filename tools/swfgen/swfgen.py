#!/usr/bin/env python3
"""swfgen: writes SWF movies for tests and for the game's demo content.

Usable as a library (Movie, Sprite, Shape, actions) and as a command:

    swfgen.py preset NAME OUT.swf [--compression fws|cws|zws] [--version N]
    swfgen.py presets                      # lists the preset names

Output is deterministic: the same arguments give the same bytes.
Only the Python 3 standard library is used.
"""

import argparse
import lzma
import math
import struct
import sys
import zlib

# Tag codes written by this tool.
END, SHOW_FRAME, DEFINE_SHAPE, PLACE_OBJECT, REMOVE_OBJECT = 0, 1, 2, 4, 5
SET_BACKGROUND_COLOR, DO_ACTION, DEFINE_SOUND, START_SOUND = 9, 12, 14, 15
SOUND_STREAM_HEAD, SOUND_STREAM_BLOCK = 18, 19
DEFINE_BITS_LOSSLESS, DEFINE_BITS_JPEG2, DEFINE_SHAPE2 = 20, 21, 22
PLACE_OBJECT2, REMOVE_OBJECT2, DEFINE_SHAPE3, DEFINE_TEXT, DEFINE_TEXT2 = 26, 28, 32, 11, 33
DEFINE_BITS_JPEG3, DEFINE_BITS_LOSSLESS2 = 35, 36
DEFINE_SPRITE, FRAME_LABEL, SOUND_STREAM_HEAD2, DEFINE_FONT2 = 39, 43, 45, 48
FILE_ATTRIBUTES, PLACE_OBJECT3, DEFINE_FONT3, DEFINE_SHAPE4 = 69, 70, 75, 83
DEFINE_BITS = 6
JPEG_TABLES = 8
DEFINE_FONT = 10
START_SOUND2 = 89
DEFINE_BITS_JPEG4 = 90


# --- bit-level writing -------------------------------------------------------------------

class Bits:
    """Big-endian bit packing as the file's bit fields need; bytes() pads the last byte."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def ub(self, nbits, value):
        if nbits == 0:
            return
        if value < 0 or value >= (1 << nbits):
            raise ValueError("value %d does not fit %d unsigned bits" % (value, nbits))
        for i in range(nbits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def sb(self, nbits, value):
        if nbits == 0:
            return
        lo, hi = -(1 << (nbits - 1)), (1 << (nbits - 1)) - 1
        if value < lo or value > hi:
            raise ValueError("value %d does not fit %d signed bits" % (value, nbits))
        self.ub(nbits, value & ((1 << nbits) - 1))

    def flag(self, value):
        self.ub(1, 1 if value else 0)

    def align(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = 0
            self.n = 0

    def bytes(self):
        self.align()
        return bytes(self.out)


def sbits(*values):
    """Bits needed to hold every value as a signed field (at least 1)."""
    n = 1
    for v in values:
        v = int(v)
        need = (v.bit_length() if v >= 0 else (-v - 1).bit_length()) + 1
        n = max(n, need)
    return n


def ubits(*values):
    return max([1] + [int(v).bit_length() for v in values])


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def s16(v):
    return struct.pack("<h", v)


def u32(v):
    return struct.pack("<I", v)


def cstr(s):
    return s.encode("utf-8") + b"\0"


def rgb(c):
    return bytes(c[:3])


def rgba(c):
    return bytes(c[:3]) + bytes([c[3] if len(c) > 3 else 255])


def rect(xmin, xmax, ymin, ymax):
    b = Bits()
    n = sbits(xmin, xmax, ymin, ymax)
    b.ub(5, n)
    for v in (xmin, xmax, ymin, ymax):
        b.sb(n, v)
    return b.bytes()


def fixed16(v):
    return int(round(v * 65536))


def fixed8(v):
    return s16(int(round(v * 256)))


def filter_blur(blur_x, blur_y, passes=1):
    """A BlurFilter record for Timeline.place(filters=...); blurs in pixels."""
    return u8(1) + u32(fixed16(blur_x)) + u32(fixed16(blur_y)) + u8(passes << 3)


def filter_drop_shadow(color, blur_x, blur_y, angle, distance, strength=1.0, inner=False,
                       knockout=False, hide_object=False, passes=1):
    """A DropShadowFilter record: angle in radians, distance in pixels."""
    flags = (0x80 if inner else 0) | (0x40 if knockout else 0) | (0 if hide_object else 0x20)
    return (u8(0) + rgba(color) + u32(fixed16(blur_x)) + u32(fixed16(blur_y))
            + u32(fixed16(angle) & 0xFFFFFFFF) + u32(fixed16(distance) & 0xFFFFFFFF)
            + fixed8(strength) + u8(flags | passes))


def write_matrix(b, m):
    """m = (a, b, c, d, tx, ty): x' = a*x + c*y + tx, y' = b*x + d*y + ty; tx, ty in twips."""
    a, bb, c, d, tx, ty = m
    has_scale = (a, d) != (1, 1)
    b.flag(has_scale)
    if has_scale:
        n = sbits(fixed16(a), fixed16(d))
        b.ub(5, n)
        b.sb(n, fixed16(a))
        b.sb(n, fixed16(d))
    has_rotate = (bb, c) != (0, 0)
    b.flag(has_rotate)
    if has_rotate:
        n = sbits(fixed16(bb), fixed16(c))
        b.ub(5, n)
        b.sb(n, fixed16(bb))
        b.sb(n, fixed16(c))
    n = sbits(tx, ty) if (tx, ty) != (0, 0) else 0
    b.ub(5, n)
    b.sb(n, int(tx))
    b.sb(n, int(ty))


def matrix(m):
    b = Bits()
    write_matrix(b, m)
    return b.bytes()


def translate(tx, ty):
    return (1, 0, 0, 1, tx, ty)


def rotate_scale(deg, sx, sy, tx, ty):
    r = math.radians(deg)
    return (sx * math.cos(r), sx * math.sin(r), -sy * math.sin(r), sy * math.cos(r), tx, ty)


def cxform(mul=None, add=None, alpha=True):
    """Colour transform; mul in 8.8 fixed (256 = 1.0) per channel, add in colour units."""
    b = Bits()
    channels = 4 if alpha else 3
    mul = list(mul or [])[:channels]
    add = list(add or [])[:channels]
    b.flag(bool(add))
    b.flag(bool(mul))
    n = sbits(*(mul + add)) if (mul or add) else 1
    b.ub(4, n)
    if mul:
        for v in mul:
            b.sb(n, v)
    if add:
        for v in add:
            b.sb(n, v)
    return b.bytes()


def tag(code, body=b"", force_long=False):
    if len(body) < 0x3F and not force_long:
        return u16((code << 6) | len(body)) + body
    return u16((code << 6) | 0x3F) + u32(len(body)) + body


# --- shapes ------------------------------------------------------------------------------

class Shape:
    """A shape outline in twips with fill and line style arrays.

    fills: list of ("solid", rgba) | ("linear", matrix, [(ratio, rgba)...]) |
           ("bitmap", bitmap_id, matrix, repeat)
    lines: list of (width_twips, rgba)
    Path building: move(x, y), line(x, y), curve(cx, cy, x, y) with absolute coordinates,
    style(fill0=, fill1=, line=) and new_styles(fills, lines) for a fresh style group.
    """

    def __init__(self, fills=(), lines=()):
        self.fills = list(fills)
        self.lines = list(lines)
        self.records = []
        self.x = self.y = 0
        self.points = []

    def style(self, fill0=None, fill1=None, line=None, move=None):
        self.records.append(("style", fill0, fill1, line, move, None))
        if move:
            self.x, self.y = move
            self.points.append(move)
        return self

    def new_styles(self, fills, lines, fill0=None, fill1=None, line=None, move=None):
        self.records.append(("style", fill0, fill1, line, move, (list(fills), list(lines))))
        if move:
            self.x, self.y = move
            self.points.append(move)
        return self

    def move(self, x, y):
        return self.style(move=(x, y))

    def line(self, x, y):
        self.records.append(("line", x - self.x, y - self.y))
        self.x, self.y = x, y
        self.points.append((x, y))
        return self

    def curve(self, cx, cy, x, y):
        self.records.append(("curve", cx - self.x, cy - self.y, x - cx, y - cy))
        self.x, self.y = x, y
        self.points.extend([(cx, cy), (x, y)])
        return self

    def rect(self, x0, y0, x1, y1, fill0=None, fill1=None, line=None):
        self.style(fill0=fill0, fill1=fill1, line=line, move=(x0, y0))
        return self.line(x1, y0).line(x1, y1).line(x0, y1).line(x0, y0)

    def bounds(self):
        pts = self.points or [(0, 0)]
        pad = max([w for w, _ in self.lines] + [0]) // 2
        return (min(p[0] for p in pts) - pad, max(p[0] for p in pts) + pad,
                min(p[1] for p in pts) - pad, max(p[1] for p in pts) + pad)


def _fill_style(f, version):
    kind = f[0]
    if kind == "solid":
        return u8(0x00) + (rgba(f[1]) if version >= 3 else rgb(f[1]))
    if kind == "linear" or kind == "radial":
        out = u8(0x10 if kind == "linear" else 0x12) + matrix(f[1])
        stops = f[2]
        out += u8(len(stops))  # pad spread, normal interpolation
        for ratio, color in stops:
            out += u8(ratio) + (rgba(color) if version >= 3 else rgb(color))
        return out
    if kind == "bitmap":
        repeat = f[3] if len(f) > 3 else True
        return u8(0x40 if repeat else 0x41) + u16(f[1]) + matrix(f[2])
    raise ValueError("unknown fill kind " + kind)


def _style_arrays(fills, lines, version):
    out = bytearray()
    if len(fills) >= 0xFF and version >= 2:
        out += u8(0xFF) + u16(len(fills))
    else:
        out += u8(len(fills))
    for f in fills:
        out += _fill_style(f, version)
    out += u8(0xFF) + u16(len(lines)) if len(lines) >= 0xFF else u8(len(lines))
    for w, c in lines:
        if version >= 4:
            # Round caps and joins, no fill, no flags.
            out += u16(w) + u8(0) + u8(0) + rgba(c)
        else:
            out += u16(w) + (rgba(c) if version >= 3 else rgb(c))
    return bytes(out)


def _shape_records(shape, fill_bits, line_bits, version, b):
    for rec in shape.records:
        if rec[0] == "style":
            _, f0, f1, ln, move, new = rec
            b.flag(False)  # not an edge
            b.flag(new is not None)
            b.flag(ln is not None)
            b.flag(f1 is not None)
            b.flag(f0 is not None)
            b.flag(move is not None)
            if move is not None:
                n = sbits(*move)
                b.ub(5, n)
                b.sb(n, move[0])
                b.sb(n, move[1])
            if f0 is not None:
                b.ub(fill_bits, f0)
            if f1 is not None:
                b.ub(fill_bits, f1)
            if ln is not None:
                b.ub(line_bits, ln)
            if new is not None:
                b.align()
                b.out += _style_arrays(new[0], new[1], version)
                fill_bits = ubits(len(new[0]))
                line_bits = ubits(len(new[1]))
                b.ub(4, fill_bits)
                b.ub(4, line_bits)
        elif rec[0] == "line":
            dx, dy = rec[1], rec[2]
            n = max(2, sbits(dx, dy))
            b.flag(True)
            b.flag(True)  # straight
            b.ub(4, n - 2)
            if dx != 0 and dy != 0:
                b.flag(True)
                b.sb(n, dx)
                b.sb(n, dy)
            else:
                b.flag(False)
                b.flag(dx == 0)  # vertical
                b.sb(n, dy if dx == 0 else dx)
        else:
            _, cdx, cdy, adx, ady = rec
            n = max(2, sbits(cdx, cdy, adx, ady))
            b.flag(True)
            b.flag(False)  # curved
            b.ub(4, n - 2)
            for v in (cdx, cdy, adx, ady):
                b.sb(n, v)
    b.ub(6, 0)  # end of shape


def define_shape(char_id, shape, version=3):
    """DefineShape (1), DefineShape2 (2), DefineShape3 (3) or DefineShape4 (4)."""
    code = {1: DEFINE_SHAPE, 2: DEFINE_SHAPE2, 3: DEFINE_SHAPE3, 4: DEFINE_SHAPE4}[version]
    bounds = shape.bounds()
    body = bytearray(u16(char_id) + rect(*bounds))
    if version >= 4:
        body += rect(*bounds) + u8(0)
    body += _style_arrays(shape.fills, shape.lines, version)
    fill_bits, line_bits = ubits(len(shape.fills)), ubits(len(shape.lines))
    b = Bits()
    b.ub(4, fill_bits)
    b.ub(4, line_bits)
    _shape_records(shape, fill_bits, line_bits, version, b)
    body += b.bytes()
    return tag(code, bytes(body))


def glyph_shape(shape):
    """A font glyph: SHAPE with one fill bit and no line bits, filled with style 1."""
    b = Bits()
    b.ub(4, 1)
    b.ub(4, 0)
    _shape_records(shape, 1, 0, 1, b)
    return b.bytes()


# --- actions -----------------------------------------------------------------------------

def act_stop():
    return b"\x07"


def act_play():
    return b"\x06"


def act_next_frame():
    return b"\x04"


def act_prev_frame():
    return b"\x05"


def act_goto_frame(frame):
    """0-based frame of the timeline that runs the action."""
    return b"\x81" + u16(2) + u16(frame)


def act_goto_label(label):
    data = cstr(label)
    return b"\x8c" + u16(len(data)) + data


def act_get_url(url, target=""):
    data = cstr(url) + cstr(target)
    return b"\x83" + u16(len(data)) + data


def act_push_number(n):
    data = b"\x07" + struct.pack("<i", n)  # integer
    return b"\x96" + u16(len(data)) + data


def act_push_string(s):
    data = b"\x00" + cstr(s)
    return b"\x96" + u16(len(data)) + data


def act_goto_frame2(play):
    """Goes to the frame or label on the stack (numbers are 1-based)."""
    return b"\x9f" + u16(1) + u8(1 if play else 0)


def do_action(*actions):
    return tag(DO_ACTION, b"".join(actions) + b"\x00")


# --- timelines ---------------------------------------------------------------------------

class Timeline:
    """Tags of one timeline (the movie root or a sprite)."""

    def __init__(self):
        self.tags = []
        self.frames = 0

    def add(self, data):
        self.tags.append(data)
        return self

    def place(self, depth, char_id=None, matrix_=None, cx=None, ratio=None, name=None,
              clip_depth=None, move=False, version=2, filters=None, blend=None, cache=None,
              background=None):
        """PlaceObject2 (or 3 with version=3). char_id None with move=True modifies in place.
        PlaceObject3 only: filters (a list of filter_* records), blend (mode number), cache
        (cacheAsBitmap 0/1), background (the opaque background colour)."""
        flags = 0
        body = bytearray()
        if move:
            flags |= 0x01
        if char_id is not None:
            flags |= 0x02
        if matrix_ is not None:
            flags |= 0x04
        if cx is not None:
            flags |= 0x08
        if ratio is not None:
            flags |= 0x10
        if name is not None:
            flags |= 0x20
        if clip_depth is not None:
            flags |= 0x40
        body += u8(flags)
        if version == 3:
            body += u8((0x01 if filters is not None else 0) | (0x02 if blend is not None else 0)
                       | (0x04 if cache is not None else 0)
                       | (0x40 if background is not None else 0))
        body += u16(depth)
        if char_id is not None:
            body += u16(char_id)
        if matrix_ is not None:
            body += matrix(matrix_)
        if cx is not None:
            body += cxform(cx[0], cx[1], alpha=True)
        if ratio is not None:
            body += u16(ratio)
        if name is not None:
            body += cstr(name)
        if clip_depth is not None:
            body += u16(clip_depth)
        if version == 3:
            if filters is not None:
                body += u8(len(filters)) + b"".join(filters)
            if blend is not None:
                body += u8(blend)
            if cache is not None:
                body += u8(cache)
            if background is not None:
                body += rgba(background)
        return self.add(tag(PLACE_OBJECT3 if version == 3 else PLACE_OBJECT2, bytes(body)))

    def place1(self, depth, char_id, matrix_=(1, 0, 0, 1, 0, 0), cx=None):
        """The original PlaceObject: character, depth, matrix and an optional RGB transform."""
        body = u16(char_id) + u16(depth) + matrix(matrix_)
        if cx is not None:
            body += cxform(cx[0], cx[1], alpha=False)
        return self.add(tag(PLACE_OBJECT, body))

    def remove(self, depth, char_id=None):
        if char_id is not None:
            return self.add(tag(REMOVE_OBJECT, u16(char_id) + u16(depth)))
        return self.add(tag(REMOVE_OBJECT2, u16(depth)))

    def label(self, name, anchor=False):
        return self.add(tag(FRAME_LABEL, cstr(name) + (u8(1) if anchor else b"")))

    def actions(self, *acts):
        return self.add(do_action(*acts))

    def show_frame(self, count=1):
        for _ in range(count):
            self.tags.append(tag(SHOW_FRAME))
            self.frames += 1
        return self

    def body(self):
        return b"".join(self.tags) + tag(END)


class Movie(Timeline):
    def __init__(self, width=550, height=400, rate=24.0, version=10, background=None):
        super().__init__()
        self.width, self.height, self.rate, self.version = width, height, rate, version
        self.defs = []
        if background is not None:
            self.add(tag(SET_BACKGROUND_COLOR, rgb(background)))

    def define(self, data):
        """Definition tags go to the root timeline at the current position."""
        return self.add(data)

    def sprite(self, char_id, timeline):
        return self.add(tag(DEFINE_SPRITE, u16(char_id) + u16(timeline.frames) + timeline.body(),
                            force_long=True))

    def uncompressed(self):
        rate88 = int(round(self.rate * 256))
        head = rect(0, self.width * 20, 0, self.height * 20) + u16(rate88) + u16(self.frames)
        body = head + self.body()
        return body

    def write(self, compression="fws"):
        body = self.uncompressed()
        length = 8 + len(body)
        if compression == "fws":
            return b"FWS" + u8(self.version) + u32(length) + body
        if compression == "cws":
            return b"CWS" + u8(self.version) + u32(length) + zlib.compress(body, 9)
        if compression == "zws":
            alone = lzma.compress(body, format=lzma.FORMAT_ALONE)
            props, data = alone[:5], alone[13:]
            return b"ZWS" + u8(self.version) + u32(length) + u32(len(data)) + props + data
        raise ValueError("compression must be fws, cws or zws")


# --- media -------------------------------------------------------------------------------

def define_sound_pcm(char_id, samples, rate_code=1, stereo=False):
    """Uncompressed little-endian 16-bit PCM (format 3); rate_code 0..3 = 5.5/11/22/44 kHz."""
    data = b"".join(struct.pack("<h", s) for s in samples)
    flags = (3 << 4) | (rate_code << 2) | (1 << 1) | (1 if stereo else 0)
    count = len(samples) // (2 if stereo else 1)
    return tag(DEFINE_SOUND, u16(char_id) + u8(flags) + u32(count) + data, force_long=True)


def start_sound(char_id, loops=None, stop=False):
    flags = (0x20 if stop else 0) | (0x04 if loops is not None else 0)
    body = u16(char_id) + u8(flags) + (u16(loops) if loops is not None else b"")
    return tag(START_SOUND, body)


def sound_stream_head(samples_per_block, rate_code=1):
    play = (rate_code << 2) | 0x02  # 16-bit mono
    stream = (3 << 4) | (rate_code << 2) | 0x02  # uncompressed little-endian
    return tag(SOUND_STREAM_HEAD2, u8(play) + u8(stream) + u16(samples_per_block))


def sound_stream_block(samples):
    return tag(SOUND_STREAM_BLOCK, b"".join(struct.pack("<h", s) for s in samples),
               force_long=True)


def tone(count, period=50, amplitude=8000):
    return [int(amplitude * math.sin(2 * math.pi * i / period)) for i in range(count)]


def define_bits_lossless2(char_id, width, height, argb_pixels):
    """32-bit premultiplied ARGB pixels, row by row (list of (a, r, g, b))."""
    raw = bytearray()
    for a, r, g, b in argb_pixels:
        raw += bytes([a, r * a // 255, g * a // 255, b * a // 255])
    body = u16(char_id) + u8(5) + u16(width) + u16(height) + zlib.compress(bytes(raw), 9)
    return tag(DEFINE_BITS_LOSSLESS2, body, force_long=True)


def define_bits_lossless(char_id, width, height, rgb_pixels):
    """32-bit pixels without alpha (format 5: a pad byte, then r, g, b)."""
    raw = bytearray()
    for r, g, b in rgb_pixels:
        raw += bytes([255, r, g, b])
    body = u16(char_id) + u8(5) + u16(width) + u16(height) + zlib.compress(bytes(raw), 9)
    return tag(DEFINE_BITS_LOSSLESS, body, force_long=True)


def checker(width, height, a, b, cell=4):
    return [a if ((x // cell) + (y // cell)) % 2 == 0 else b
            for y in range(height) for x in range(width)]


def _jpeg_segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_gray8(level=200):
    """A baseline 8x8 grayscale JPEG of one flat level, as (tables, image) halves.

    Quantisation is all ones and each Huffman table holds the single symbol needed, so the one
    block is a DC value and an end-of-block code. Returns (tables, frame): tables = SOI, DQT,
    DHT, EOI (a JPEGTables payload); frame = SOI, SOF0, SOS, data, EOI.
    """
    dc = (level - 128) * 8
    category = dc.bit_length() if dc > 0 else (-dc).bit_length()
    if dc < 0:
        dc = dc + (1 << category) - 1
    dqt = _jpeg_segment(0xDB, b"\x00" + b"\x01" * 64)
    dht_dc = _jpeg_segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + bytes([category]))
    dht_ac = _jpeg_segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    sof = _jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", 8, 8) + b"\x01" + b"\x01\x11\x00")
    sos = _jpeg_segment(0xDA, b"\x01" + b"\x01\x00" + b"\x00\x3f\x00")
    bits = "0" + (format(dc, "0%db" % category) if category else "") + "0"
    bits += "1" * (-len(bits) % 8)
    data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    data = data.replace(b"\xff", b"\xff\x00")
    tables = b"\xff\xd8" + dqt + dht_dc + dht_ac + b"\xff\xd9"
    frame = b"\xff\xd8" + sof + sos + data + b"\xff\xd9"
    return tables, frame


def jpeg_gray8_complete(level=200):
    """The same image as one complete JPEG file."""
    tables, frame = jpeg_gray8(level)
    return tables[:-2] + frame[2:]


# Simple block glyphs in a 1024-unit EM square (y down, baseline at 0).
def _glyph_outline(ch):
    s = Shape()
    if ch == " ":
        return s
    w = 600
    if ch == "I":
        s.rect(250, -700, 350, 0, fill1=1)
    elif ch == "O":
        s.style(fill1=1, move=(300, -700))
        s.curve(550, -700, 550, -350).curve(550, 0, 300, 0)
        s.curve(50, 0, 50, -350).curve(50, -700, 300, -700)
    else:
        s.rect(50, -700, w - 50, 0, fill1=1)
    return s


def define_font2(char_id, name, chars, version=2):
    """DefineFont2 (or DefineFont3 with version=3) with layout; glyphs for `chars`."""
    scale = 20 if version == 3 else 1
    glyphs = []
    for ch in chars:
        s = _glyph_outline(ch)
        if scale != 1:
            s2 = Shape()
            for rec in s.records:
                if rec[0] == "style":
                    mv = rec[4]
                    s2.records.append(rec[:4] + ((mv[0] * scale, mv[1] * scale) if mv else None,)
                                      + rec[5:])
                else:
                    s2.records.append((rec[0],) + tuple(v * scale for v in rec[1:]))
            s = s2
        glyphs.append(glyph_shape(s))
    n = len(chars)
    wide = True
    offsets = []
    pos = (n + 1) * 4
    for g in glyphs:
        offsets.append(pos)
        pos += len(g)
    code_offset = pos
    flags = 0x80 | 0x08 | 0x04  # layout, wide offsets, wide codes
    body = bytearray(u16(char_id) + u8(flags) + u8(1) + u8(len(name)) + name.encode("ascii"))
    body += u16(n)
    for o in offsets:
        body += u32(o)
    body += u32(code_offset)
    for g in glyphs:
        body += g
    for ch in chars:
        body += u16(ord(ch))
    body += s16(800 * scale) + s16(200 * scale) + s16(0)
    for _ in chars:
        body += s16(650 * scale)
    for _ in chars:
        body += rect(0, 600 * scale, -700 * scale, 0)
    body += u16(0)  # no kerning
    assert wide
    return tag(DEFINE_FONT3 if version == 3 else DEFINE_FONT2, bytes(body), force_long=True)


def define_text(char_id, font_id, chars, text, height_twips=400, color=(0, 0, 0, 255),
                alpha=True, x=0, y=400, advance=None):
    """DefineText2 (alpha) or DefineText: one record of `text` in the font that has `chars`."""
    advance = advance if advance is not None else height_twips * 650 // 1024
    indices = [chars.index(c) for c in text]
    gbits = ubits(*indices) if indices else 1
    abits = sbits(advance)
    width = advance * len(text)
    body = bytearray(u16(char_id) + rect(x, x + width, y - height_twips, y + height_twips // 4))
    body += matrix((1, 0, 0, 1, 0, 0)) + u8(gbits) + u8(abits)
    body += u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01) + u16(font_id)
    body += rgba(color) if alpha else rgb(color)
    body += s16(x) + s16(y) + u16(height_twips) + u8(len(text))
    b = Bits()
    for i in indices:
        b.ub(gbits, i)
        b.sb(abits, advance)
    body += b.bytes() + u8(0)
    return tag(DEFINE_TEXT2 if alpha else DEFINE_TEXT, bytes(body))


# --- presets -----------------------------------------------------------------------------

RED, GREEN, BLUE = (255, 0, 0, 255), (0, 160, 0, 255), (0, 0, 255, 255)
BLACK, WHITE, YELLOW = (0, 0, 0, 255), (255, 255, 255, 255), (255, 220, 0, 255)


def box(size, color, line=None):
    s = Shape(fills=[("solid", color)], lines=[line] if line else [])
    return s.rect(0, 0, size, size, fill0=1, line=1 if line else None)


def preset_shapes(version):
    """Solid fills, curves and strokes placed with matrices and colour transforms (3 frames)."""
    m = Movie(width=200, height=150, rate=12, version=version, background=WHITE)
    m.define(define_shape(1, box(1000, RED, (40, BLACK)), 3))
    circle = Shape(fills=[("solid", (0, 0, 255, 200))], lines=[(60, GREEN)])
    circle.style(fill0=1, line=1, move=(500, 0))
    circle.curve(1000, 0, 1000, 500).curve(1000, 1000, 500, 1000)
    circle.curve(0, 1000, 0, 500).curve(0, 0, 500, 0)
    m.define(define_shape(2, circle, 3))
    two = Shape(fills=[("solid", YELLOW)], lines=[])
    two.rect(0, 0, 600, 600, fill0=1)
    two.new_styles([("solid", GREEN)], [(20, BLUE)], fill0=1, line=1, move=(100, 100))
    two.line(500, 100).line(500, 500).line(100, 500).line(100, 100)
    m.define(define_shape(3, two, 2))
    m.define(define_shape(4, box(400, (10, 20, 30)), 1))
    grad = Shape(fills=[("linear", (1000 / 32768, 0, 0, 1000 / 32768, 500, 500),
                         [(0, RED), (255, BLUE)])])
    grad.rect(0, 0, 1000, 1000, fill0=1)
    m.define(define_shape(5, grad, 4))
    m.place(1, 1, translate(200, 200))
    m.place(2, 2, rotate_scale(30, 1.5, 0.5, 2000, 1000), cx=([256, 128, 256, 192], [10, 0, 0, 0]))
    m.place(3, 3, translate(2600, 600), name="styles")
    m.place1(4, 4, translate(100, 2200), cx=([128, 256, 256], None))
    m.place(5, 5, translate(1200, 1800), version=3)
    m.show_frame()
    m.place(1, matrix_=translate(400, 300), move=True)
    m.show_frame()
    m.remove(4, char_id=4)
    m.place(1, matrix_=translate(600, 400), cx=(None, [0, 0, 100, 0]), move=True)
    m.show_frame()
    return m


def preset_labels(version):
    """10 frames labelled start (0), Middle (4) and end (9); a named anchor on frame 7."""
    m = Movie(width=100, height=100, rate=24, version=version)
    m.define(define_shape(1, box(200, RED), 3))
    for f in range(10):
        if f == 0:
            m.label("start")
            m.place(1, 1, translate(0, 0))
        else:
            m.place(1, matrix_=translate(f * 100, 0), move=True)
        if f == 4:
            m.label("Middle")
        if f == 7:
            m.label("anchor7", anchor=True)
        if f == 9:
            m.label("end")
        m.show_frame()
    return m


def preset_stop(version):
    """10 frames, a stop action on frame 5 (0-based)."""
    m = Movie(width=100, height=100, rate=24, version=version)
    m.define(define_shape(1, box(200, GREEN), 3))
    m.place(1, 1, translate(0, 0))
    for f in range(10):
        if f > 0:
            m.place(1, matrix_=translate(f * 50, f * 50), move=True)
        if f == 5:
            m.actions(act_stop())
        m.show_frame()
    return m


def preset_sprites(version):
    """A 4-frame sprite with its own labels and a nested 3-frame sprite, placed on a 12-frame root;
    depths come and go so that gotos must rebuild the display list."""
    m = Movie(width=300, height=300, rate=24, version=version, background=(40, 40, 40))
    m.define(define_shape(1, box(300, RED), 3))
    m.define(define_shape(2, box(200, BLUE), 3))
    m.define(define_shape(3, box(100, YELLOW), 3))
    inner = Timeline()
    inner.place(1, 3, translate(0, 0))
    inner.show_frame()
    inner.place(1, matrix_=translate(50, 0), move=True).show_frame()
    inner.place(1, matrix_=translate(100, 0), move=True).show_frame()
    m.sprite(10, inner)
    outer = Timeline()
    outer.label("spin")
    outer.place(1, 2, translate(0, 0))
    outer.place(2, 10, translate(0, 300), name="inner")
    outer.show_frame()
    outer.place(1, matrix_=rotate_scale(45, 1, 1, 0, 0), move=True).show_frame()
    outer.label("Half")
    outer.place(1, matrix_=rotate_scale(90, 1, 1, 0, 0), move=True).show_frame()
    outer.remove(2)
    outer.show_frame()
    m.sprite(11, outer)
    m.label("intro")
    m.place(1, 1, translate(0, 0))
    m.place(2, 11, translate(1000, 1000), name="outer")
    m.show_frame()
    for f in range(1, 12):
        if f == 3:
            m.remove(1)
        if f == 5:
            m.label("second")
            m.place(1, 1, translate(2000, 0))
            m.place(3, 11, translate(3000, 3000), cx=([256, 256, 256, 128], None), name="outer2")
        if f == 8:
            m.remove(2)
            m.place(4, 2, translate(100, 100), clip_depth=6)
            m.place(5, 3, translate(150, 150))
        if f == 10:
            m.place(2, 11, translate(500, 500), name="outer3")
        m.show_frame()
    return m


def preset_actions(version):
    """Frame actions on a 12-frame root: goto label, gotoFrame2 with a constant, getURL and
    fsCommand, nextFrame; a sprite whose own actions loop it between its frames 1 and 2."""
    m = Movie(width=100, height=100, rate=12, version=version)
    m.define(define_shape(1, box(100, RED), 3))
    looper = Timeline()
    looper.place(1, 1, translate(0, 0)).show_frame()
    looper.label("a").show_frame()
    looper.actions(act_goto_frame(1)).show_frame()  # frame 2 jumps back to frame 1 (0-based)
    looper.show_frame()
    m.sprite(5, looper)
    m.place(1, 5, translate(0, 0), name="looper")
    m.show_frame()                                        # 0
    m.actions(act_goto_label("jump")).show_frame()        # 1 -> 6
    m.show_frame(4)                                       # 2..5
    m.label("jump")
    m.actions(act_get_url("FSCommand:quit", "now"), act_get_url("http://example.invalid/", "_self"))
    m.show_frame()                                        # 6
    m.actions(act_push_number(10), act_goto_frame2(False)).show_frame()  # 7 -> frame 9, stopped
    m.show_frame(2)                                       # 8, 9
    m.actions(act_push_string("last"), act_goto_frame2(True)).show_frame()  # 10 -> 11, playing
    m.label("last")
    m.actions(act_stop()).show_frame()                    # 11
    return m


def preset_sounds(version):
    """An event sound started on frame 0, stopped on frame 3, and a stream sound over 4 frames."""
    m = Movie(width=50, height=50, rate=12, version=version)
    m.define(define_sound_pcm(1, tone(1100)))
    m.add(sound_stream_head(918))
    m.add(start_sound(1, loops=2))
    for f in range(4):
        m.add(sound_stream_block(tone(918)))
        if f == 3:
            m.add(start_sound(1, stop=True))
        m.show_frame()
    return m


def preset_bitmaps(version):
    """Lossless bitmaps (with and without alpha) used as repeating and clipped fills."""
    m = Movie(width=100, height=100, rate=12, version=version, background=WHITE)
    m.define(define_bits_lossless2(1, 8, 8, checker(8, 8, (255, 255, 0, 0), (128, 0, 0, 255))))
    m.define(define_bits_lossless(2, 4, 4, checker(4, 4, (0, 255, 0), (0, 0, 0), cell=2)))
    s = Shape(fills=[("bitmap", 1, (20, 0, 0, 20, 0, 0), True), ("bitmap", 2, (40, 0, 0, 40, 0, 0), False)])
    s.rect(0, 0, 800, 800, fill0=1)
    s.rect(900, 0, 1500, 600, fill0=2)
    m.define(define_shape(3, s, 3))
    m.place(1, 3, translate(100, 100))
    m.show_frame()
    return m


def preset_text(version):
    """A DefineFont3 font with block glyphs and a DefineText2 and a DefineText using it."""
    chars = "HIO "
    m = Movie(width=200, height=100, rate=12, version=version, background=WHITE)
    m.define(define_font2(1, "Blocks", chars, version=3))
    m.define(define_font2(4, "Blocks2", chars, version=2))
    m.define(define_text(2, 1, chars, "HI OI", color=(200, 0, 0, 255)))
    m.define(define_text(3, 4, chars, "OHIO", alpha=False, color=(0, 0, 200)))
    m.place(1, 2, translate(200, 200))
    m.place(2, 3, translate(200, 1000))
    m.show_frame()
    return m


def preset_long(version, frames=2100, shapes=50):
    """2100 frames of 50 shapes, each moved on every frame; labels every 100 frames."""
    m = Movie(width=640, height=480, rate=24, version=version, background=WHITE)
    for i in range(shapes):
        color = ((i * 37) % 256, (i * 91) % 256, (i * 53) % 256, 255)
        if i % 2:
            m.define(define_shape(1 + i, box(200 + i * 4, color, (20, BLACK)), 3))
        else:
            s = Shape(fills=[("solid", color)])
            s.style(fill0=1, move=(100, 0)).curve(200, 0, 200, 100).curve(200, 200, 100, 200)
            s.curve(0, 200, 0, 100).curve(0, 0, 100, 0)
            m.define(define_shape(1 + i, s, 3))
    for f in range(frames):
        if f % 100 == 0:
            m.label("f%d" % f)
        for i in range(shapes):
            x = (i * 233 + f * 7) % 12000
            y = (i * 157 + f * 3) % 9000
            if f == 0:
                m.place(1 + i, 1 + i, translate(x, y))
            else:
                m.place(1 + i, matrix_=translate(x, y), move=True)
        m.show_frame()
    return m


def preset_recursive(version):
    """A sprite that places itself twice: players must bound the nesting."""
    m = Movie(width=50, height=50, rate=12, version=version)
    m.define(define_shape(1, box(100, RED), 3))
    t = Timeline()
    t.place(1, 1, translate(0, 0))
    t.place(2, 7, translate(10, 10))
    t.place(3, 7, translate(20, 20))
    t.show_frame()
    t.show_frame()
    m.sprite(7, t)
    m.place(1, 7, translate(0, 0))
    m.show_frame(2)
    return m


def preset_tags(version):
    """The remaining tag kinds: DefineFont with DefineFontInfo and DefineText, JPEG bitmaps
    (DefineBits with JPEGTables, DefineBitsJPEG2/3/4), PlaceObject/RemoveObject, PlaceObject3
    with filters and a blend mode, StartSound2 by exported name, SoundStreamHead, and frame
    actions the player skips (6 frames)."""
    m = Movie(width=100, height=100, rate=12, version=version, background=WHITE)
    # DefineFont: offset table, then glyph shapes; names and codes come from DefineFontInfo.
    glyphs = [glyph_shape(_glyph_outline(c)) for c in "HI"]
    offsets = [4, 4 + len(glyphs[0])]
    m.define(tag(DEFINE_FONT, u16(1) + u16(offsets[0]) + u16(offsets[1]) + b"".join(glyphs)))
    m.define(tag(13, u16(1) + u8(5) + b"Old12" + u8(0x02) + b"HI"))  # DefineFontInfo, bold
    m.define(define_text(2, 1, "HI", "HIH", alpha=False, color=(0, 0, 0), advance=300))
    tables, frame = jpeg_gray8(200)
    m.define(tag(JPEG_TABLES, tables))
    m.define(tag(DEFINE_BITS, u16(3) + frame))
    m.define(tag(DEFINE_BITS_JPEG2, u16(4) + jpeg_gray8_complete(60)))
    alpha = zlib.compress(bytes(range(0, 256, 4)), 9)
    jpeg = jpeg_gray8_complete(128)
    m.define(tag(DEFINE_BITS_JPEG3, u16(5) + u32(len(jpeg)) + jpeg + alpha))
    m.define(tag(DEFINE_BITS_JPEG4, u16(6) + u32(len(jpeg)) + u16(0x0100) + jpeg + alpha))
    s = Shape(fills=[("bitmap", 3, (20, 0, 0, 20, 0, 0), False), ("bitmap", 5, (20, 0, 0, 20, 0, 0), True)])
    s.rect(0, 0, 160, 160, fill0=1).rect(200, 0, 360, 160, fill0=2)
    m.define(define_shape(7, s, 3))
    m.define(define_sound_pcm(8, tone(200)))
    m.add(tag(56, u16(1) + u16(8) + cstr("beep")))  # ExportAssets
    m.add(tag(SOUND_STREAM_HEAD, u8(0x06) + u8(0x36) + u16(100)))
    m.place1(1, 2, translate(100, 100), cx=([256, 256, 256], [0, 50, 0]))
    # PlaceObject3: filter list (one blur), blend mode 3 (multiply), visible = 0.
    blur = u8(1) + u32(0x40000) + u32(0x40000) + u8(1 << 3)
    m.add(tag(PLACE_OBJECT3, u8(0x06) + u8(0x01 | 0x02 | 0x20) + u16(2) + u16(7)
              + matrix(translate(0, 600)) + u8(1) + blur + u8(3) + u8(0)))
    m.add(tag(START_SOUND2, cstr("beep") + u8(0)))
    m.add(sound_stream_block(tone(100)))
    # Actions we do not run: Add, a Push of a register, GetVariable; then a Play.
    m.actions(b"\x0a", b"\x96" + u16(2) + b"\x04\x01", b"\x1c", act_play())
    m.show_frame()
    m.remove(1, char_id=2)
    m.actions(act_next_frame())  # frame 1: nextFrame stops on frame 2
    m.show_frame()
    m.show_frame()
    m.actions(act_prev_frame())  # frame 3: prevFrame stops on frame 2
    m.show_frame()
    m.show_frame(2)
    return m


def preset_layers(version):
    """A sprite in blend mode add over a grey stage, holding a red 40 px square whose blue shadow
    (distance 0, blur 12, strength 2) spreads past the sprite's own shapes (1 frame)."""
    m = Movie(width=200, height=200, rate=12, version=version, background=WHITE)
    m.define(define_shape(1, box(800, RED), 3))
    m.define(define_shape(2, box(4000, (90, 90, 90, 255)), 3))
    inner = Timeline()
    inner.place(1, 1, translate(0, 0), version=3,
                filters=[filter_drop_shadow(BLUE, 12, 12, 0, 0, strength=2.0)])
    inner.show_frame()
    m.sprite(3, inner)
    m.place(1, 2, translate(0, 0))
    m.place(2, 3, translate(1600, 1600), version=3, blend=8)
    m.show_frame()
    return m


PRESETS = {
    "tags": preset_tags,
    "layers": preset_layers,
    "shapes": preset_shapes,
    "labels": preset_labels,
    "stop": preset_stop,
    "sprites": preset_sprites,
    "actions": preset_actions,
    "sounds": preset_sounds,
    "bitmaps": preset_bitmaps,
    "text": preset_text,
    "long": preset_long,
    "recursive": preset_recursive,
}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("preset", help="write one of the built-in movies")
    p.add_argument("name", choices=sorted(PRESETS))
    p.add_argument("out")
    p.add_argument("--compression", choices=["fws", "cws", "zws"], default="fws")
    p.add_argument("--version", type=int, default=10)
    sub.add_parser("presets", help="list the built-in movies")
    args = parser.parse_args(argv)
    if args.cmd == "presets":
        for name in sorted(PRESETS):
            print("%-10s %s" % (name, PRESETS[name].__doc__.split("\n")[0]))
        return 0
    data = PRESETS[args.name](args.version).write(args.compression)
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
