"""Writes a plain disc image into each container format. It shares nothing with our readers: the
codecs are Python's own, the zstd program's and OpenSSL's."""

import bz2
import hashlib
import lzma
import struct
import subprocess
import tempfile
import zlib
from collections import namedtuple
from pathlib import Path

SECTOR = 0x8000
SECTOR_DATA = 0x7C00
WII_GROUP = 64 * SECTOR
METHODS = ("none", "purge", "bzip2", "lzma", "lzma2", "zstd")

# `exceptions` maps (sector, offset in its hash block) to the hash that the disc has there.
WiiPartition = namedtuple("WiiPartition", "data_offset key data exceptions junk")


def sha1(data):
    return hashlib.sha1(data).digest()


def padded(data, unit):
    return data + bytes(-len(data) % unit)


def pieces(data, size):
    return [data[start:start + size] for start in range(0, len(data), size)]


def aes_cbc(key, iv, data):
    command = ["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()]
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def junk(seed, length):
    words = list(struct.unpack(">17I", seed))
    while len(words) < 521:
        words.append((words[-17] << 23 ^ words[-16] >> 9 ^ words[-1]) & 0xFFFFFFFF)
    while len(words) < 4 * 521 + -(-length // 4):
        words.append(words[-521] ^ words[-32])
    return b"".join(bytes((w >> 24, w >> 18 & 0xFF, w >> 8 & 0xFF, w & 0xFF))
                    for w in words[4 * 521:])[:length]


def ciso(disc, block_size=SECTOR):
    blocks = [padded(block, block_size) for block in pieces(disc, block_size)]
    # Any value but 1 means absent.
    present = bytes(1 if any(block) else 2 * (i % 2) for i, block in enumerate(blocks))
    return padded(b"CISO" + struct.pack("<I", block_size) + present, SECTOR) + b"".join(
        block for block in blocks if any(block))


def tgc(disc, header_size=SECTOR, virtual_offset=0x12340000):
    embedded = bytearray(disc)
    dol, fst, fst_size = struct.unpack_from(">III", disc, 0x420)
    embedded[0x420:0x428] = b"\xEE" * 8
    for entry in range(fst, fst + 12 * struct.unpack_from(">I", disc, fst + 8)[0], 12):
        if disc[entry] == 0:
            offset, = struct.unpack_from(">I", disc, entry + 4)
            struct.pack_into(">I", embedded, entry + 4, offset - SECTOR + virtual_offset)
    header = struct.pack(">I4xI4xII4xI4xI12xI", 0xAE0F38A2, header_size, header_size + fst, fst_size,
                         header_size + dol, header_size + SECTOR, virtual_offset)
    return padded(header, header_size) + embedded


def gcz(disc, block_size=0x6000):
    pointers, checksums, body = b"", b"", b""
    for block in pieces(disc, block_size):
        deflated = zlib.compress(padded(block, block_size))
        as_it_is = len(deflated) >= len(block)
        stored = block if as_it_is else deflated
        pointers += struct.pack("<Q", len(body) | as_it_is << 63)
        checksums += struct.pack("<I", zlib.adler32(stored))
        body += stored
    header = struct.pack("<IIQQII", 0xB10BC001, 0, len(body), len(disc), block_size, len(pointers) // 8)
    return header + pointers + checksums + body


def wbfs(disc, shift=20):
    size = 1 << shift
    sectors = [padded(sector, size) for sector in pieces(disc, size)]
    table = b"".join(struct.pack(">H", len(sectors) - i) for i in range(len(sectors)))
    header = b"WBFS" + struct.pack(">IBB2xB", (len(sectors) + 1) * size // 512, 9, shift, 1)
    return padded(padded(header, 512) + disc[:256] + table, size) + b"".join(reversed(sectors))


def nfs(disc, key):
    blocks = pieces(padded(disc, SECTOR), SECTOR)
    ranges = []
    for number in (n for n, block in enumerate(blocks) if any(block)):
        if ranges and sum(ranges[-1]) == number:
            ranges[-1][1] += 1
        else:
            ranges.append([number, 1])
    ranges.reverse()
    header = b"EGGS" + struct.pack(">12xI", len(ranges))
    header += b"".join(struct.pack(">II", *span) for span in ranges)
    return padded(header, 512) + b"".join(
        aes_cbc(key, struct.pack(">8xQ", n), blocks[n])
        for first, count in ranges for n in range(first, first + count))


def _purge(prefix, data):
    segments = b"".join(struct.pack(">II", 0x400 * i, len(run)) + run
                        for i, run in enumerate(pieces(data, 0x400)) if any(run))
    return prefix + segments + sha1(prefix + segments)


def _zstd(streams):
    with tempfile.TemporaryDirectory() as folder:
        for number, stream in enumerate(streams):
            Path(folder, str(number)).write_bytes(stream)
        subprocess.run(["zstd", "-q", "-r", folder], check=True)
        return [Path(folder, f"{number}.zst").read_bytes() for number in range(len(streams))]


def _compress(method, groups):
    """Each group is a pair of its exception lists and its data."""
    if method == "none":
        return [padded(lists, 4) + data for lists, data in groups]
    if method == "purge":
        return [_purge(padded(lists, 4), data) for lists, data in groups]
    streams = [lists + data for lists, data in groups]
    if method == "zstd":
        return _zstd(streams)
    if method == "bzip2":
        return [bz2.compress(stream, 1) for stream in streams]
    kind = lzma.FILTER_LZMA1 if method == "lzma" else lzma.FILTER_LZMA2
    filters = [{"id": kind, "preset": 0, "dict_size": 1 << 20}]
    return [lzma.compress(stream, lzma.FORMAT_RAW, filters=filters) for stream in streams]


def _pack(data, start, junk_runs):
    """The pack stream for data at `start`, or None without junk. A run is (start, end, seed)."""
    stream, done = b"", 0
    for run_start, run_end, seed in junk_runs:
        first, last = max(run_start - start, 0), min(run_end - start, len(data))
        if first >= last:
            continue
        if first > done:
            stream += struct.pack(">I", first - done) + data[done:first]
        stream += struct.pack(">I", 1 << 31 | last - first) + seed
        done = last
    if stream and done < len(data):
        stream += struct.pack(">I", len(data) - done) + data[done:]
    return stream or None


def _exception_lists(exceptions, first_sector, sectors):
    lists = b""
    for start in range(first_sector, first_sector + sectors, 64):
        entries = [struct.pack(">H", (sector - start) * 0x400 + offset) + digest
                   for (sector, offset), digest in exceptions.items()
                   if start <= sector < start + min(sectors, 64)]
        lists += struct.pack(">H", len(entries)) + b"".join(entries)
    return lists


def wia(disc, method, rvz, chunk_size=WII_GROUP, junk_runs=(), partition=None):
    groups = []

    def add_region(data, group_size, runs, base=0, lists=lambda start: b""):
        first = len(groups)
        for start in range(0, len(data), group_size):
            plain = data[start:start + group_size]
            packed = _pack(plain, base + start, runs) if rvz else None
            groups.append((lists(start), packed or plain, len(packed or b"")))
        return struct.pack(">II", first, len(groups) - first)

    raw_ranges, partition_entries = [(0x80, len(disc))], b""
    if partition:
        chunk_sectors, sectors = chunk_size // SECTOR, len(partition.data) // SECTOR_DATA
        raw_ranges = [(0x80, partition.data_offset),
                      (partition.data_offset + sectors * SECTOR, len(disc))]
        partition_entries = partition.key
        split = min(max(chunk_sectors, 64), sectors)
        for first, end in ((0, split), (split, sectors)):
            partition_entries += struct.pack(">II", partition.data_offset // SECTOR + first, end - first)
            partition_entries += add_region(
                partition.data[first * SECTOR_DATA:end * SECTOR_DATA], chunk_sectors * SECTOR_DATA,
                partition.junk if first == 0 else (),
                lists=lambda start: _exception_lists(partition.exceptions,
                                                     first + start // SECTOR_DATA, chunk_sectors))

    raw_entries = b""
    for start, end in raw_ranges:
        base = start - start % SECTOR
        raw_entries += struct.pack(">QQ", start, end - start)
        raw_entries += add_region(disc[base:end], chunk_size, junk_runs, base)

    body, group_entries = bytearray(72 + 220) + partition_entries, b""
    compressed = _compress(method, [group[:2] for group in groups])
    for (lists, data, packed_size), stored in zip(groups, compressed):
        flag = 1 << 31
        if not any(lists) and not data.strip(b"\0"):
            stored = b""
        elif rvz and len(stored) >= len(lists + data):
            flag, stored = 0, padded(lists, 4) + data
        group_entries += (struct.pack(">III", len(body) // 4, flag | len(stored), packed_size) if rvz
                          else struct.pack(">II", len(body) // 4, len(stored)))
        body += padded(stored, 4)

    tables = b""
    for count, stored in zip((len(raw_ranges), len(groups)),
                             _compress(method, [(b"", raw_entries), (b"", group_entries)])):
        tables += struct.pack(">IQI", count, len(body), len(stored))
        body += stored

    parameters = {"lzma": struct.pack("<BI", 93, 1 << 20), "lzma2": b"\x10"}.get(method, b"")
    header_2 = struct.pack(">IIiI128sIIQ20s32sB7s", 2 if partition else 1, METHODS.index(method), 3,
                           chunk_size, disc[:0x80], bool(partition), 48, 72 + 220,
                           sha1(partition_entries), tables, len(parameters), parameters)
    header_1 = struct.pack(">4sIII20sQQ", b"RVZ\1" if rvz else b"WIA\1", 1 << 24,
                           0x30000 if rvz else 0x90000, 220, sha1(header_2), len(disc), len(body))
    body[:72 + 220] = header_1 + sha1(header_1) + header_2
    return bytes(body)
