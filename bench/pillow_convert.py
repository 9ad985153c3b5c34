#!/usr/bin/env python3
"""The same conversion scripted in Python with Pillow's median cut: the baseline the converter is
measured against. Linear mode, RGB channels, one controller.

    pillow_convert.py FILE.fseq LEDS OUT.bin
"""
import struct
import sys

from PIL import Image


def main():
    path, leds, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = open(path, "rb").read()
    data_offset = struct.unpack_from("<H", data, 4)[0]
    channels, frames = struct.unpack_from("<II", data, 10)
    take = min(leds * 3, channels)
    rows = []
    for f in range(frames):
        start = data_offset + f * channels
        frame = data[start:start + take]
        rows.append(frame + bytes(leds * 3 - len(frame)))
    pixels = b"".join(rows)  # already red, green, blue: RGB source order
    image = Image.frombytes("RGB", (leds * frames, 1), pixels)
    quantized = image.quantize(256, method=Image.Quantize.MEDIANCUT)
    palette = (quantized.getpalette() or [])[:768]
    palette += [0] * (768 - len(palette))
    with open(out, "wb") as f:
        f.write(b"WS2\0" + struct.pack("<II", leds, frames) + bytes(palette))
        f.write(quantized.tobytes())


if __name__ == "__main__":
    main()
