#!/usr/bin/env python3
"""End to end: the demo as tools/run runs it, twice, fast and headless.

    demo_e2e.py ROOT BUILD_DIR

The first run starts from an empty device, so it must download and apply the resource update;
the second must find "no new version". Both must reach main.lua, log in, connect, act on at
least three battle turns, show the remote avatar, play the intro and get the battle back, and log
no assertion and no script error. The first run's battle screenshots must not be blank and must
differ from one another.

The first run is also played: three taps on heroes at their home places (their name and camp go on
the HUD board, which the screenshot after them must show), the back key (the client leaves the
game server) and a tap on the board (it connects again and logs in anew).
"""

import os
import re
import struct
import subprocess
import sys
import zlib

FRAMES = 90 * 60  # a minute and a half of game time: the 41-second intro, then the battle

# Window pixels (640 x 1110, origin top left) of the back heroes' bodies and of the HUD board, at
# frames after the battle has started (the intro ends near frame 3000).
HERO_TAPS = ["3600:102:550", "3700:538:550", "3800:474:650"]
AFTER_HERO_TAPS = "frame-003840.png"
BEFORE_HERO_TAPS = "frame-003540.png"
BACK_KEY = "4000"
BOARD_TAP = "4300:320:110"
# Where the tapped hero's line is written on the board (x, y ranges in window pixels).
INFO_LINE = (200, 440, 158, 184)


def run(root, build, out, fresh, played=False):
    args = [os.path.join(root, "tools", "run"), "--build", build, "--fast", "--frames", str(FRAMES),
            "--out", out]
    if fresh:
        args.append("--fresh")
    if played:
        for tap in HERO_TAPS:
            args += ["--tap", tap]
        args += ["--back-at", BACK_KEY, "--tap", BOARD_TAP]
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=1200)
    sys.stdout.write(done.stdout.decode("utf-8", "replace"))
    with open(os.path.join(out, "logs", "game.log"), encoding="utf-8", errors="replace") as f:
        return done.returncode, f.read()


def png_pixels(path):
    """RGBA rows of an 8-bit RGBA or RGB PNG (what the host writes)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks, width, height, kind = 8, [], 0, 0, 6
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        name, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if name == b"IHDR":
            width, height, _, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    step = 4 if kind == 6 else 3
    stride = width * step
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        filt, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b, c = prev[x], prev[x - step] if x >= step else 0
            if filt == 1:
                line[x] = (line[x] + a) & 255
            elif filt == 2:
                line[x] = (line[x] + b) & 255
            elif filt == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows


def ink_pixels(rows, box):
    """Pixels of dark ink (the info line's colour, anti-aliased) inside box = (x0, x1, y0, y1)."""
    x0, x1, y0, y1 = box
    count = 0
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1):
            r, g, b = row[x * 4], row[x * 4 + 1], row[x * 4 + 2]
            count += r < 170 and g < 130 and b < 90 and r > b
    return count


def check_played(log, folder, failures):
    """The taps' and the back key's effects: log lines, and the info line on the board."""
    def need(pattern, what, count=1):
        found = len(re.findall(pattern, log, re.M))
        if found < count:
            failures.append("played run: %s (%d of %d lines matching %r)"
                            % (what, found, count, pattern))

    need(r"^demo: hero tapped: \S.* \(camp [01]\)$", "a tap on a hero named it")
    need(r"^demo: back key: leaving the game server", "the back key left the game server")
    need(r"^demo: connection lost", "the connection went down")
    need(r"^demo: board tapped: reconnecting", "the board tap reconnected")
    need(r"^demo: connection made", "the connection came back", 2)
    need(r"^demo: login answered", "the second connection logged in again", 2)
    before = ink_pixels(png_pixels(os.path.join(folder, BEFORE_HERO_TAPS)), INFO_LINE)
    after = ink_pixels(png_pixels(os.path.join(folder, AFTER_HERO_TAPS)), INFO_LINE)
    if before > 0 or after < 40:
        failures.append("the hero's line on the board: %d ink pixels before the taps, %d after"
                        % (before, after))


def check(log, first, failures):
    def need(pattern, what, count=1):
        found = len(re.findall(pattern, log, re.M))
        if found < count:
            failures.append("%s: %s (%d of %d lines matching %r)"
                            % ("first run" if first else "second run", what, found, count, pattern))

    need(r"LOAD LUA FILE: .*scripts/main\.lua", "the chain reached main.lua")
    need(r"^demo: login table received", "the login table reached the script")
    need(r"^demo: connection made", "the game server connection was made")
    need(r"^demo: turn \d+:", "battle turns were acted on", 3)
    need(r"^demo: remote sprite shown", "the remote avatar was shown")
    need(r"^demo: intro started", "the intro started")
    need(r"^demo: intro popped", "the intro ended and the battle came back")
    if first:
        need(r"^end uncompressing", "the first run unpacked the update")
        need(r"^UpdateLayer: download ok", "the first run applied the update")
    else:
        need(r"^UpdateLayer: no new version", "the second run found no new version")
    for bad in (r"Assert failed", r"\[LUA ERROR\]"):
        lines = re.findall(r"^.*%s.*$" % bad, log, re.M)
        if lines:
            failures.append("%s logged: %s" % ("first run" if first else "second run", lines[0]))


def check_screenshots(folder, failures):
    shots = sorted(f for f in os.listdir(folder) if f.endswith(".png"))
    # The intro covers the first 41 seconds; the battle is on the later ones.
    battle = shots[-8:]
    if len(battle) < 4:
        failures.append("only %d screenshots in %s" % (len(shots), folder))
        return
    images = [png_pixels(os.path.join(folder, name)) for name in battle]
    for name, rows in zip(battle, images):
        colours = {row[x:x + 3] for row in rows[::16] for x in range(0, len(row), 64)}
        if len(colours) < 8:
            failures.append("screenshot %s is nearly blank (%d colours)" % (name, len(colours)))
    if len({b"".join(rows) for rows in images}) < len(images) - 1:
        failures.append("the battle screenshots do not change from one to the next")


def main():
    root, build = sys.argv[1], sys.argv[2]
    base = os.path.join(build, "tests", "e2e")
    failures = []
    status, log = run(root, build, os.path.join(base, "first"), fresh=True, played=True)
    if status != 0:
        failures.append("first run exited with %d" % status)
    check(log, True, failures)
    check_screenshots(os.path.join(base, "first", "screenshots"), failures)
    check_played(log, os.path.join(base, "first", "screenshots"), failures)
    status, log = run(root, build, os.path.join(base, "second"), fresh=False)
    if status != 0:
        failures.append("second run exited with %d" % status)
    check(log, False, failures)
    for failure in failures:
        print("FAIL: " + failure)
    print("demo e2e: %s" % ("ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
