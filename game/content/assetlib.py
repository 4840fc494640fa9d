"""Small writers for the demo's generated content: RGBA PNG images, sprite-sheet plists and a
short generated sound. Python 3 standard library only (the sound goes through `lame`)."""

import math
import os
import struct
import subprocess
import tempfile
import wave
import zlib


def ensure_dir(path):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)


def write_png(path, width, height, pixel):
    """Writes an 8-bit RGBA PNG; pixel(x, y) returns (r, g, b, a) with y = 0 at the top."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    ensure_dir(path)
    with open(path, "wb") as f:
        f.write(png)


def write_plist(path, texture, size, frames):
    """A sprite-sheet description (format 2): frames is [(name, (x, y, w, h))], top-left origin."""
    entries = []
    for name, (x, y, w, h) in frames:
        entries.append(f"""      <key>{name}</key>
      <dict>
        <key>frame</key><string>{{{{{x},{y}}},{{{w},{h}}}}}</string>
        <key>offset</key><string>{{0,0}}</string>
        <key>rotated</key><false/>
        <key>sourceColorRect</key><string>{{{{0,0}},{{{w},{h}}}}}</string>
        <key>sourceSize</key><string>{{{w},{h}}}</string>
      </dict>""")
    text = f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
  <dict>
    <key>frames</key>
    <dict>
{chr(10).join(entries)}
    </dict>
    <key>metadata</key>
    <dict>
      <key>format</key><integer>2</integer>
      <key>size</key><string>{{{size[0]},{size[1]}}}</string>
      <key>textureFileName</key><string>{texture}</string>
    </dict>
  </dict>
</plist>
"""
    ensure_dir(path)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_mp3(path, seconds, notes, rate=22050, lame="lame"):
    """A short chime: `notes` is [(start_s, frequency_hz, length_s)], each with a soft attack and
    an exponential decay, mixed into mono 16-bit PCM and encoded with lame."""
    count = int(rate * seconds)
    samples = [0.0] * count
    for start, freq, length in notes:
        first = int(start * rate)
        for n in range(int(length * rate)):
            i = first + n
            if i >= count:
                break
            t = n / rate
            envelope = min(1.0, t / 0.01) * math.exp(-4.0 * t / length)
            samples[i] += envelope * (math.sin(2 * math.pi * freq * t) +
                                      0.3 * math.sin(4 * math.pi * freq * t))
    peak = max(1e-9, max(abs(s) for s in samples))
    pcm = b"".join(struct.pack("<h", int(12000 * s / peak)) for s in samples)
    ensure_dir(path)
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "sound.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(pcm)
        subprocess.run([lame, "--quiet", "-b", "48", wav, path], check=True)


def mix(a, b, t):
    """Linear blend of two colour tuples, t in [0, 1]."""
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def hash01(x, y, seed=0):
    """A repeatable pseudo-random value in [0, 1) for a pixel, for texture speckles."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0
