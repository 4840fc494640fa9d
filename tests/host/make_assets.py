#!/usr/bin/env python3
"""Writes the small package assets of the end-to-end start-up test (run once; output is kept).

assets/res/mov/fenxlogo.png      the splash logo: a red and blue block pattern, 256 x 128
assets/res/mov/quilsound.mp3     a 0.3 s tone (made with lame)
assets/res/loading/mao.plist     eight 48 x 48 frames "mao10001.png" .. "mao10008.png"
assets/res/loading/mao.png
assets/res/graphics/commonAssets/hud_bgborder.plist   one frame "hud_bgborder.png", 320 x 200
assets/res/graphics/commonAssets/hud_bgborder.png
"""
import math
import os
import struct
import subprocess
import wave
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets")


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def plist(path, texture, size, frames):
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
    with open(path, "w") as f:
        f.write(text)


def main():
    # Logo: 32-pixel blocks of red and blue, opaque.
    write_png(os.path.join(ROOT, "res/mov/fenxlogo.png"), 256, 128,
              lambda x, y: (200, 30, 40, 255) if ((x // 32) + (y // 32)) % 2 == 0 else (30, 60, 200, 255))

    # Loading cat: eight frames side by side, each a disc of a different hue.
    fw = 48
    def mao(x, y):
        i = x // fw
        cx, cy = x % fw - fw / 2 + 0.5, y - fw / 2 + 0.5
        if cx * cx + cy * cy > (fw / 2 - 2) ** 2:
            return (0, 0, 0, 0)
        return (40 + 25 * i, 200 - 20 * i, 90, 255)
    write_png(os.path.join(ROOT, "res/loading/mao.png"), fw * 8, fw, mao)
    plist(os.path.join(ROOT, "res/loading/mao.plist"), "mao.png", (fw * 8, fw),
          [(f"mao1000{i + 1}.png", (i * fw, 0, fw, fw)) for i in range(8)])

    # Update screen background: dark green with a light border.
    def border(x, y):
        edge = x < 6 or y < 6 or x >= 314 or y >= 194
        return (220, 220, 180, 255) if edge else (20, 80, 50, 255)
    write_png(os.path.join(ROOT, "res/graphics/commonAssets/hud_bgborder.png"), 320, 200, border)
    plist(os.path.join(ROOT, "res/graphics/commonAssets/hud_bgborder.plist"), "hud_bgborder.png",
          (320, 200), [("hud_bgborder.png", (0, 0, 320, 200))])

    # Splash sound: 0.3 s of 440 Hz, mono 22.05 kHz, through lame.
    wav = os.path.join(ROOT, "res/mov/quilsound.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / 22050)))
                               for n in range(int(22050 * 0.3))))
    subprocess.run(["lame", "--quiet", "-b", "32", wav, os.path.join(ROOT, "res/mov/quilsound.mp3")],
                   check=True)
    os.remove(wav)


if __name__ == "__main__":
    main()
