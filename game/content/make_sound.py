#!/usr/bin/env python3
"""Writes the splash sound res/mov/quilsound.mp3: a 1.2 s three-note chime (mono, 22.05 kHz).

    make_sound.py OUT.mp3 [LAME]
"""

import sys

from assetlib import write_mp3


def main(argv):
    if len(argv) not in (1, 2):
        sys.stderr.write(__doc__)
        return 2
    notes = [(0.0, 523.25, 0.6), (0.18, 659.25, 0.6), (0.36, 783.99, 0.84)]
    write_mp3(argv[0], 1.2, notes, lame=argv[1] if len(argv) == 2 else "lame")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
