#!/usr/bin/env python3
"""Writes builtin_palettes.txt: every colour of the six built-in palettes, computed here
independently of the C++ code, one "name<TAB>slot<TAB>#rrggbb" line per slot 0 ... 255."""
import math

BASES = {
    "Default": [0xE8E8E8, 0x9A9A9A, 0x4A4A4A, 0x1E1E1E, 0xD94B4B, 0xE8893A, 0xF2CF4A, 0x7DBF4A,
                0x3E8F5A, 0x3FB4C4, 0x3F6FD1, 0x6B4BD1, 0xC64BB8, 0x8A5A3A, 0xC49A6C, 0xF2D7B5],
    "Pastel": [0xFDFBF6, 0xE3DFD6, 0xB8B2A7, 0x7D776E, 0xF4A6A6, 0xF7C59F, 0xF9E79F, 0xC5E8A5,
               0xA8D8B9, 0xA6DFE8, 0xA8C4F0, 0xC3B1EF, 0xEEB3E3, 0xD8B59A, 0xF1D9C0, 0xFFF1E0],
    "Earth and stone": [0xD9D4C7, 0xA69F91, 0x6E675C, 0x3B3731, 0x8A5A3A, 0xA8743F, 0xC49A6C, 0xE0C39A,
                        0x6F7D3C, 0x4F6B35, 0x8C9A5B, 0x5F6F6A, 0x7A8B94, 0x9C5B4A, 0xB8865B, 0xD4B98C],
    "Nature": [0xF3F1E8, 0xB9C7B0, 0x6B7F6A, 0x2F3B33, 0x5AA83C, 0x3E8A3A, 0x9CCC4A, 0xD9E36B,
               0x7A5232, 0xA9763F, 0x6FB7E0, 0x3F8FD6, 0xE8D36B, 0xE07A8A, 0xB06AD0, 0xF2A03C],
    "Vivid": [0xFFFFFF, 0xB0B0B0, 0x505050, 0x101010, 0xFF3B3B, 0xFF8A1F, 0xFFE11F, 0x6CFF3B,
              0x1FD17A, 0x1FE0FF, 0x2F6BFF, 0x8A3BFF, 0xFF3BD1, 0xFF5F8A, 0x3BFFD1, 0xC8FF1F],
}


def shaded(base):
    colours = [0]
    for t in range(255):
        c = base[t % 16]
        f = 1 - (t // 16) * 0.055
        channels = [(c >> s) & 0xFF for s in (16, 8, 0)]
        scaled = [min(255, math.floor(ch * f + 0.5)) for ch in channels]
        colours.append((scaled[0] << 16) | (scaled[1] << 8) | scaled[2])
    return colours


def greyscale():
    colours = [0]
    for k in range(1, 256):
        g = math.floor((k - 1) * 255 / 254 + 0.5)
        colours.append((g << 16) | (g << 8) | g)
    return colours


with open("builtin_palettes.txt", "w") as out:
    for name in ["Default", "Greyscale", "Pastel", "Earth and stone", "Nature", "Vivid"]:
        colours = greyscale() if name == "Greyscale" else shaded(BASES[name])
        for slot, colour in enumerate(colours):
            out.write(f"{name}\t{slot}\t#{colour:06x}\n")
