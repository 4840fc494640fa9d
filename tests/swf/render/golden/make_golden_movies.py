#!/usr/bin/env python3
"""Writes the golden-image test movies: make_golden_movies.py OUTDIR

Each movie is 200 x 200 px (4000 twips), 24 fps, on a white stage unless it says otherwise.
The case folders beside this script hold the frame to draw, the tolerance and expected.png.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tools", "swfgen"))
import swfgen as g  # noqa: E402

RED, BLUE, BLACK = (255, 0, 0, 255), (0, 0, 255, 255), (0, 0, 0, 255)
WHITE = (255, 255, 255)


def movie(**kw):
    args = dict(width=200, height=200, rate=24, version=10, background=WHITE)
    args.update(kw)
    return g.Movie(**args)


def square(x0, y0, x1, y1, fill, line=None):
    s = g.Shape(fills=[fill], lines=[line] if line else [])
    return s.rect(x0, y0, x1, y1, fill1=1, line=1 if line else None)


def circle(cx, cy, r, fill, line=None):
    s = g.Shape(fills=[fill] if fill else [], lines=[line] if line else [])
    s.style(fill1=1 if fill else None, line=1 if line else None, move=(cx + r, cy))
    k = r / math.cos(math.pi / 8)
    for i in range(8):
        am, a1 = (i + 0.5) * math.pi / 4, (i + 1) * math.pi / 4
        s.curve(int(round(cx + k * math.cos(am))), int(round(cy + k * math.sin(am))),
                int(round(cx + r * math.cos(a1))), int(round(cy + r * math.sin(a1))))
    return s


def red_square():
    m = movie()
    m.define(g.define_shape(1, square(1000, 1000, 3000, 3000, ("solid", RED)), 3))
    m.place(1, 1, g.translate(0, 0))
    return m.show_frame()


def curve():
    m = movie()
    m.define(g.define_shape(1, circle(2000, 2000, 1500, ("solid", BLUE)), 3))
    return m.place(1, 1, g.translate(0, 0)).show_frame()


def stroke():
    m = movie()
    s = g.Shape(fills=[], lines=[(200, BLACK), (20, RED)])
    s.style(line=1, move=(400, 600)).line(3600, 600).line(2000, 2000)
    s.style(line=2, move=(400, 3400)).curve(2000, 1000, 3600, 3400)
    m.define(g.define_shape(1, s, 3))
    m.define(g.define_shape(2, circle(2000, 2800, 400, None, (100, BLUE)), 3))
    return m.place(1, 1, g.translate(0, 0)).place(2, 2, g.translate(0, 0)).show_frame()


def gradient(kind):
    m = movie()
    stops = [(0, RED), (128, (255, 255, 0, 255)), (255, BLUE)]
    mat = (0.1, 0, 0, 0.1, 2000, 2000)  # the 32768-twip gradient square shrunk to 3277 twips
    m.define(g.define_shape(1, square(200, 200, 3800, 3800, (kind, mat, stops)), 3))
    return m.place(1, 1, g.translate(0, 0)).show_frame()


def bitmap_fill():
    m = movie()
    pixels = g.checker(8, 8, (255, 255, 0, 0), (255, 0, 0, 255), cell=2)
    pixels[0] = (128, 0, 160, 0)  # a half-transparent corner
    m.define(g.define_bits_lossless2(5, 8, 8, pixels))
    # Clipped, each bitmap pixel 10 px; then repeating at 4 px per bitmap pixel.
    m.define(g.define_shape(1, square(200, 200, 1800, 1800,
                                      ("bitmap", 5, (200, 0, 0, 200, 200, 200), False)), 3))
    m.define(g.define_shape(2, square(2000, 2000, 3800, 3800,
                                      ("bitmap", 5, (80, 0, 0, 80, 2000, 2000), True)), 3))
    m.place(1, 1, g.translate(0, 0)).place(2, 2, g.translate(0, 0))
    return m.show_frame()


def fade():
    m = movie()
    m.define(g.define_shape(1, square(0, 0, 2000, 4000, ("solid", RED)), 3))
    m.define(g.define_shape(2, square(0, 0, 2000, 4000, ("solid", BLUE)), 3))
    m.place(1, 1, g.translate(0, 0))
    m.place(2, 2, g.translate(2000, 0), cx=([256, 256, 256, 128], None))
    m.place(3, 1, g.translate(1000, 1500), cx=([256, 256, 256, 128], [0, 0, 0, 0]))
    return m.show_frame()


def mask():
    m = movie()
    m.define(g.define_shape(1, circle(2000, 2000, 1500, ("solid", (0, 255, 0, 255))), 3))
    m.define(g.define_shape(2, square(0, 0, 4000, 4000, ("solid", RED)), 3))
    m.define(g.define_shape(3, square(2000, 0, 4000, 4000, ("solid", BLUE)), 3))
    m.define(g.define_shape(4, square(0, 3000, 4000, 3400, ("solid", BLACK)), 3))
    m.place(1, 1, g.translate(0, 0), clip_depth=3)  # the circle masks depths 2 and 3
    m.place(2, 2, g.translate(0, 0))
    m.place(3, 3, g.translate(0, 0))
    m.place(4, 4, g.translate(0, 0))  # above the mask's reach: drawn whole
    return m.show_frame()


def nested_masks():
    """A circle masking depths 2..6; inside it a left-half mask clipping depths 3..4."""
    m = movie()
    m.define(g.define_shape(1, circle(2000, 2000, 1600, ("solid", (0, 255, 0, 255))), 3))
    m.define(g.define_shape(2, square(0, 0, 2000, 4000, ("solid", (0, 255, 0, 255))), 3))
    m.define(g.define_shape(3, square(0, 0, 4000, 4000, ("solid", RED)), 3))
    m.define(g.define_shape(4, square(0, 2600, 4000, 3200, ("solid", BLUE)), 3))
    m.place(1, 1, g.translate(0, 0), clip_depth=6)
    m.place(2, 2, g.translate(0, 0), clip_depth=4)
    m.place(3, 3, g.translate(0, 0))
    m.place(5, 4, g.translate(0, 0))  # outer mask only
    return m.show_frame()


def nested_sprites():
    m = movie(background=(230, 230, 230))
    m.define(g.define_shape(1, square(0, 0, 600, 600, ("solid", RED)), 3))
    m.define(g.define_shape(2, square(0, 0, 400, 400, ("solid", BLUE)), 3))
    inner = g.Timeline()  # a blue square running down, 20 frames
    inner.place(1, 2, g.translate(0, 0)).show_frame()
    for f in range(1, 20):
        inner.place(1, matrix_=g.translate(0, f * 150), move=True).show_frame()
    m.sprite(10, inner)
    outer = g.Timeline()  # a red square running right, carrying the inner sprite, 15 frames
    outer.place(1, 1, g.translate(0, 0))
    outer.place(2, 10, g.translate(700, 0), cx=([256, 256, 256, 192], None))
    outer.show_frame()
    for f in range(1, 15):
        outer.place(1, matrix_=g.translate(f * 150, 0), move=True).show_frame()
    m.sprite(11, outer)
    m.place(1, 11, g.translate(200, 200))
    m.place(2, 11, g.rotate_scale(90, 0.5, 0.5, 3800, 2200))
    m.show_frame(30)
    return m


def text():
    m = movie()
    chars = "HIO"
    m.define(g.define_font2(1, "Block", chars))
    m.define(g.define_text(2, 1, chars, "HIO", height_twips=1200, color=RED, x=200, y=1600))
    m.define(g.define_text(3, 1, chars, "OH", height_twips=800, color=(0, 0, 255, 128),
                           alpha=True, x=200, y=3200))
    m.place(1, 2, g.translate(0, 0)).place(2, 3, g.rotate_scale(-10, 1, 1, 400, 0))
    return m.show_frame()


def diamond(cx, cy, r, fill):
    s = g.Shape(fills=[fill])
    s.style(fill1=1, move=(cx, cy - r)).line(cx + r, cy).line(cx, cy + r).line(cx - r, cy)
    return s.line(cx, cy - r)


def opaque_background():
    """Diamonds whose bounds are 50 px squares: a blue one at (35.5, 30.25) px with a yellow
    opaque background (and cacheAsBitmap), a red one at 125 px with a green background and a
    hard drop shadow 10 px to the right, a black one with cacheAsBitmap alone. Frame 1 moves
    the blue one 10 px right with a PlaceObject2 that leaves its background as it was."""
    m = movie()
    m.define(g.define_shape(1, diamond(1000, 1000, 500, ("solid", BLUE)), 3))
    m.define(g.define_shape(2, diamond(3000, 3000, 500, ("solid", RED)), 3))
    m.define(g.define_shape(3, diamond(3000, 1000, 500, ("solid", BLACK)), 3))
    m.place(1, 1, g.translate(210, 105), version=3, cache=1, background=(255, 255, 0, 255))
    shadow = g.filter_drop_shadow(BLACK, 1, 1, 0, 10)
    m.place(2, 2, g.translate(0, 0), version=3, filters=[shadow], background=(0, 255, 0, 255))
    m.place(3, 3, g.translate(0, 0), version=3, cache=1)
    m.show_frame()
    m.place(1, matrix_=g.translate(410, 105), move=True)
    return m.show_frame()


def off_view_shadow():
    """A sprite holding a black-shadowed 40 px red square, placed 45 px beyond the stage's left
    edge (y 80..120 px): its hard shadow, 50 px to the right, lies over x 5..45 px."""
    m = movie()
    m.define(g.define_shape(1, square(0, 0, 800, 800, ("solid", RED)), 3))
    inner = g.Timeline()
    inner.place(1, 1, g.translate(0, 0)).show_frame()
    m.sprite(2, inner)
    shadow = g.filter_drop_shadow(BLACK, 1, 1, 0, 50)
    m.place(1, 2, g.translate(-900, 1600), version=3, filters=[shadow])
    return m.show_frame()


def cached_fade():
    """A sprite of a red 60x40 px box (x 10..70, y 10..50) under a blue one (x 50..110), at half
    alpha twice: with cacheAsBitmap (composited as one group) and 100 px lower without it."""
    m = movie()
    m.define(g.define_shape(1, square(200, 200, 1400, 1000, ("solid", RED)), 3))
    m.define(g.define_shape(2, square(1000, 200, 2200, 1000, ("solid", BLUE)), 3))
    pair = g.Timeline()
    pair.place(1, 1, g.translate(0, 0)).place(2, 2, g.translate(0, 0)).show_frame()
    m.sprite(3, pair)
    half = ((256, 256, 256, 128), None)
    m.place(1, 3, g.translate(0, 0), cx=half, version=3, cache=1)
    m.place(2, 3, g.translate(0, 2000), cx=half, version=3)
    return m.show_frame()


MOVIES = {
    "red_square": red_square,
    "curve": curve,
    "stroke": stroke,
    "linear_gradient": lambda: gradient("linear"),
    "radial_gradient": lambda: gradient("radial"),
    "bitmap_fill": bitmap_fill,
    "fade": fade,
    "mask": mask,
    "nested_masks": nested_masks,
    "nested_sprites": nested_sprites,
    "text": text,
    "opaque_background": opaque_background,
    "off_view_shadow": off_view_shadow,
    "cached_fade": cached_fade,
}


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, make in MOVIES.items():
        with open(os.path.join(out_dir, name + ".swf"), "wb") as f:
            f.write(make().write("fws"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
