#!/usr/bin/env python3
"""Writes the demo's SWF movies with tools/swfgen.

    make_movies.py package OUTDIR   the installed package's movies:
        res/graphics/swf/hero_a.swf, hero_b.swf   fighters with the labels zhanli (stand),
                                                  paobu (run), gongji (attack), jineng (ultimate)
                                                  and buff, 8 frames each, 24 fps
        res/graphics/swf/hurt.swf                 hit flash, 10 frames
        res/graphics/swf/dead.swf                 smoke, 16 frames
        res/graphics/swf/battle_fire.swf          a looping camp fire, 12 frames
        res/graphics/swf/skill_fire.swf           the skill effect of a skill attack, 14 frames
        res/graphics/swf/boom.swf                 a one-shot ring burst, 12 frames
        res/mov/mov1.swf                          the intro, 2060 frames at 50 fps (41 s)
    make_movies.py update OUTDIR    what the update package replaces:
        res/graphics/swf/hero_a.swf               the same fighter in gold armour

Sizes are in pixels here and in twips (x 20) in the files. Output is deterministic.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "swfgen"))
import swfgen as sg  # noqa: E402

TW = 20  # twips per pixel


def px(v):
    return int(round(v * TW))


def at(x, y, deg=0.0, sx=1.0, sy=None):
    return sg.rotate_scale(deg, sx, sx if sy is None else sy, px(x), px(y))


def alpha(a):
    """Colour transform that keeps the colours and scales alpha (0..1)."""
    return ([256, 256, 256, int(round(256 * a))], None)


def circle(r, color, line=None):
    s = sg.Shape(fills=[("solid", color)], lines=[line] if line else [])
    k = 1 / math.cos(math.pi / 8)
    s.style(fill0=1, line=1 if line else None, move=(px(r), 0))
    for i in range(8):
        a0, a1 = i * math.pi / 4, (i + 1) * math.pi / 4
        mid = (a0 + a1) / 2
        s.curve(px(r * k * math.cos(mid)), px(r * k * math.sin(mid)),
                px(r * math.cos(a1)), px(r * math.sin(a1)))
    return s


def rect(x0, y0, x1, y1, color, line=None):
    s = sg.Shape(fills=[("solid", color)], lines=[line] if line else [])
    return s.rect(px(x0), px(y0), px(x1), px(y1), fill0=1, line=1 if line else None)


def star(r_out, r_in, points, color):
    s = sg.Shape(fills=[("solid", color)])
    corners = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = i * math.pi / points - math.pi / 2
        corners.append((px(r * math.cos(a)), px(r * math.sin(a))))
    s.style(fill0=1, move=corners[0])
    for c in corners[1:] + corners[:1]:
        s.line(*c)
    return s


class Placer:
    """Places characters on a timeline: the first call per depth places, later ones move."""

    def __init__(self, timeline):
        self.t = timeline
        self.placed = set()

    def put(self, depth, char_id, m, cx=None):
        if depth in self.placed:
            self.t.place(depth, matrix_=m, cx=cx, move=True)
        else:
            self.t.place(depth, char_id, m, cx=cx)
            self.placed.add(depth)

    def drop(self, depth):
        if depth in self.placed:
            self.t.remove(depth)
            self.placed.discard(depth)


HERO_LABELS = ["zhanli", "paobu", "gongji", "jineng", "buff"]


def hero(armour):
    """A fighter 160 x 200 px, standing at x 80 on the ground line y 190."""
    m = sg.Movie(width=160, height=200, rate=24, version=10)
    dark = tuple(int(c * 0.6) for c in armour[:3]) + (255,)
    m.define(sg.define_shape(1, circle(52, (120, 230, 120, 255)), 3))   # buff aura
    m.define(sg.define_shape(2, rect(-6, 0, 6, 34, dark), 3))            # leg, hip at origin
    m.define(sg.define_shape(3, rect(-20, -30, 20, 30, armour, (40, (30, 30, 30, 255))), 3))
    m.define(sg.define_shape(4, circle(15, (240, 205, 170, 255), (30, (60, 40, 30, 255))), 3))
    m.define(sg.define_shape(5, rect(-3, -62, 3, 0, (215, 220, 230, 255),
                                     (20, (90, 90, 100, 255))), 3))    # sword, hilt at origin
    m.define(sg.define_shape(6, circle(46, (255, 210, 60, 255)), 3))    # ultimate glow
    p = Placer(m)
    for section, label in enumerate(HERO_LABELS):
        for f in range(8):
            phase = f / 8.0
            if f == 0:
                m.label(label)
            bob = 2 * math.sin(2 * math.pi * phase)
            lean, legs, sword = 0.0, 0.0, 25.0
            glow, aura = 0.0, 0.0
            if label == "paobu":
                bob, lean, legs = 4 * abs(math.sin(2 * math.pi * phase)), 8.0, 28 * math.sin(
                    2 * math.pi * phase)
                sword = 40.0
            elif label == "gongji":
                lean, sword = 10.0, -70 + 170 * phase
            elif label == "jineng":
                sword, glow = -10.0 - 30 * math.sin(math.pi * phase), 0.3 + 0.6 * phase
            elif label == "buff":
                aura = 0.35 + 0.25 * math.sin(2 * math.pi * phase)
            hip_y = 150 - bob
            if aura > 0:
                p.put(1, 1, at(80, 120, sx=0.9 + 0.2 * phase), alpha(aura))
            else:
                p.drop(1)
            if glow > 0:
                p.put(2, 6, at(80, 110, sx=0.5 + glow), alpha(0.6 * (1 - phase) + 0.2))
            else:
                p.drop(2)
            p.put(3, 2, at(72, hip_y + 4, legs))
            p.put(4, 2, at(88, hip_y + 4, -legs))
            p.put(5, 3, at(80, hip_y - 28, lean))
            p.put(6, 4, at(80 + lean * 0.6, hip_y - 74))
            p.put(7, 5, at(102, hip_y - 36, sword))
            m.show_frame()
    return m


def effect(size, frames, rate, shapes, step):
    """A short effect movie: `shapes` are (id, Shape); step(placer, frame, t) places them."""
    m = sg.Movie(width=size, height=size, rate=rate, version=10)
    for char_id, shape in shapes:
        m.define(sg.define_shape(char_id, shape, 3))
    p = Placer(m)
    for f in range(frames):
        step(p, f, f / max(1, frames - 1))
        m.show_frame()
    return m


def hurt():
    def step(p, f, t):
        p.put(1, 1, at(50, 50, deg=f * 17, sx=0.4 + 0.9 * t), alpha(1 - t * 0.9))
        p.put(2, 2, at(50, 50, sx=0.3 + 0.5 * t), alpha(0.9 - 0.8 * t))
    return effect(100, 10, 24, [(1, star(40, 16, 8, (230, 40, 30, 255))),
                                (2, circle(22, (255, 240, 200, 255)))], step)


def dead():
    def step(p, f, t):
        for i in range(4):
            ang = i * math.pi / 2 + 0.4
            dist = 10 + 40 * t
            p.put(1 + i, 1, at(60 + dist * math.cos(ang), 80 - 20 * t + dist * math.sin(ang) * 0.5,
                               sx=0.5 + 0.9 * t), alpha(max(0.0, 0.85 - 0.85 * t)))
        p.put(5, 2, at(60, 95, sx=1.0 - 0.6 * t), alpha(max(0.0, 1 - 1.2 * t)))
    return effect(120, 16, 24, [(1, circle(20, (110, 110, 120, 255))),
                                (2, star(30, 12, 5, (60, 60, 70, 255)))], step)


def battle_fire():
    def step(p, f, t):
        flick = math.sin(2 * math.pi * f / 12)
        p.put(1, 1, at(40, 62, sy=1.1 + 0.15 * flick, sx=1.0))
        p.put(2, 2, at(40 + 2 * flick, 58, sy=0.9 - 0.15 * flick, sx=0.8))
        p.put(3, 3, at(40 - 2 * flick, 54, sy=0.7 + 0.1 * flick, sx=0.5))
        p.put(4, 4, at(40, 74))
    return effect(80, 12, 12, [(1, circle(18, (230, 90, 20, 255))),
                               (2, circle(14, (250, 170, 40, 255))),
                               (3, circle(10, (255, 240, 150, 255))),
                               (4, rect(-24, -4, 24, 4, (100, 60, 30, 255)))], step)


def skill_fire():
    def step(p, f, t):
        p.put(1, 1, at(30 + 140 * t, 60, sx=0.6 + 0.8 * t), alpha(1.0 if t < 0.8 else 5 * (1 - t)))
        p.put(2, 2, at(30 + 140 * t, 60, deg=f * 30, sx=0.5 + t), alpha(0.8 * (1 - t)))
    return effect(200, 14, 24, [(1, circle(18, (250, 120, 30, 255))),
                                (2, star(26, 10, 6, (255, 220, 90, 255)))], step)


def boom():
    def step(p, f, t):
        p.put(1, 1, at(60, 60, sx=0.2 + 1.2 * t), alpha(1 - t))
        p.put(2, 2, at(60, 60, sx=0.2 + 0.8 * t), alpha(1 - t))
    return effect(120, 12, 24, [(1, circle(50, (255, 230, 120, 255))),
                                (2, circle(40, (255, 140, 40, 255)))], step)


def intro(frames=2060):
    """The intro: a dawn over hills, drifting clouds, a rising sun and a banner; it fades to
    black over its last second. Labels every 500 frames."""
    m = sg.Movie(width=640, height=480, rate=50, version=10, background=(20, 30, 60))
    m.define(sg.define_shape(1, rect(0, 0, 640, 480, (40, 70, 140, 255)), 3))     # sky
    m.define(sg.define_shape(2, circle(60, (255, 200, 80, 255)), 3))              # sun
    m.define(sg.define_shape(3, circle(40, (240, 240, 250, 255)), 3))             # cloud puff
    hills = sg.Shape(fills=[("solid", (40, 110, 60, 255))])
    hills.style(fill0=1, move=(0, px(480)))
    hills.line(0, px(360)).curve(px(160), px(280), px(320), px(360))
    hills.curve(px(480), px(300), px(640), px(350)).line(px(640), px(480)).line(0, px(480))
    m.define(sg.define_shape(4, hills, 3))
    m.define(sg.define_shape(5, rect(-200, -24, 200, 24, (150, 30, 40, 255),
                                     (60, (232, 186, 60, 255))), 3))                # banner
    m.define(sg.define_shape(6, rect(0, 0, 640, 480, (0, 0, 0, 255)), 3))          # fade
    p = Placer(m)
    for f in range(frames):
        t = f / (frames - 1)
        if f % 500 == 0:
            m.label("part%d" % (f // 500))
        dawn = min(1.0, t * 1.5)
        p.put(1, 1, at(0, 0), ([256, 256, 256, 256], [int(80 * dawn), int(60 * dawn), 0, 0]))
        p.put(2, 2, at(480, 400 - 260 * min(1.0, t * 1.2)))
        for i in range(3):
            x = (f * (0.4 + 0.2 * i) + i * 230) % 840 - 100
            p.put(3 + i, 3, at(x, 90 + 45 * i, sx=1.4 - 0.3 * i, sy=0.7 - 0.1 * i))
        p.put(6, 4, at(0, 0))
        slide = min(1.0, max(0.0, (f - 300) / 200.0))
        p.put(7, 5, at(-220 + 540 * slide, 200))
        fade = max(0.0, (f - (frames - 50)) / 50.0)
        if fade > 0:
            p.put(8, 6, at(0, 0), alpha(fade))
        m.show_frame()
    return m


def write(movie, path, compression="fws"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(movie.write(compression))


BLUE_ARMOUR = (50, 100, 210, 255)
RED_ARMOUR = (200, 55, 50, 255)
GOLD_ARMOUR = (235, 185, 40, 255)


def package(out):
    swf = os.path.join(out, "res/graphics/swf")
    write(hero(BLUE_ARMOUR), os.path.join(swf, "hero_a.swf"))
    write(hero(RED_ARMOUR), os.path.join(swf, "hero_b.swf"))
    write(hurt(), os.path.join(swf, "hurt.swf"))
    write(dead(), os.path.join(swf, "dead.swf"))
    write(battle_fire(), os.path.join(swf, "battle_fire.swf"))
    write(skill_fire(), os.path.join(swf, "skill_fire.swf"))
    write(boom(), os.path.join(swf, "boom.swf"))
    write(intro(), os.path.join(out, "res/mov/mov1.swf"), "cws")


def update(out):
    write(hero(GOLD_ARMOUR), os.path.join(out, "res/graphics/swf/hero_a.swf"))


def main(argv):
    if len(argv) != 2 or argv[0] not in ("package", "update"):
        sys.stderr.write(__doc__)
        return 2
    (package if argv[0] == "package" else update)(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
