"""Writes the texture files that the texture data tests read, with nothing but Python's own zlib
and struct, so that they come from a writer that shares no code with the loaders."""

import struct
import zlib
from pathlib import Path

HERE = Path(__file__).parent


def texel(x, y, level):
    """RGBA of a texel; the tests work out the same numbers."""
    return (x * 32 + level, y * 32, 255 - x * 16, 128 + y)


def write_png(name, width, height, level):
    rows = b"".join(
        b"\0" + b"".join(bytes(texel(x, y, level)) for x in range(width)) for y in range(height)
    )

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
    (HERE / name).write_bytes(png + chunk(b"IEND", b""))


def dds_header(width, height, *, mips=None, pitch=None, pixel_flags=0x41, fourcc=b"\0\0\0\0",
               bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), caps2=0):
    flags = 0x1007
    if mips is not None:
        flags |= 0x20000
    if pitch is not None:
        flags |= 0x80008
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, height, width, pitch or 0, 0,
                         mips or 0)
    header += bytes(44)
    header += struct.pack("<II4sIIIII", 32, pixel_flags, fourcc, bits, *masks)
    header += struct.pack("<IIIII", 0x1000, caps2, 0, 0, 0)
    assert len(header) == 128
    return header


def levels(width, height, count, pack):
    data = b""
    for level in range(count):
        data += b"".join(pack(texel(x, y, level)) for y in range(height) for x in range(width))
        width, height = max(width // 2, 1), max(height // 2, 1)
    return data


def bgra(rgba):
    return bytes((rgba[2], rgba[1], rgba[0], rgba[3]))


def bgr(rgba):
    return bytes((rgba[2], rgba[1], rgba[0]))


def main():
    write_png("tex.png", 8, 8, 0)
    write_png("tex_mip1.png", 4, 4, 1)
    write_png("tex_mip2.png", 2, 2, 2)

    (HERE / "bgra.dds").write_bytes(dds_header(4, 4, mips=0) + levels(4, 4, 3, bgra))
    (HERE / "bgr24.dds").write_bytes(
        dds_header(4, 2, pixel_flags=0x40, bits=24, masks=(0xFF0000, 0xFF00, 0xFF, 0))
        + levels(4, 2, 1, bgr))
    # Rows padded to 24 texels, of which 4 are the image's.
    padded = b"".join(b"".join(bgra(texel(x, y, 0)) for x in range(4)) + bytes(80)
                      for y in range(2))
    (HERE / "pitched.dds").write_bytes(dds_header(4, 2, pitch=96) + padded)
    # Block-compressed data is taken as it stands: any bytes will do.
    dxt1 = bytes(range(256))[: 4 * 8 + 8 + 8 + 8]
    (HERE / "dxt1.dds").write_bytes(dds_header(8, 8, mips=4, pixel_flags=0x4, fourcc=b"DXT1")
                                    + dxt1)
    faces = b"".join(levels(2, 2, 1, bytes) for _ in range(6))
    (HERE / "cube.dds").write_bytes(
        dds_header(2, 2, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000), caps2=0xFE00) + faces)


if __name__ == "__main__":
    main()
