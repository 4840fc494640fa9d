#!/usr/bin/env python3
"""Builds the resource server's update endpoints from a folder of updated files.

    make_update.py UPDATE_DIR SERVER_ROOT VERSION RELEASE SIGNPKG SECRET_KEY_FILE

writes SERVER_ROOT/fenx/android.zip (every file of UPDATE_DIR under its relative path), its
signed release manifest android.zip.manifest and android.zip.manifest.sig (VERSION, the release
number RELEASE, size and SHA-256; made by the signpkg tool with the demo's secret key), the
detached signature android.zip.sig that older clients check, and last android.html (the version
string, nothing else), so that a client never sees a version before its package.

The archive lists every directory before the files in it, so an unpacker that does not create
parent folders by itself still finds them, and it carries fixed dates so that the same files
give the same bytes.
"""

import os
import subprocess
import sys
import zipfile

FIXED_DATE = (2020, 1, 1, 0, 0, 0)


def build_zip(source, path):
    entries = []
    for folder, dirs, files in os.walk(source):
        dirs.sort()
        rel = os.path.relpath(folder, source)
        if rel != ".":
            entries.append((rel.replace(os.sep, "/") + "/", None))
        for name in sorted(files):
            full = os.path.join(folder, name)
            entries.append((os.path.relpath(full, source).replace(os.sep, "/"), full))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for name, full in entries:
            info = zipfile.ZipInfo(name, FIXED_DATE)
            if full is None:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(full, "rb") as f:
                    archive.writestr(info, f.read())
    os.replace(path + ".part", path)
    return [name for name, _ in entries]


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    source, root, version, release, signpkg, secret = argv
    fenx = os.path.join(root, "fenx")
    package = os.path.join(fenx, "android.zip")
    build_zip(source, package)
    subprocess.run([signpkg, "manifest", secret, package, version, release], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([signpkg, "sign", secret, package, package + ".sig"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(fenx, "android.html"), "w") as f:
        f.write(version)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
