"""Checks the demo content the build generated (GAME_CONTENT_DIR): every file the game names is
there and well-formed, the movies carry the frames and labels the game plays, and the update
package is signed with the key the demo's settings name."""

import os
import re
import shlex
import struct
import subprocess
import unittest
import zipfile
import zlib
import xml.etree.ElementTree as ET

CONTENT = os.environ.get("GAME_CONTENT_DIR", "")
SIGNPKG = os.environ.get("GAME_SIGNPKG", "")
LAUNCHER = shlex.split(os.environ.get("GAME_PROGRAM_LAUNCHER", ""))
ASSETS = os.path.join(CONTENT, "assets")
SERVER = os.path.join(CONTENT, "server")


def png_size(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height = struct.unpack(">II", data[16:24])
    # The image data must inflate to one filter byte plus 4 bytes per pixel per row.
    idat, pos = b"", 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    assert len(zlib.decompress(idat)) == height * (1 + 4 * width), path
    return width, height


def plist_frames(path):
    root = ET.parse(path).getroot().find("dict")
    items = list(root)
    sections = {items[i].text: items[i + 1] for i in range(0, len(items), 2)}
    frames = {}
    entries = list(sections["frames"])
    for i in range(0, len(entries), 2):
        values = list(entries[i + 1])
        fields = {values[j].text: values[j + 1] for j in range(0, len(values), 2)}
        numbers = [int(n) for n in re.findall(r"-?\d+", fields["frame"].text)]
        frames[entries[i].text] = numbers
    meta = list(sections["metadata"])
    meta = {meta[j].text: meta[j + 1].text for j in range(0, len(meta), 2)}
    return frames, meta["textureFileName"]


def swf_summary(path):
    """(frame count declared, frames shown, {label: frame}) of the root timeline."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:3] in (b"FWS", b"CWS"), path
    if data[:3] == b"CWS":
        data = data[:8] + zlib.decompress(data[8:])
    nbits = data[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8
    declared = struct.unpack("<H", data[pos + 2:pos + 4])[0]
    pos += 4
    frame, labels = 0, {}
    while pos < len(data):
        code_len = struct.unpack("<H", data[pos:pos + 2])[0]
        code, length = code_len >> 6, code_len & 0x3F
        pos += 2
        if length == 0x3F:
            length = struct.unpack("<I", data[pos:pos + 4])[0]
            pos += 4
        body = data[pos:pos + length]
        pos += length
        if code == 0:
            break
        if code == 1:
            frame += 1
        elif code == 43:
            labels[body.split(b"\0")[0].decode()] = frame
    return declared, frame, labels


class ContentTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CONTENT and os.path.isdir(ASSETS),
                        "GAME_CONTENT_DIR (%r) holds no content: build the game_content target" % CONTENT)

    def test_images_have_the_sizes_the_game_expects(self):
        cases = {"res/mov/fenxlogo.png": (256, 128), "res/loading/mao.png": (512, 64),
                 "res/graphics/commonAssets/hud_bgborder.png": (320, 200),
                 "res/graphics/battle/ground.png": (256, 256)}
        for name, size in cases.items():
            self.assertEqual(png_size(os.path.join(ASSETS, name)), size, name)
        self.assertEqual(png_size(os.path.join(SERVER, "res/avatar/hero_avatar.png")), (96, 96))

    def test_sheets_name_their_frames_inside_their_textures(self):
        cases = [(ASSETS, "res/loading/mao.plist", ["mao1000%d.png" % i for i in range(1, 9)]),
                 (ASSETS, "res/graphics/commonAssets/hud_bgborder.plist", ["hud_bgborder.png"]),
                 (SERVER, "res/remote/icons.plist",
                  ["icon_sword.png", "icon_shield.png", "icon_potion.png", "icon_star.png"])]
        for root, name, expected in cases:
            frames, texture = plist_frames(os.path.join(root, name))
            self.assertEqual(sorted(frames), sorted(expected), name)
            width, height = png_size(os.path.join(root, os.path.dirname(name), texture))
            for frame, (x, y, w, h) in frames.items():
                self.assertTrue(0 <= x and 0 <= y and x + w <= width and y + h <= height, frame)

    def test_movies_carry_the_frames_and_labels_that_are_played(self):
        swf = os.path.join(ASSETS, "res/graphics/swf")
        for hero in ("hero_a.swf", "hero_b.swf"):
            declared, shown, labels = swf_summary(os.path.join(swf, hero))
            self.assertEqual(declared, shown)
            self.assertEqual(sorted(labels, key=labels.get),
                             ["zhanli", "paobu", "gongji", "jineng", "buff"])
            self.assertGreater(labels["gongji"], 1)  # the attack's return waits for frame 1
        for effect in ("hurt.swf", "dead.swf", "battle_fire.swf", "skill_fire.swf", "boom.swf"):
            declared, shown, _ = swf_summary(os.path.join(swf, effect))
            self.assertEqual(declared, shown, effect)
            self.assertGreater(shown, 1, effect)
        declared, shown, _ = swf_summary(os.path.join(ASSETS, "res/mov/mov1.swf"))
        self.assertEqual(declared, shown)
        self.assertGreater(shown, 2001)  # frame 2000 (0-based) must exist

    def test_the_splash_sound_is_an_mp3(self):
        with open(os.path.join(ASSETS, "res/mov/quilsound.mp3"), "rb") as f:
            head = f.read(4)
        self.assertTrue(head[:3] == b"ID3" or (head[0] == 0xFF and head[1] & 0xE0 == 0xE0))

    def test_the_update_package_is_signed_and_lists_folders_first(self):
        with open(os.path.join(SERVER, "fenx/android.html")) as f:
            self.assertRegex(f.read(), r"^\S+$")
        package = os.path.join(SERVER, "fenx/android.zip")
        with zipfile.ZipFile(package) as archive:
            names = archive.namelist()
            self.assertIsNone(archive.testzip())
        self.assertIn("res/graphics/swf/hero_a.swf", names)
        for i, name in enumerate(names):
            parent = name.rstrip("/").rpartition("/")[0]
            if parent:
                self.assertIn(parent + "/", names[:i], name)
        with open(os.path.join(CONTENT, "game.settings")) as f:
            settings = dict(re.findall(r"^(\w+) = (\S+)$", f.read(), re.M))
        with open(os.path.join(CONTENT, "keys/demo.public")) as f:
            self.assertEqual(settings["package_public_key"], f.read().strip().lower())
        self.assertEqual(settings["resource_host"], "127.0.0.1")
        if SIGNPKG:
            ok = subprocess.run(LAUNCHER + [SIGNPKG, "verify",
                                            os.path.join(CONTENT, "keys/demo.public"), package],
                                capture_output=True)
            self.assertEqual(ok.returncode, 0, ok.stderr)
        # The secret half is for the build folder only.
        self.assertEqual(os.stat(os.path.join(CONTENT, "keys/demo.secret")).st_mode & 0o077, 0)

    def test_the_update_changes_the_hero(self):
        with zipfile.ZipFile(os.path.join(SERVER, "fenx/android.zip")) as archive:
            updated = archive.read("res/graphics/swf/hero_a.swf")
        with open(os.path.join(ASSETS, "res/graphics/swf/hero_a.swf"), "rb") as f:
            self.assertNotEqual(f.read(), updated)


if __name__ == "__main__":
    unittest.main()
