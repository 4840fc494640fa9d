#!/usr/bin/env python3
"""Writes the demo's images and sprite sheets.

    make_images.py package OUTDIR   the installed package's images:
        res/mov/fenxlogo.png                         splash logo, 256 x 128
        res/loading/mao.plist + mao.png              frames mao10001.png .. mao10008.png, 64 x 64
        res/graphics/commonAssets/hud_bgborder.plist + hud_bgborder.png   one 320 x 200 frame
        res/graphics/battle/ground.png               a 256 x 256 grass tile that repeats seamlessly
    make_images.py server OUTDIR    files only the resource server has (fetched on demand):
        res/avatar/hero_avatar.png                   96 x 96 portrait for a remote sprite
        res/remote/icons.plist + icons.png           four 48 x 48 frames icon_sword.png ..
"""

import math
import os
import sys

from assetlib import hash01, mix, write_plist, write_png

CLEAR = (0, 0, 0, 0)


def logo(x, y):
    # A dark teal badge with a gold ring and a gold peak, on a transparent ground.
    w, h = 256, 128
    cx, cy = w / 2, h / 2
    dx, dy = abs(x + 0.5 - cx), abs(y + 0.5 - cy)
    # Rounded rectangle 240 x 112 with corner radius 24.
    qx, qy = max(dx - (120 - 24), 0), max(dy - (56 - 24), 0)
    if qx * qx + qy * qy > 24 * 24:
        return CLEAR
    r = math.hypot(x + 0.5 - 64, y + 0.5 - cy)
    if 30 <= r <= 38:
        return (232, 186, 60, 255)
    # The peak: a triangle inside the ring.
    px, py = x + 0.5 - 64, y + 0.5 - cy
    if -18 <= px <= 18 and py <= 14 and py >= -18 + abs(px) * 1.6:
        return (232, 186, 60, 255)
    # Three gold bars to the right, as a stand-in word mark.
    for i, length in enumerate((120, 96, 108)):
        top = 40 + i * 18
        if top <= y < top + 8 and 112 <= x < 112 + length:
            return (232, 186, 60, 255)
    shade = y / h
    return mix((20, 90, 100), (10, 50, 60), shade) + (255,)


def mao_sheet():
    size, count = 64, 8

    def pixel(x, y):
        frame, fx = divmod(x, size)
        bob = 5 * math.sin(frame / count * 2 * math.pi)
        px, py = fx + 0.5 - size / 2, y + 0.5 - size / 2 - bob
        head = px * px + (py - 4) ** 2 <= 22 * 22
        ear = (py < -8 and abs(abs(px) - 14) < (py + 30) * 0.45 and py > -30)
        if not (head or ear):
            return CLEAR
        eye = (abs(abs(px) - 8) < 3.2 and abs(py - 2) < 3.2 + (1 if frame % 4 else -2))
        if eye:
            return (30, 30, 30, 255)
        if abs(px) < 2.5 and 8 < py < 12:
            return (230, 120, 130, 255)
        fur = mix((250, 250, 245), (200, 190, 180), max(0.0, (py + 20) / 50))
        return fur + (255,)

    frames = [("mao1000%d.png" % (i + 1), (i * size, 0, size, size)) for i in range(count)]
    return size * count, size, pixel, frames


