#!/usr/bin/env python3
"""Packs guest programs: an ELF into a DOL, and a DOL with its files into a bootable disc image."""

import argparse
import struct
from collections import namedtuple
from pathlib import Path

DOL_HEADER_SIZE = 0x100
DOL_TEXT_SLOTS = 7
DOL_DATA_SLOTS = 11

DISC_MAGIC = 0xC2339F3D
DISC_HEADER_SIZE = 0x440
DISC_INFO_SIZE = 0x2000
DISC_BLOCK = 0x8000
REGION_CODES = {"J": 0, "E": 1, "P": 2}
CONSOLE_RAM = 24 << 20

Segment = namedtuple("Segment", "address data memory_size executable")


def padded(data, unit):
    return data + bytes(-len(data) % unit)


def read_elf(elf):
    """The entry point and the loaded segments of a 32-bit big-endian ELF."""
    if elf[:6] != b"\x7fELF\x01\x02":
        raise SystemExit("not a 32-bit big-endian ELF file")
    entry, table = struct.unpack_from(">II", elf, 24)
    record_size, count = struct.unpack_from(">HH", elf, 42)
    segments = []
    for index in range(count):
        kind, offset, address, _, file_size, memory_size, flags = struct.unpack_from(
            ">7I", elf, table + index * record_size)
        if kind == 1 and memory_size:
            segments.append(Segment(address, elf[offset:offset + file_size], memory_size, flags & 1))
    return entry, segments


def make_dol(elf):
    entry, segments = read_elf(elf)
    text = [s for s in segments if s.data and s.executable]
    data = [s for s in segments if s.data and not s.executable]
    if len(text) > DOL_TEXT_SLOTS or len(data) > DOL_DATA_SLOTS:
        raise SystemExit("the program has more segments than a DOL can hold")

    slots = [(0, 0, 0)] * (DOL_TEXT_SLOTS + DOL_DATA_SLOTS)
    body = b""
    for slot, segment in [*enumerate(text), *enumerate(data, DOL_TEXT_SLOTS)]:
        contents = padded(segment.data, 32)
        slots[slot] = (DOL_HEADER_SIZE + len(body), segment.address, len(contents))
        body += contents

    bss = next(((s.address + len(s.data), s.memory_size - len(s.data))
                for s in segments if s.memory_size > len(s.data)), (0, 0))
    offsets, addresses, sizes = zip(*slots)
    header = struct.pack(">57I", *offsets, *addresses, *sizes, *bss, entry)
    return padded(header, DOL_HEADER_SIZE) + body


def make_apploader(elf):
    entry, (code,) = read_elf(elf)
    return struct.pack(">16sIII4x", b"2026/12/26", entry, len(code.data), 0) + code.data


def make_file_table(files, offsets):
    """The disc's file table for {path: contents}, with each file at offsets[path]."""
    tree = {}
    for path in files:
        *folders, name = path.split("/")
        node = tree
        for folder in folders:
            node = node.setdefault(folder, {})
        node[name] = path

    entries = [None]
    names = bytearray()

    def add_children(folder, folder_index):
        for name in sorted(folder, key=lambda name: name.encode("cp932").upper()):
            name_offset = len(names)
            names.extend(name.encode("cp932") + b"\0")
            child = folder[name]
            if isinstance(child, dict):
                index = len(entries)
                entries.append(None)
                add_children(child, index)
                entries[index] = (1 << 24 | name_offset, folder_index, len(entries))
            else:
                entries.append((name_offset, offsets[child], len(files[child])))

    add_children(tree, 0)
    entries[0] = (1 << 24, 0, len(entries))
    return b"".join(struct.pack(">III", *entry) for entry in entries) + names


def make_disc(disc_id, title, apploader, dol, files):
    image = bytearray(DISC_HEADER_SIZE + DISC_INFO_SIZE) + apploader

    def append(data, alignment):
        image.extend(bytes(-len(image) % alignment))
        offset = len(image)
        image.extend(data)
        return offset

    dol_offset = append(dol, 0x100)
    table_size = len(make_file_table(files, dict.fromkeys(files, 0)))
    table_offset = append(bytes(table_size), 0x100)
    offsets = {path: append(contents, DISC_BLOCK) for path, contents in files.items()}
    image[table_offset:table_offset + table_size] = make_file_table(files, offsets)

    struct.pack_into(">6s22xI992s", image, 0, disc_id.encode(), DISC_MAGIC, title.encode())
    struct.pack_into(">4I", image, 0x420, dol_offset, table_offset, table_size, table_size)
    struct.pack_into(">4xI16xI", image, DISC_HEADER_SIZE, CONSOLE_RAM,
                     REGION_CODES.get(disc_id[3], REGION_CODES["P"]))
    return bytes(padded(image, DISC_BLOCK))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)
    dol = commands.add_parser("dol", help="convert an ELF")
    dol.add_argument("elf", type=Path)
    dol.add_argument("output", type=Path)
    disc = commands.add_parser("disc", help="pack a disc image")
    disc.add_argument("output", type=Path)
    disc.add_argument("files", nargs="*", metavar="NAME-ON-DISC=PATH")
    disc.add_argument("--id", required=True)
    disc.add_argument("--title", required=True)
    disc.add_argument("--apploader", required=True, type=Path, help="the apploader's ELF")
    disc.add_argument("--dol", required=True, type=Path)
    options = parser.parse_args()

    if options.command == "dol":
        options.output.write_bytes(make_dol(options.elf.read_bytes()))
        return
    if len(options.id) != 6:
        parser.error("a disc ID has six characters")
    files = {name: Path(path).read_bytes()
             for name, path in (word.split("=", 1) for word in options.files)}
    options.output.write_bytes(make_disc(options.id, options.title,
                                         make_apploader(options.apploader.read_bytes()),
                                         options.dol.read_bytes(), files))


if __name__ == "__main__":
    main()
