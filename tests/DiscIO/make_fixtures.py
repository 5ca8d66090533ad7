"""Makes one GameCube disc and one Wii disc, as folders and in every container, and a WAD.

The plain images are laid out here by the rules for extracted folders, so a folder read as a disc
has to give the very same bytes. All keys are made up.
"""

import random
import shutil
import struct
import sys
from pathlib import Path

import disc_containers as containers
import discpack
from disc_containers import SECTOR, SECTOR_DATA, aes_cbc, padded, pieces, sha1

COMMON_KEYS = (b"standard key 000", b"korean key 11111")
TITLE_KEY = b"a made-up secret"
NFS_KEY = b"key of the files"
WII_TITLE_ID = b"\0\1\0\0RTSP"
WAD_TITLE_ID = b"\0\1\0\1WTSP"
PARTITION = 0x50000
PARTITION_DATA = PARTITION + 0x20000

noise = random.Random(1).randbytes


def compressible(size):
    words = [noise(7) for _ in range(50)]
    return b"".join(words[byte % 50] for byte in noise(size // 7 + 1))[:size]


def aligned(value, unit):
    return value + -value % unit


def make_banner():
    texts = [struct.pack("32s32s64s64s128s", f"short {n}".encode(), b"maker",
                         b"" if n == 2 else b"Caf\xe9", b"long maker", b"about") for n in range(6)]
    return padded(b"BNR2", 0x20) + b"\xFC\x00" * (96 * 32) + b"".join(texts)


def make_partition(header, files, shift):
    """Returns the contents of the folder, and the partition's data as they lay it out."""
    bi2 = padded(struct.pack(">24xI", 2), 0x2000)
    # Only its last 0x20 bytes lie in the second sector.
    code_size = SECTOR - 0x2440
    apploader = struct.pack(">16sIII4x", b"2026/01/02", 0x81200000, code_size, 0) + noise(code_size)
    dol = padded(struct.pack(">I140xI", 0x100, 0x1234), 0x100) + noise(0x1234)

    dol_address = aligned(0x2440 + len(apploader) + 32, 32)
    fst_address = aligned(dol_address + len(dol) + 32, 32)
    data_start = aligned(fst_address + 0x1000, SECTOR)
    offsets, body = {}, b""
    for path in sorted(files, key=lambda path: path.encode("cp932").upper().split(b"/")):
        offsets[path] = (data_start + len(body)) >> shift
        body += padded(files[path], SECTOR)
    fst = padded(discpack.make_file_table(files, offsets), 1 << shift)

    fields = (dol_address, fst_address, len(fst), len(fst))
    data = padded(header, 0x420) + struct.pack(">4I16x", *(field >> shift for field in fields))
    data = (data + bi2 + apploader).ljust(dol_address, b"\0")
    data = ((data + dol).ljust(fst_address, b"\0") + fst).ljust(data_start, b"\0") + body

    folder = {"sys/boot.bin": padded(header, 0x440), "sys/bi2.bin": bi2, "sys/main.dol": dol,
              "sys/apploader.img": apploader, **{f"files/{path}": files[path] for path in files}}
    return folder, data


def with_junk(data, *spans):
    """Fills spans, none crossing a sector, with junk. Returns the data and its runs."""
    data, runs = bytearray(data), []
    for start, end in spans:
        seed = noise(68)
        data[start:end] = containers.junk(seed, end - start + start % SECTOR)[start % SECTOR:]
        runs.append((start, end, seed))
    return bytes(data), runs


def make_ticket(title_id, key_index, stated_index):
    encrypted_key = aes_cbc(COMMON_KEYS[key_index], padded(title_id, 16), TITLE_KEY)
    return struct.pack(">I443x16s13x8s13xB178x", 0x10001, encrypted_key, title_id, stated_index)


def make_tmd(title_id, contents):
    header = struct.pack(">I384xQ8sI2s2xH62xHHH2x", 0x10001, 1 << 32 | 58, title_id, 1, b"8P", 2, 7,
                         len(contents), 0)
    return header + b"".join(struct.pack(">IHHQ20s", 100 + index, index, 1, len(content), sha1(content))
                             for index, content in contents.items())


def hash_blocks(data):
    """The hash block of every sector, and the H3 table."""
    sectors = pieces(padded(data, 64 * SECTOR_DATA), SECTOR_DATA)
    h0 = [b"".join(map(sha1, pieces(sector, 0x400))) for sector in sectors]
    h1 = [b"".join(map(sha1, eight)) for eight in pieces(h0, 8)]
    h2 = [b"".join(map(sha1, eight)) for eight in pieces(h1, 8)]
    blocks = [bytearray(struct.pack("640s192s192s", h0[n], h1[n // 8], h2[n // 64]))
              for n in range(len(sectors))]
    return blocks, padded(b"".join(map(sha1, h2)), 0x18000)


def encrypt_sector(hashes, data):
    encrypted = aes_cbc(TITLE_KEY, bytes(16), bytes(hashes))
    return encrypted + aes_cbc(TITLE_KEY, encrypted[0x3D0:0x3E0], data)


def gamecube_fixtures():
    header = struct.pack(">6sBB20xI", b"GTSP8P", 1, 3, 0xC2339F3D) + b"Test disc"
    files = {"opening.bnr": make_banner(), "_x": b"underscore", "ax": b"letter", "empty": b"",
             "Dir/noise.bin": noise(0x28001), "Dir/Sub/text.bin": compressible(0x1E0000),
             "Dir/zeros.bin": bytes(0x48000), "音楽/曲.adp": b"tune"}
    folder, data = make_partition(header, files, 0)
    yield from ((f"gc/{path}", contents) for path, contents in folder.items())

    end = len(data)
    disc, runs = with_junk(data + bytes(3 * SECTOR) + noise(0x123), (end + 0x10, end + SECTOR),
                           (end + SECTOR, end + 2 * SECTOR - 5))
    yield "gc.iso", disc
    yield from ((f"gc.part{n}.iso", part) for n, part in enumerate(pieces(disc, 1000003)))
    yield "gc.ciso", containers.ciso(disc)
    yield "gc.tgc", containers.tgc(disc)
    yield "gc.gcz", containers.gcz(disc)
    yield from zip(("gc.wbfs", "gc.wbf1"), pieces(containers.wbfs(disc), 0x280200))
    yield "nfs/content/hif_000000.nfs", containers.nfs(disc, NFS_KEY)
    yield "nfs/code/htk.bin", NFS_KEY
    for method in containers.METHODS:
        if method != "zstd":
            yield f"gc-{method}.wia", containers.wia(disc, method, False)
        if method != "purge":
            yield f"gc-{method}.rvz", containers.wia(disc, method, True, 0x20000, runs)


def wii_fixtures():
    header = struct.pack(">6s18xI4x", b"RTSP8P", 0x5D1C9EA3) + b"Test Wii disc"
    names = bytes(0x5C) + "テスト".encode("utf-16-be").ljust(84, b"\0") + b"\0X" * 8
    blob, runs = with_junk(compressible(0x420000), (0x5000, SECTOR), (2 * SECTOR, 2 * SECTOR + 3000))
    folder, data = make_partition(header, {"blob.bin": blob, "opening.bnr": names}, 2)
    blob_offset = data.index(blob)
    runs = [(start + blob_offset, end + blob_offset, seed) for start, end, seed in runs]
    data = padded(data, SECTOR_DATA)
    sectors = pieces(data, SECTOR_DATA)

    hashes, h3 = hash_blocks(data)
    ticket, tmd, chain = make_ticket(WII_TITLE_ID, 0, 0), make_tmd(WII_TITLE_ID, {0: h3}), noise(0x80)
    region = struct.pack(">I12x", 2) + b"\x80" * 16
    folder |= {"ticket.bin": ticket, "tmd.bin": tmd, "cert.bin": chain, "h3.bin": h3,
               "disc/header.bin": padded(header, 0x100), "disc/region.bin": region}
    yield from ((f"wii/DATA/{path}", contents) for path, contents in folder.items())

    fields = struct.pack(">7I", len(tmd), 0xB0, len(chain), 0x4E0 >> 2, 0x1000, 0x8000,
                         len(sectors) * SECTOR >> 2)
    front = padded(header, 0x40000) + struct.pack(">II24xII", 1, 0x10008, PARTITION >> 2, 0)
    front = (front.ljust(0x4E000, b"\0") + region).ljust(PARTITION, b"\0")
    front += padded(padded(padded(ticket + fields + tmd, 32) + chain, 0x4000) + h3, 0x20000)
    encrypted = [encrypt_sector(*sector) for sector in zip(hashes, sectors)]
    yield "wii.iso", front + b"".join(encrypted)

    # Pressed discs do have such flaws. These lie in three groups, each at another place.
    exceptions = {(1, 0): noise(20), (69, 0x280): noise(20), (70, 0x3EC): noise(20),
                  (130, 0x14): noise(20)}
    for (sector, offset), digest in exceptions.items():
        hashes[sector][offset:offset + 20] = digest
        encrypted[sector] = encrypt_sector(hashes[sector], sectors[sector])
    disc = front + b"".join(encrypted) + noise(0x9000)
    yield "flawed.iso", disc
    partition = containers.WiiPartition(PARTITION_DATA, TITLE_KEY, data, exceptions, runs)
    for name, method, chunk_size in (("purge.wia", "purge", 2 << 20), ("lzma2.wia", "lzma2", 4 << 20),
                                     ("none.rvz", "none", SECTOR), ("zstd.rvz", "zstd", 0x20000)):
        yield f"flawed-{name}", containers.wia(disc, method, name.endswith("rvz"), chunk_size,
                                               partition=partition)


def wad_fixtures():
    contents = {0: noise(0x1000), 5: noise(0x41)}
    encrypted = b"".join(aes_cbc(TITLE_KEY, struct.pack(">H14x", index), padded(content, 64))
                         for index, content in contents.items())
    banner = bytes(0x9C + 84) + "Channel".encode("utf-16-be").ljust(9 * 84, b"\0")
    sections = (noise(0xA00), make_ticket(WAD_TITLE_ID, 1, 7), make_tmd(WAD_TITLE_ID, contents),
                encrypted, banner)
    header = struct.pack(">I2s2xI4xIIII", 0x20, b"Is", *map(len, sections))
    yield "title.wad", b"".join(padded(section, 64) for section in (header, *sections))


def main():
    folder = Path(sys.argv[1])
    shutil.rmtree(folder, ignore_errors=True)
    for fixtures in (gamecube_fixtures, wii_fixtures, wad_fixtures):
        for name, contents in fixtures():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(contents)


main()
