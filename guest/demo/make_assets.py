"""Makes the files of the demo disc. Textures are written as the GPU reads them: in tiles, with each
smaller level after the one before."""

import math
import random
import struct
import sys
from pathlib import Path

SIZE = 128
SMALLEST_LEVEL = 4
SAMPLE_RATE = 16000

# Five columns of seven rows a character, from the space on; the lowest bit is the top row.
FONT = bytes.fromhex("""
    0000000000 00005f0000 0007000700 147f147f14 242a7f2a12 2313086462 3649552250 0005030000
    001c224100 0041221c00 14083e0814 08083e0808 0050300000 0808080808 0060600000 2010080402
    3e5149453e 00427f4000 4261514946 2141454b31 1814127f10 2745454539 3c4a494930 0171090503
    3649494936 064949291e 0036360000 0056360000 0814224100 1414141414 0041221408 0201510906
    324979413e 7e1111117e 7f49494936 3e41414122 7f4141221c 7f49494941 7f09090901 3e4149497a
    7f0808087f 00417f4100 2040413f01 7f08142241 7f40404040 7f020c027f 7f0408107f 3e4141413e
    7f09090906 3e4151215e 7f09192946 4649494931 01017f0101 3f4040403f 1f2040201f 3f4038403f
    6314081463 0708700807 6151494543""")

noise = random.Random(1)


def tiles(rows, width, height):
    for top in range(0, len(rows), height):
        for left in range(0, len(rows[0]), width):
            for row in rows[top:top + height]:
                yield from row[left:left + width]


def halved(rows):
    def mean(*pixels):
        return tuple(sum(channel) / len(pixels) for channel in zip(*pixels))
    return [[mean(*upper[x:x + 2], *lower[x:x + 2]) for x in range(0, len(upper), 2)]
            for upper, lower in zip(rows[::2], rows[1::2])]


def rgb565_with_mipmaps(paint):
    def pack(pixel):
        red, green, blue = (min(max(int(channel), 0), 255) for channel in pixel)
        return struct.pack(">H", red >> 3 << 11 | green >> 2 << 5 | blue >> 3)

    rows, texture = [[paint(x, y) for x in range(SIZE)] for y in range(SIZE)], b""
    while len(rows) >= SMALLEST_LEVEL:
        texture += b"".join(map(pack, tiles(rows, 4, 4)))
        rows = halved(rows)
    return texture


def brass():
    """A disc that was turned on a lathe: fine rings, and a sheen across them."""
    rings = [noise.uniform(0.9, 1.05) for _ in range(SIZE)]

    def paint(x, y):
        x, y = x - SIZE / 2 + 0.5, y - SIZE / 2 + 0.5
        shade = rings[int(math.hypot(x, y))] * (0.88 + 0.12 * math.cos(4 * math.atan2(y, x)))
        return 250 * shade, 196 * shade, 98 * shade
    return rgb565_with_mipmaps(paint)


def floor():
    """Four slabs of slate, with brass between them."""
    def paint(x, y):
        slab = SIZE // 2
        if x % slab < 1 or y % slab < 1:
            return 150, 112, 56
        shade = (1.0 if x // slab == y // slab else 0.72) * noise.uniform(0.94, 1.06)
        return 44 * shade, 42 * shade, 60 * shade
    return rgb565_with_mipmaps(paint)


def font():
    """Eight-bit intensities: sixteen characters a row, each in a cell of eight by eight."""
    def paint(x, y):
        column = (y // 8 * 16 + x // 8) * 5 + x % 8
        return 255 * (x % 8 < 5 and column < len(FONT) and FONT[column] >> y % 8 & 1)
    return bytes(tiles([[paint(x, y) for x in range(128)] for y in range(32)], 8, 4))


def struck(hertz, seconds, partials):
    """Metal that rings out. Each partial is a ratio to the note, a level and a rate of decay."""
    count = seconds * SAMPLE_RATE
    peak = 32000 / sum(level for _, level, _ in partials)

    def sample(index):
        time = index / SAMPLE_RATE
        envelope = min(1, index / 32, (count - index) / 2000)
        return round(peak * envelope * sum(
            level * math.exp(-decay * time) * math.sin(math.tau * hertz * ratio * time)
            for ratio, level, decay in partials))
    return struct.pack(f">{count}h", *map(sample, range(count)))


def tine():
    return struck(880, 2, [(1, 1, 2.5), (2, 0.15, 5), (5.4, 0.1, 18)])


def bell():
    return struck(440, 3, [(0.5, 0.6, 0.9), (1, 1, 1.3), (1.19, 0.6, 1.8), (1.5, 0.3, 2.2),
                           (2, 0.7, 2.6), (3, 0.3, 4), (4.2, 0.2, 7)])


FILES = {"brass.tex": brass, "floor.tex": floor, "font.tex": font, "tine.pcm": tine,
         "bell.pcm": bell}
for name, make in FILES.items():
    Path(sys.argv[1], name).write_bytes(make())
