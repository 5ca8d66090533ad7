"""Makes Wii titles, encrypted by openssl under a made-up title key: for the WFS installer, a
ticket, a TMD and one content that holds an archive of folders and files, whose files are also
written plainly under expected/ as they must come out of the install; and a WAD file of a channel
whose one content is a small program.
"""

import struct
import sys
from pathlib import Path

from disc_containers import aes_cbc, padded, sha1

COMMON_KEY = b"standard key 000"
TITLE_KEY = b"a made-up secret"
TITLE_ID = b"\0\1\0\0RTSP"
CONTENT_INDEX = 0x0102
CONTENT_ID = 100 + CONTENT_INDEX
ARC_MAGIC = 0x55AA382D


CHANNEL_ID = b"\0\1\0\1WTBT"


def make_ticket(title_id=TITLE_ID):
    encrypted_key = aes_cbc(COMMON_KEY, padded(title_id, 16), TITLE_KEY)
    return struct.pack(">I443x16s13x8s13xB178x", 0x10001, encrypted_key, title_id, 0)


def make_tmd(content, title_id=TITLE_ID, index=CONTENT_INDEX, content_id=CONTENT_ID, ios=58):
    header = struct.pack(">I384xQ8sI2s2xH62xHHH2x", 0x10001, 1 << 32 | ios, title_id, 1, b"8P", 2,
                         7, 1, index)
    return header + struct.pack(">IHHQ20s", content_id, index, 1, len(content), sha1(content))


def make_program():
    """A DOL of one text section at 0x80003100: li r3, 0x5754, then a branch to itself."""
    header = bytearray(0x100)
    struct.pack_into(">I", header, 0x00, 0x100)
    struct.pack_into(">I", header, 0x48, 0x80003100)
    struct.pack_into(">I", header, 0x90, 8)
    struct.pack_into(">I", header, 0xE0, 0x80003100)
    return bytes(header) + struct.pack(">II", 0x38605754, 0x48000000)


def make_wad():
    program = make_program()
    encrypted = aes_cbc(TITLE_KEY, struct.pack(">H14x", 0), padded(program, 64))
    sections = (bytes(0x40), make_ticket(CHANNEL_ID),
                make_tmd(program, CHANNEL_ID, 0, 0x42, ios=56), encrypted, bytes(0x40))
    header = struct.pack(">I2s2xI4xIIII", 0x20, b"Is", *map(len, sections))
    return b"".join(padded(section, 64) for section in (header, *sections))


def make_archive(tree):
    """tree: a list of (name, children or bytes), depth first."""
    nodes, names, data = [], b"", b""
    files = []

    def add(entries):
        nonlocal names
        for name, value in entries:
            offset = len(names)
            names += name.encode() + b"\0"
            if isinstance(value, list):
                index = len(nodes)
                nodes.append([1, offset, 0, 0])
                add(value)
                nodes[index][3] = len(nodes) + 1
            else:
                nodes.append([0, offset, len(files), len(value)])
                files.append(value)

    add(tree)
    nodes.insert(0, [1, len(names), 0, len(nodes) + 1])
    names += b"\0"
    start = 0x20 + 12 * len(nodes) + len(names)
    start = (start + 31) // 32 * 32
    offsets, data = [], b""
    for content in files:
        offsets.append(start + len(data))
        data += content + bytes((32 - len(content) % 32) % 32)
    table = b""
    for kind, name_offset, file_index, size in nodes:
        if kind == 1:
            table += struct.pack(">II I", 1 << 24 | name_offset, 0, size)
        else:
            table += struct.pack(">III", name_offset, offsets[file_index], size)
    header = struct.pack(">I28x", ARC_MAGIC)
    body = header + table + names
    return body + bytes(start - len(body)) + data


def main(folder):
    folder = Path(folder)
    payload = bytes(range(256)) * 300 + b"end of the payload"
    tree = [
        ("a", [("x", b"first file"), ("..", b"a name that means the parent folder"),
               ("deeper", [("payload.bin", payload)])]),
        ("y", b"second file"),
        ("../../../../../escape.bin", b"a name that climbs out"),
    ]
    archive = padded(make_archive(tree), 16)
    iv = struct.pack(">H14x", CONTENT_INDEX)
    content = aes_cbc(TITLE_KEY, iv, archive)

    expected = folder / "expected"
    for name, data in [("a/x", b"first file"), ("a/deeper/payload.bin", payload),
                       ("y", b"second file")]:
        (expected / name).parent.mkdir(parents=True, exist_ok=True)
        (expected / name).write_bytes(data)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "channel.wad").write_bytes(make_wad())
    (folder / "ticket.bin").write_bytes(make_ticket())
    (folder / "content.bin").write_bytes(content)
    (folder / "tmd.bin").write_bytes(make_tmd(archive))


if __name__ == "__main__":
    main(sys.argv[1])
