#!/usr/bin/env python3
"""Writes the small package assets of the end-to-end start-up test (run once; output is kept).

assets/res/mov/fenxlogo.png      the splash logo: a red and blue block pattern, 256 x 128
assets/res/mov/quilsound.mp3     a 0.3 s tone (made with lame)
assets/res/loading/mao.plist     eight 48 x 48 frames "mao10001.png" .. "mao10008.png"
assets/res/loading/mao.png
assets/res/graphics/commonAssets/hud_bgborder.plist   one frame "hud_bgborder.png", 320 x 200
assets/res/graphics/commonAssets/hud_bgborder.png
"""
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game",
                                "content"))
from assetlib import write_mp3, write_plist as plist, write_png  # noqa: E402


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
    write_mp3(os.path.join(ROOT, "res/mov/quilsound.mp3"), 0.3, [(0.0, 440, 0.3)])


if __name__ == "__main__":
    main()
