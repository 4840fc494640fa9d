#!/usr/bin/env python3
"""Writes the demo's settings file (read by the game through GAME_SETTINGS_FILE):

    write_settings.py PUBLIC_KEY_FILE OUT [RESOURCE_HOST]

resource_host is the resource server's host (default 127.0.0.1, where the demo server runs);
package_public_key is the public half of the demo signing key, so the demo's update package is
accepted and any other is refused.
"""

import os
import re
import sys


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[0]) as f:
        key = f.read().strip()
    if not re.fullmatch(r"[0-9a-fA-F]{64}", key):
        sys.stderr.write("write_settings: %s does not hold a 64-digit public key\n" % argv[0])
        return 1
    host = argv[2] if len(argv) == 3 else "127.0.0.1"
    os.makedirs(os.path.dirname(argv[1]) or ".", exist_ok=True)
    with open(argv[1], "w") as f:
        f.write("# Settings of the demo game, written by the build.\n")
        f.write("resource_host = %s\n" % host)
        f.write("package_public_key = %s\n" % key.lower())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