def hud_border(x, y):
    w, h = 320, 200
    edge = min(x, y, w - 1 - x, h - 1 - y)
    if edge < 4:
        return (120, 80, 30, 255)
    if edge < 8:
        return (230, 190, 90, 255)
    grain = hash01(x // 2, y // 2, 7) * 0.12
    return mix((245, 232, 200), (215, 195, 150), grain + y / h * 0.3) + (255,)


def ground(x, y):
    # Periodic in 256 on both axes so that a repeated texture shows no seams.
    base = mix((70, 130, 50), (90, 150, 60), 0.5 + 0.5 * math.sin(2 * math.pi * (x + y) / 256))
    n = hash01(x, y, 3)
    if n > 0.93:
        return mix(base, (40, 90, 30), 0.7) + (255,)
    if n < 0.03:
        return mix(base, (160, 190, 90), 0.6) + (255,)
    patch = 0.5 + 0.5 * math.sin(2 * math.pi * x / 64) * math.cos(2 * math.pi * y / 128)
    return mix(base, (60, 115, 45), patch * 0.35) + (255,)


def avatar(x, y):
    size = 96
    px, py = x + 0.5 - size / 2, y + 0.5 - size / 2
    r = math.hypot(px, py)
    if r > 46:
        return CLEAR
    if r > 42:
        return (232, 186, 60, 255)
    if math.hypot(px, py + 6) < 20:  # face
        if abs(abs(px) - 7) < 3 and abs(py + 10) < 3:
            return (30, 30, 40, 255)
        if abs(px) < 8 and abs(py + 0) < 1.5:
            return (150, 60, 60, 255)
        return (240, 205, 170, 255)
    if py > 12 and abs(px) < 30:  # shoulders
        return (40, 90, 200, 255)
    if py < -12 and abs(px) < 24:  # helmet
        return (180, 185, 195, 255)
    return (70, 110, 160, 255)


def icons():
    size, names = 48, ["icon_sword.png", "icon_shield.png", "icon_potion.png", "icon_star.png"]

    def pixel(x, y):
        i, fx = divmod(x, size)
        px, py = fx + 0.5 - size / 2, y + 0.5 - size / 2
        if i == 0:  # sword: a diagonal blade and a cross guard
            along, across = (px - py) / math.sqrt(2), (px + py) / math.sqrt(2)
            if abs(across) < 3 and -20 < along < 12:
                return (210, 215, 225, 255)
            if abs(along - 12) < 2.5 and abs(across) < 10:
                return (150, 100, 40, 255)
        elif i == 1:  # shield
            if abs(px) < 16 and -18 < py < 20 - abs(px) * 0.6:
                return (200, 60, 50, 255) if abs(px) > 4 else (240, 200, 80, 255)
        elif i == 2:  # potion
            if math.hypot(px, py - 6) < 14 or (abs(px) < 5 and -18 < py < 0):
                return (90, 200, 120, 255) if py > 0 else (200, 230, 240, 255)
        else:  # star
            angle = math.atan2(py, px)
            radius = 20 * (0.55 + 0.45 * math.cos(5 * angle))
            if math.hypot(px, py) < radius:
                return (250, 210, 60, 255)
        return CLEAR

    frames = [(name, (i * size, 0, size, size)) for i, name in enumerate(names)]
    return size * len(names), size, pixel, frames


def sheet(out, folder, stem, make):
    width, height, pixel, frames = make()
    write_png(os.path.join(out, folder, stem + ".png"), width, height, pixel)
    write_plist(os.path.join(out, folder, stem + ".plist"), stem + ".png", (width, height), frames)


def package(out):
    write_png(os.path.join(out, "res/mov/fenxlogo.png"), 256, 128, logo)
    sheet(out, "res/loading", "mao", mao_sheet)
    write_png(os.path.join(out, "res/graphics/commonAssets/hud_bgborder.png"), 320, 200, hud_border)
    write_plist(os.path.join(out, "res/graphics/commonAssets/hud_bgborder.plist"),
                "hud_bgborder.png", (320, 200), [("hud_bgborder.png", (0, 0, 320, 200))])
    write_png(os.path.join(out, "res/graphics/battle/ground.png"), 256, 256, ground)


def server(out):
    write_png(os.path.join(out, "res/avatar/hero_avatar.png"), 96, 96, avatar)
    sheet(out, "res/remote", "icons", icons)


def main(argv):
    if len(argv) != 2 or argv[0] not in ("package", "server"):
        sys.stderr.write(__doc__)
        return 2
    (package if argv[0] == "package" else server)(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
