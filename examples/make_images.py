#!/usr/bin/env python3
"""Draws the two pictures of the example article as PNG files (plain zlib, no image library):
a hillside at dawn and a bar chart of rainfall. Run it again to redraw them."""
import math
import os
import struct
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def hillside(x, y):
    w, h = 480, 270
    sky = mix((250, 200, 150), (120, 160, 220), y / h)
    sun = math.hypot(x - 340, y - 120)
    if sun < 28:
        sky = (255, 236, 170)
    elif sun < 60:
        sky = mix((255, 225, 160), sky, (sun - 28) / 32)
    far = 170 + 18 * math.sin(x / 45.0) + 8 * math.sin(x / 13.0)
    near = 205 + 25 * math.sin(x / 70.0 + 1.3)
    if y > near:
        return mix((70, 120, 60), (40, 80, 40), (y - near) / (h - near + 1))
    if y > far:
        return mix((120, 140, 150), (90, 120, 110), (y - far) / (near - far + 1))
    return sky


RAIN = [78, 62, 55, 41, 48, 37, 29, 33, 52, 71, 84, 90]


def rainfall(x, y):
    w, h = 480, 270
    left, bottom, top = 40, 240, 30
    if y == bottom and x >= left - 4:
        return (60, 60, 60)
    if x == left and top <= y <= bottom:
        return (60, 60, 60)
    if top <= y < bottom and x > left:
        slot = (x - left - 6) // 36
        inside = (x - left - 6) % 36 < 26
        if 0 <= slot < 12 and inside:
            bar_top = bottom - RAIN[slot] * 2
            if y >= bar_top:
                return mix((70, 130, 200), (30, 80, 150), (y - bar_top) / (bottom - bar_top + 1))
    if y < bottom and (bottom - y) % 40 == 0 and x > left:
        return (225, 225, 225)
    return (250, 250, 248)


if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "article")
    png(os.path.join(here, "hillside-at-dawn.png"), 480, 270, hillside)
    png(os.path.join(here, "rainfall-by-month.png"), 480, 270, rainfall)
