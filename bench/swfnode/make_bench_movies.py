#!/usr/bin/env python3
"""Writes the demo's battle movies for the SWF node bench: make_bench_movies.py OUT_DIR.

The same fighters and effects the demo package installs (game/content/make_movies.py), without
the long intro movie the bench does not use.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "game", "content"))
import make_movies as mm  # noqa: E402


def main():
    out = sys.argv[1]
    movies = {
        "hero_a": mm.hero(mm.BLUE_ARMOUR),
        "hero_b": mm.hero(mm.RED_ARMOUR),
        "hurt": mm.hurt(),
        "dead": mm.dead(),
        "battle_fire": mm.battle_fire(),
        "skill_fire": mm.skill_fire(),
        "boom": mm.boom(),
    }
    for name, movie in movies.items():
        mm.write(movie, os.path.join(out, name + ".swf"))


if __name__ == "__main__":
    main()
