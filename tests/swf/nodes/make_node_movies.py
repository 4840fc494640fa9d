#!/usr/bin/env python3
"""Writes the movies of the SWF node tests: make_node_movies.py OUT_DIR.

All run at 60 frames per second, so one update of 1/60 s moves one frame.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "swfgen"))
import swfgen  # noqa: E402


def box_movie(frames, size=100, color=swfgen.RED, labels=None, rate=60):
    """A size x size pixel movie filled by one box, with the given labels {frame: name}."""
    m = swfgen.Movie(width=size, height=size, rate=rate)
    m.define(swfgen.define_shape(1, swfgen.box(size * 20, color), 3))
    m.place(1, 1, swfgen.translate(0, 0))
    for f in range(frames):
        if labels and f in labels:
            m.label(labels[f])
        m.show_frame()
    return m


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    movies = {
        "one": box_movie(1),
        "five": box_movie(5),
        "hero": box_movie(10, labels={0: "zhanli", 2: "paobu", 4: "gongji", 6: "jineng",
                                      8: "buff"}),
        "effect": box_movie(3, size=40, color=swfgen.BLUE),
        "intro": box_movie(2100, color=swfgen.GREEN),
    }
    for name, movie in movies.items():
        with open(os.path.join(out, name + ".swf"), "wb") as f:
            f.write(movie.write("cws"))
    with open(os.path.join(out, "not_a_movie.swf"), "wb") as f:
        f.write(b"this is not a movie at all")


if __name__ == "__main__":
    main()
