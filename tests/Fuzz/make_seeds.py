#!/usr/bin/env python3
"""Writes the fuzz targets' seeds: small, sound inputs of our own for each parser, from which the
fuzzer's mutations start. Run it again after changing a seed's recipe; the outputs are kept in the
tree, beside the inputs that once found a fault."""

import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent / "Support"), str(HERE.parents[1] / "tools")]
import disc_containers  # noqa: E402
import discpack  # noqa: E402

PROGRAM = """
    .globl _start
_start:
    lis 3, message@ha
    addi 3, 3, message@l
    b _start
    .data
message:
    .asciz "seed"
    .bss
    .space 64
"""


def wiimote_reports(choice, reports):
    return bytes([choice]) + b"".join(bytes([len(report)]) + report for report in reports)


def guest_elf():
    with tempfile.TemporaryDirectory() as folder:
        source, elf = Path(folder) / "seed.s", Path(folder) / "seed.elf"
        source.write_text(PROGRAM)
        subprocess.run(["powerpc-linux-gnu-gcc", "-nostdlib", "-static", "-no-pie",
                        "-Wl,-Ttext=0x80003100,--build-id=none,-z,noexecstack", str(source),
                        "-o", str(elf)], check=True)
        subprocess.run(["powerpc-linux-gnu-strip", "--strip-debug", str(elf)], check=True)
        return elf.read_bytes()


def apploader():
    code = struct.pack(">4I", 0x4E800020, 0, 0, 0)
    return struct.pack(">16sIII4x", b"2026/12/26", 0x81200000, len(code), 0) + code


def small_disc(dol, files):
    return discpack.make_disc("GQZE4K", "Fuzz seed", apploader(), dol, files)


def card_image():
    """A card of 4 megabits with one save of two blocks, as the memory card tests build it."""
    block = 0x2000
    image = bytearray(b"\xFF" * 64 * block)

    def put(offset, value):
        struct.pack_into(">H", image, offset, value & 0xFFFF)

    def seal(begin, size, checksums):
        total = sum(struct.unpack_from(">%dH" % (size // 2), image, begin)) & 0xFFFF
        put(checksums, total)
        put(checksums + 2, -total - size // 2)

    put(0x22, 4)
    seal(0, 0x1FC, 0x1FC)
    entry = save_entry("GSAV01", b"journal", 2)
    for directory in (block, 2 * block):
        image[directory:directory + 64] = entry
        put(directory + 0x1FFA, 0)
        seal(directory, 0x1FFC, directory + 0x1FFC)
    for table in (3 * block, 4 * block):
        image[table:table + block] = bytes(block)
        put(table + 6, 57)
        put(table + 8, 7)
        put(table + 10, 7)
        put(table + 14, 0xFFFF)
        seal(table + 4, 0x1FFC, table)
    image[5 * block:6 * block] = save_data(1, 9)
    image[7 * block:8 * block] = save_data(1, 10)
    return bytes(image)


def save_entry(game_id, name, blocks, first_block=5):
    entry = bytearray(b"\xFF" * 64)
    entry[0:6] = game_id.encode()
    entry[8:40] = name.ljust(32, b"\0")
    struct.pack_into(">HH", entry, 0x36, first_block, blocks)
    return bytes(entry)


def save_data(blocks, seed):
    return bytes((offset % 251 + seed) & 0xFF for offset in range(blocks * 0x2000))


def fifo_log():
    header_size, frame_size = 128, 64
    body = bytearray(header_size + frame_size)
    struct.pack_into("<3I", body, 0, 0x5C3A7E19, 6, 6)
    struct.pack_into("<2I", body, 0x58, 0x1800000, 0x4000000)
    body[0x60:0x66] = b"GQZE4K"

    def add(field, data, count):
        struct.pack_into("<QI", body, field, len(body), count)
        body.extend(data)

    struct.pack_into("<QI", body, 0x3C, header_size, 1)
    add(0x0C, struct.pack("<256I", *[0x4A000000 | i for i in range(256)]), 256)
    add(0x18, bytes(256 * 4), 256)
    add(0x24, bytes(12 * 4), 12)
    add(0x30, bytes(88 * 4), 88)
    frame = header_size
    add(frame, bytes([0x61, 0x4A, 0x00, 0x00, 0x01]) * 4, 20)
    struct.pack_into("<2I", body, frame + 12, 0x00200000, 0x0020FFE0)
    update_table = len(body)
    struct.pack_into("<QI", body, frame + 0x14, update_table, 1)
    body.extend(bytes(24))
    struct.pack_into("<2I", body, update_table, 5, 0x00100000)
    add(update_table + 8, b"\x12\x34\x56\x78" * 8, 32)
    return bytes(body)


def state_file(stream):
    header = struct.pack("<8sII", b"BVSTATE\x1A", 1, 0)
    packed = lz4_block(stream)
    rest = struct.pack("<II40s", len(stream), len(packed), b"GQZE4K") + packed
    return header + struct.pack("<I", zlib.crc32(rest)) + rest


def lz4_block(data):
    """One LZ4 block of literals only, which every decoder takes."""
    token, length = min(len(data), 15) << 4, len(data)
    extra = b""
    if length >= 15:
        rest = length - 15
        extra = b"\xFF" * (rest // 255) + bytes([rest % 255])
    return bytes([token]) + extra + data


def mesh_chunk(stride, count, name):
    chunk = struct.pack("<II", stride, count) + bytes(range(stride * count))
    chunk += struct.pack("<I3H", 3, 0, 1, 2)
    chunk += struct.pack("<i", stride) + bytes(240)
    chunk += struct.pack("<II22f", 5, 6, *range(22))
    return chunk + struct.pack("<Q", len(name)) + name


def usb_request(window_offset, target, vectored, code, vectors, payload=b""):
    """One record of the USB requests target: vectors are (slot, size), slot None for address 0."""
    header = bytes([window_offset, target, vectored, code, 0, 0])
    fields = b""
    for slot, size in (vectors + [(None, 0)] * 6)[:6]:
        place = 0 if slot is None else 0x80 | slot
        fields += bytes([place]) + struct.pack("<H", size)
    return header + fields + payload.ljust(64, b"\0")


def usb_ioctlv(window_offset, target, code, ins, ios, payload=b""):
    record = bytearray(usb_request(window_offset, target, 1, code, ins + ios, payload))
    record[4], record[5] = len(ins), len(ios)
    return bytes(record)


def expansion_operation(kind, size, word, frame=b""):
    """One operation of the expansion devices' target: its kind and size, a word, and a frame."""
    return bytes([kind | (size - 1) << 4]) + struct.pack(">I", word if not frame else len(frame)) \
        + frame


def arp_request():
    guest = bytes([0x00, 0x09, 0xBF, 0x01, 0x02, 0x03])
    return (b"\xff" * 6 + guest + b"\x08\x06" + struct.pack(">HHBBH", 1, 0x0800, 6, 4, 1) + guest
            + bytes([127, 0, 0, 2]) + b"\x00" * 6 + bytes([10, 1, 2, 3]))


# A Wii Remote's address in HCI field order, and the handle of its link.
REMOTE = bytes((0x11, 0x02, 0x19, 0x79, 0x00, 0x00))
REMOTE_HANDLE = 0x0100


def hci_command(opcode, parameters=b""):
    packet = struct.pack("<HB", opcode, len(parameters)) + parameters
    return bytes((0, len(packet))) + packet


def acl_frame(channel, payload):
    """An ACL frame to the first remote, with its L2CAP header."""
    l2cap = struct.pack("<HH", len(payload), channel) + payload
    frame = struct.pack("<HH", REMOTE_HANDLE | 0x2000, len(l2cap)) + l2cap
    return bytes((1, len(frame))) + frame


def l2cap_signal(code, identifier, data):
    return acl_frame(1, struct.pack("<BBH", code, identifier, len(data)) + data)


def open_channel(psm, source, local, identifier):
    """A connection request, and a configuration request with an MTU option for the remote's end."""
    return (l2cap_signal(2, identifier, struct.pack("<HH", psm, source))
            + l2cap_signal(4, identifier + 1, struct.pack("<HHBBH", local, 0, 1, 2, 185)))


def ios_record(block, data=b""):
    """A request block of 64 bytes, with what it points at behind it."""
    record = block.ljust(64, b"\x00") + data
    return struct.pack("<H", len(record)) + record


IOS_REQUEST = 0x00800000
IOS_DATA = IOS_REQUEST + 0x40


def ios_open(path):
    return ios_record(struct.pack(">III II", 1, 0, 0, IOS_DATA, 0), path + b"\x00")


def ios_ioctl(fd, code, data=b"", out_size=0x20):
    """The in buffer is the data, if any, and the out buffer follows it."""
    block = struct.pack(">IIIIIIII", 6, 0, fd, code, IOS_DATA if data else 0, len(data),
                        IOS_DATA + 0x100, out_size)
    return ios_record(block, data.ljust(0x100, b"\x00") + bytes(out_size))


def ios_ioctlv(fd, code, vectors, data):
    """Vectors are (offset into the data, size); the first `ins` are in, the last one in-out."""
    table = b"".join(struct.pack(">II", IOS_DATA + 0x100 + offset, size) for offset, size in vectors)
    block = struct.pack(">IIIIIII", 7, 0, fd, code, len(vectors) - 1, 1, IOS_DATA)
    return ios_record(block, table.ljust(0x100, b"\x00") + data)


def ios_script(*answers):
    """What the host's sockets answer from here on: status bytes (0 done, 2 would block, 3 failed),
    counts and data, in the order that the calls read them."""
    script = b"".join(bytes(answer) if isinstance(answer, (list, tuple)) else answer
                      for answer in answers)
    return struct.pack("<H", 0x8000 | len(script)) + script


def socket_seeds():
    """The socket service (fd 0) and the SSL service (fd 1) over host sockets that follow a
    script: connections and transfers that must wait, partial sends, a failed receive, a closed
    socket under a waiting request, and a handshake that meets an alert."""
    top, ssl = 0, 1
    stream, datagram = struct.pack(">I", 1), struct.pack(">I", 2)
    on = lambda socket, data=b"": struct.pack(">I", socket) + data
    peer = bytes((203, 0, 113, 7)) + struct.pack(">H", 80)
    request = b"GET / HTTP/1.1\r\nHost: wc24.invalid\r\n\r\n"
    sockets = (ios_open(b"/dev/net/ip/top")
               + ios_script([0]) + ios_ioctl(top, 1, stream)
               + ios_script([0, 203, 0, 113, 7]) + ios_ioctl(top, 6, b"wc24.invalid\0", 4)
               + ios_script([3]) + ios_ioctl(top, 6, b"unknown.invalid", 4)
               + ios_script([2, 2, 0]) + ios_ioctl(top, 3, on(0, peer))
               + ios_script([2, 0, 10, 0, 0]) + ios_ioctl(top, 4, on(0, request))
               + ios_script([2, 0, 5], b"HTTP/") + ios_ioctl(top, 5, on(0), 0x20)
               + ios_script([3]) + ios_ioctl(top, 5, on(0), 0x20)
               + ios_script([0]) + ios_ioctl(top, 1, datagram)
               + ios_script() + ios_ioctl(top, 3, on(1, peer)) + ios_ioctl(top, 4, on(1, b"ping"))
               + ios_script([2] * 64) + ios_ioctl(top, 5, on(1), 0x20) + ios_ioctl(top, 2, on(1))
               + ios_ioctl(top, 2, on(0)) + ios_ioctl(top, 2, on(0)) + ios_ioctl(top, 6, b"\0", 4)
               + ios_ioctl(top, 9, on(0))
               + ios_script([7]) + ios_ioctl(top, 1, stream))
    write("ios_request", "sockets", sockets)
    alert = bytes((0x15, 3, 3, 0, 2, 2, 40))
    handshake = (ios_ioctl(ssl, 1, b"ssl.wc24.invalid") + ios_ioctl(ssl, 3, on(0, on(0)))
                 + ios_script([0, 0, 0, 0], [2, 0, 5], alert[:5], [0, 2], alert[5:])
                 + ios_ioctl(ssl, 4, on(0)))
    write("ios_request", "ssl-over-a-socket",
          ios_open(b"/dev/net/ip/top") + ios_open(b"/dev/net/ssl")
          + ios_script() + ios_ioctl(top, 1, stream) + ios_ioctl(top, 3, on(0, peer))
          + handshake + ios_ioctl(ssl, 5, on(0, b"hello")) + ios_ioctl(ssl, 6, on(0), 0x20)
          + ios_ioctl(ssl, 7, on(0))
          + ios_ioctl(ssl, 1, b"ssl.wc24.invalid") + ios_ioctl(ssl, 3, on(0, on(0)))
          + ios_script([0, 0] + [2] * 64) + ios_ioctl(ssl, 4, on(0)) + ios_ioctl(top, 2, on(0))
          + ios_ioctl(ssl, 6, on(0), 0x20) + ios_ioctl(ssl, 3, on(0, on(5))))


def fat12_volume(files, header=None):
    """A FAT12 volume of 128 sectors, one a cluster: the tables at sector 1, a root folder of 128
    entries, a folder "mb" and files in both. With a VFF header in place of the boot sector, its
    layout is the one that the header describes."""
    sectors, fat_sectors = 128, 1
    root, data = 1 + 2 * fat_sectors, 1 + 2 * fat_sectors + 8
    volume = bytearray(512 * sectors)
    if header is None:
        struct.pack_into("<3s8sHBHBHHBHHHII", volume, 0, b"\xeb\x3c\x90", b"MSWIN4.1", 512, 1, 1, 2,
                         128, sectors, 0xF8, fat_sectors, 1, 1, 0, 0)
        volume[510:512] = b"\x55\xaa"
    fat = [0xFF8, 0xFFF]
    entries = {None: bytearray(), "mb": bytearray()}

    def allocate(size):
        count = max(1, (size + 511) // 512)
        first = len(fat)
        fat.extend(range(first + 1, first + count))
        fat.append(0xFFF)
        return first

    mb = allocate(512)
    entries[None] += struct.pack("<11sB14xHI", b"MB         ", 0x10, mb, 0)
    entries["mb"] += struct.pack("<11sB14xHI", b".          ", 0x10, mb, 0)
    entries["mb"] += struct.pack("<11sB14xHI", b"..         ", 0x10, 0, 0)
    for (folder, short_name), content in files.items():
        cluster = allocate(len(content))
        entries[folder] += struct.pack("<11sB14xHI", short_name, 0x20, cluster, len(content))
        volume[512 * (data + cluster - 2):][:len(content)] = content
    table = bytearray(512 * fat_sectors)
    for index, value in enumerate(fat):
        offset = index * 3 // 2
        pair = table[offset] | table[offset + 1] << 8
        pair = (pair & 0x000F) | value << 4 if index & 1 else (pair & 0xF000) | value
        table[offset:offset + 2] = struct.pack("<H", pair & 0xFFFF)
    for copy in range(2):
        volume[512 * (1 + copy * fat_sectors):][:len(table)] = table
    volume[512 * root:][:len(entries[None])] = entries[None]
    volume[512 * (data + mb - 2):][:len(entries["mb"])] = entries["mb"]
    if header is not None:
        return header + bytes(volume[512:])
    return bytes(volume)


def vff_header(volume_size):
    return b"VFF " + b"\xfe\xff" + bytes(2) + struct.pack(">IH", volume_size, 0x20) + bytes(18)


def wc24_config():
    config = bytearray(1024)
    config[0:8] = b"WcCf" + struct.pack(">I", 8)
    config[0x18:0x18 + 13] = b"@wc24.invalid"
    for offset, url in ((0x9C, b"https://account.wc24.invalid/cgi-bin/account.cgi"),
                        (0x29C, b"https://mail.wc24.invalid/cgi-bin/send.cgi")):
        config[offset:offset + len(url)] = url
    struct.pack_into(">I", config, 0x3FC, sum(struct.unpack(">255I", config[:0x3FC])) & 0xFFFFFFFF)
    return bytes(config)


def wc24_send_list():
    send = bytearray(16384)
    struct.pack_into(">IIIIIIII", send, 0, 0x57635466, 4, 2, 0, 300, 0, 44, 128 * 3)
    for index, entry_id in enumerate((42, 43)):
        struct.pack_into(">III", send, 128 + 128 * index, entry_id, 0, 150)
    return bytes(send)


def wc24_download_list():
    download = bytearray(63488)
    struct.pack_into(">II", download, 0, 0x5763446C, 1)
    struct.pack_into(">I", download, 0x80 + 4, 1000)
    entry = 0x800
    struct.pack_into(">IIIIHH", download, entry, 0, 1 << 3, 2, 0x00010001, 0, 5)
    download[entry + 0x25] = 1
    struct.pack_into(">HI", download, entry + 0x26, 0, 0x83)
    url = b"https://news.wc24.invalid/feed"
    download[entry + 0xB4:entry + 0xB4 + len(url)] = url
    download[entry + 0x1A0:entry + 0x1A8] = b"news.bin"
    return bytes(download)


def arc_archive():
    """The root, a folder "a" with a file "x", and a file "y"."""
    names = b"\0a\0x\0y\0"
    nodes = (struct.pack(">III", 1 << 24, 0, 4) + struct.pack(">III", 1 << 24 | 1, 0, 3)
             + struct.pack(">III", 3, 0x80, 5) + struct.pack(">III", 5, 0xA0, 6))
    archive = struct.pack(">I28x", 0x55AA382D) + nodes + names
    return archive.ljust(0x80, b"\0") + b"first".ljust(0x20, b"\0") + b"second"


def realtek_epatch():
    """A ROM version of 1 and the version answer of an 8761bu, then an EPATCH file with two
    patches, of which that ROM version picks the second, and an extension section naming project
    14."""
    patches = [bytes([0x11]) * 40, bytes(i * 7 & 0xFF for i in range(300))]
    header = b"Realtech" + struct.pack("<IH", 0x11223344, len(patches))
    tables_end = len(header) + 8 * len(patches)
    offsets = [tables_end, tables_end + len(patches[0])]
    epatch = (header + struct.pack("<HH", 1, 2)
              + b"".join(struct.pack("<H", len(p)) for p in patches)
              + b"".join(struct.pack("<I", o) for o in offsets) + b"".join(patches)
              + bytes([0xAA, 0xBB, 0x02, 0x05, 14, 0x01, 0x00, 0x51, 0x04, 0xFD, 0x77]))
    return bytes([1, 0x00, 0x0A, 0x0B, 0x00, 0x0A, 0x5D, 0x00, 0x61, 0x87]) + epatch


def shader_container(chunks):
    """A shader container of the given (tag, bytes) chunks, with a checksum of zeros: the target
    makes it right itself."""
    header_size = 32 + 4 * len(chunks)
    offsets, body = [], b""
    for tag, data in chunks:
        offsets.append(header_size + len(body))
        body += tag + struct.pack("<I", len(data)) + data
    return (b"DXBC" + bytes(16) + struct.pack("<III", 1, header_size + len(body), len(chunks))
            + b"".join(struct.pack("<I", offset) for offset in offsets) + body)


def vertex_program(instructions):
    """The tokens of a vertex program of shader model 5 made of the given instructions."""
    tokens = [0x10050, 2 + sum(len(instruction) for instruction in instructions)]
    tokens += [token for instruction in instructions for token in instruction]
    return struct.pack(f"<{len(tokens)}I", *tokens)


def shader_programs():
    """Partial moves of a temporary, of an input, negated, with an indexed destination and with an
    extended opcode, beside a whole move, a move of an immediate, an add, a block of custom data
    and a ret."""
    mov = lambda length: 54 | length << 24
    written = lambda kind, mask: 2 | mask << 4 | kind << 12 | 1 << 20
    read_xyzw = lambda kind: 2 | 1 << 2 | 0xE4 << 4 | kind << 12 | 1 << 20
    temp, input_, indexable = 0, 1, 3
    moves = [
        [mov(5), written(temp, 0xE), 1, read_xyzw(temp), 8],
        [mov(5), written(temp, 0x1), 1, read_xyzw(input_), 0],
        [mov(6), written(temp, 0x9), 2, read_xyzw(temp) | 1 << 31, 0x41, 3],
        [mov(8), (written(indexable, 0xA) & ~(1 << 20)) | 2 << 20 | 3 << 25, 0, 1,
         2 | 2 << 2 | 1 << 20, 0, read_xyzw(temp), 1],
        [mov(6) | 1 << 31, 1, written(temp, 0x3), 4, read_xyzw(temp), 5],
    ]
    others = [
        [mov(5), written(temp, 0xF), 1, read_xyzw(temp), 8],
        [mov(8), written(temp, 0x6), 1, 2 | 4 << 12, 1, 2, 3, 4],
        [0 | 7 << 24, written(temp, 0xE), 1, read_xyzw(temp), 8, read_xyzw(temp), 9],
        [53 | 3 << 11, 4, 0x3F800000, 0x40000000],
        [62 | 1 << 24],
    ]
    signature = struct.pack("<II", 0, 8)
    return {
        "moves": shader_container([(b"SHEX", vertex_program(others + moves))]),
        "after-a-signature": shader_container([(b"ISGN", signature),
                                               (b"SHDR", vertex_program(moves[:1]))]),
        "nothing-to-spell-out": shader_container([(b"SHEX", vertex_program(others))]),
    }


def write(folder, name, data):
    path = HERE / folder / "corpus" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def main():
    elf = guest_elf()
    dol = discpack.make_dol(elf)
    files = {"opening.bnr": b"BNR1" + bytes(60), "data/level1.bin": bytes(range(256)) * 4,
             "data/sub/a.txt": b"first\n", "data/sub/b.txt": b"second\n"}
    disc = small_disc(dol, files)

    write("executable", "program.elf", elf)
    write("executable", "program.dol", dol)
    write("file_system", "disc.gcm", disc)
    write("disc_image", "disc.iso", disc)
    write("disc_image", "disc.ciso", disc_containers.ciso(disc))
    write("disc_image", "disc.tgc", disc_containers.tgc(disc))
    write("disc_image", "disc.gcz", disc_containers.gcz(disc, block_size=0x4000))
    write("disc_image", "disc.wbfs", disc_containers.wbfs(disc, shift=15))
    for method in disc_containers.METHODS:
        write("disc_image", f"disc-{method}.wia", disc_containers.wia(disc, method, rvz=False,
                                                                       chunk_size=0x200000))
    for method in ("none", "zstd", "lzma2"):
        write("disc_image", f"disc-{method}.rvz", disc_containers.wia(disc, method, rvz=True,
                                                                       chunk_size=0x20000))
    write("memory_card", "card.raw", card_image())
    write("gci_folder", "save.gci", save_entry("GQZE4K", b"runs", 1) + save_data(1, 3))
    write("gci_folder", "other-game.gci", save_entry("GSAV01", b"journal", 2) + save_data(2, 5))
    write("ini_file", "settings.ini",
          b"[Core]\nCPUCore = 5\n# a comment\nSlotA = 8\n\n[Display]\nFullscreen = True\n")
    write("ini_file", "GCPadNew.ini",
          b"[GCPad1]\nDevice = SDL/0/Pad\nButtons/A = `Button S`\nButtons/B = `Button E`\n"
          b"Main Stick/Up = `Left Y+`\nTriggers/L = `Trigger L` | `Shoulder L`\n"
          b"[GCPad2]\nDevice = DInput/0/Keyboard Mouse\nButtons/A = X\n")
    write("ini_file", "config.ini", b"# Brassvale Recomp\n[Video]\nbackend = Vulkan\n"
          b"resolution = 1280x720\nmsaa = 2\nfullscreen = no\n[Input]\ncontroller1 = SDL/0/Pad\n")
    write("ini_file", "codes.ini", b"[ActionReplay]\n$Infinite lives\n04001234 00000063\n*on\n")
    write("fifo_log", "frame.gxl", fifo_log())
    textures = HERE.parent / "VideoCommon" / "GraphicsMods" / "textures"
    for name in ("bgra.dds", "bgr24.dds", "pitched.dds", "dxt1.dds", "cube.dds"):
        write("dds_texture", name, (textures / name).read_bytes())
    write("png_texture", "tex.png", (textures / "tex.png").read_bytes())
    write("mesh_file", "two-chunks.bin",
          struct.pack("<Q", 2) + mesh_chunk(12, 3, b"body") + mesh_chunk(8, 1, b""))
    write("wiimote_reports", "camera_and_reads.bin", wiimote_reports(0x81, [
        bytes([0x13, 0x06]), bytes([0x12, 0x00, 0x33]),
        bytes([0x16, 0x04, 0xB0, 0x00, 0x30, 0x01, 0x08]) + bytes(15),
        bytes([0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40]), bytes([0x15, 0x00])]))
    write("wiimote_reports", "motion_plus_and_speaker.bin", wiimote_reports(0x81, [
        bytes([0x16, 0x04, 0xA6, 0x00, 0xFE, 0x01, 0x05]) + bytes(15), bytes([0x12, 0x00, 0x35]),
        bytes([0x16, 0x04, 0xA2, 0x00, 0x02, 0x04, 0x00, 0x40, 0x1F, 0x40]) + bytes(12),
        bytes([0x18, 0xA0]) + bytes(range(20)), bytes([0x17, 0x04, 0xA4, 0x00, 0xFA, 0x00, 0x06])]))
    write("save_state_file", "state.sav", state_file(bytes(range(256)) * 8))
    # The microphone identifying itself; the adapter's software reset, a frame from the network and
    # an ARP request from the guest; the modem's dial.
    write("expansion_devices", "microphone-id",
          b"\x00" + expansion_operation(8, 1, 0) + expansion_operation(1, 1, 0)
          + expansion_operation(2, 4, 0))
    write("expansion_devices", "adapter-frames",
          b"\x02" + expansion_operation(8, 1, 0) + expansion_operation(1, 4, 0xC000_0000)
          + expansion_operation(1, 1, 0x01)
          + expansion_operation(6, 1, 0, b"\xff" * 6 + bytes(54))
          + expansion_operation(7, 1, 0, arp_request()))
    # The same on the adapter that links instances on this host.
    write("expansion_devices", "adapter-frames-linked",
          b"\x07" + expansion_operation(8, 1, 0) + expansion_operation(1, 4, 0xC000_0000)
          + expansion_operation(1, 1, 0x01)
          + expansion_operation(6, 1, 0, b"\xff" * 6 + bytes(54))
          + expansion_operation(7, 1, 0, arp_request()))
    write("expansion_devices", "modem-dial",
          b"\x05" + expansion_operation(1, 4, 0x6300_0500) + expansion_operation(1, 4, 0x4154_440D))
    # Changes to an idle machine's stream: none, and a few bytes near its start.
    write("save_state", "unchanged", b"")
    write("save_state", "early-bytes", struct.pack("<IB", 0x40, 4) + b"\x00\x00\x10\x00")
    # The older stack (first byte 1) and the newer one (0).
    write("usb_requests", "hid-v4-device-change",
          b"\1" + usb_request(0, 3, 0, 0, [(None, 0), (1, 0x600)]))
    write("usb_requests", "oh0-device-list",
          b"\1" + usb_ioctlv(0, 0, 12, [(0, 1), (0, 1)], [(2, 1), (3, 32)], b"\4"))
    write("usb_requests", "ven-change-then-control",
          b"\0" + usb_request(0, 4, 0, 1, [(None, 0), (2, 0x180)])
          + usb_ioctlv(0, 4, 18, [(0, 32)], [(1, 8)], bytes([0xE7, 31, 0, 33]) + bytes(4)
                       + bytes([0x80, 6, 1, 0])))
    write("hci_packets", "controller-setup",
          hci_command(0x0C03) + hci_command(0x1005) + hci_command(0x1009) + hci_command(0x1001)
          + hci_command(0x1003) + hci_command(0x0C1A, b"\x02")
          + hci_command(0x0C0D, bytes(6) + b"\x01") + hci_command(0xFC4C, b"\x00"))
    handle = struct.pack("<H", REMOTE_HANDLE)
    write("hci_packets", "inquiry-and-link",
          hci_command(0x0401, bytes((0x33, 0x8B, 0x9E, 5, 0)))
          + hci_command(0x0405, REMOTE + bytes((0x18, 0xCC, 1, 0, 0, 0, 1)))
          + hci_command(0x0409, REMOTE + b"\x01") + hci_command(0x0411, handle)
          + hci_command(0x040B, REMOTE + bytes(range(16)))
          + hci_command(0x0419, REMOTE + bytes(4)) + hci_command(0x041B, handle)
          + hci_command(0x041D, handle) + hci_command(0x041F, handle)
          + hci_command(0x0803, handle + bytes(8)) + hci_command(0x080D, handle + b"\x0F\x00")
          + hci_command(0x0406, handle + b"\x13"))
    sdp_search = bytes((2, 0, 1, 0, 8, 0x35, 3, 0x19, 0x11, 0x24, 0, 16, 0))
    sdp_attributes = bytes((4, 0, 2, 0, 14)) + struct.pack(">IH", 0x10000, 0x100) + bytes(
        (0x35, 5, 0x0A, 0, 0, 0xFF, 0xFF, 0))
    write("hci_packets", "sdp", open_channel(1, 0x0040, 0x0040, 1)
          + acl_frame(0x0040, sdp_search) + acl_frame(0x0040, sdp_attributes))
    write("hci_packets", "hid-channels",
          open_channel(0x11, 0x0041, 0x0040, 1) + open_channel(0x13, 0x0042, 0x0041, 3)
          + acl_frame(0x0040, b"\x52\x11\x10") + acl_frame(0x0041, b"\xA2\x12\x00\x33")
          + l2cap_signal(6, 5, struct.pack("<HH", 0x0040, 0x0041)))
    bluetooth = b"/dev/usb/oh1/57e/305"
    event_buffer = [(0, 1), (4, 2), (0x20, 0x100)]
    write("ios_request", "bluetooth",
          ios_open(bluetooth)
          + ios_ioctlv(0, 2, event_buffer, b"\x81".ljust(4, b"\x00") + b"\x01\x00")
          + ios_ioctlv(0, 0, [(0, 1), (1, 1), (2, 2), (4, 2), (6, 2), (8, 1), (0x20, 3)],
                       bytes((0x20, 0, 0, 0, 0, 0, 3, 0, 0)).ljust(0x20, b"\x00")
                       + bytes((3, 0x0C, 0)))
          + ios_record(struct.pack(">III", 2, 0, 0)))
    files = {(None, b"README  TXT"): b"a file in the root", ("mb", b"S0000042MSG"): bytes(range(200))}
    write("fat_image", "sd-card", b"\0" + fat12_volume(files))
    write("fat_image", "mail-box", b"\1" + fat12_volume(files, vff_header(128 * 512)))
    write("wc24_files", "config", b"\0" + wc24_config())
    write("wc24_files", "receive-list", b"\1" + b"WcFl" + bytes(32860))
    write("wc24_files", "send-list", b"\2" + wc24_send_list())
    write("wc24_files", "download-list", b"\3" + wc24_download_list())
    write("wfs_archive", "two-files", arc_archive())
    write("realtek_firmware", "8761bu", realtek_epatch())
    for name, container in shader_programs().items():
        write("shader_bytecode", name, container)
    path_at = lambda offset, path: bytes(offset) + struct.pack(">H", len(path)) + path
    write("ios_request", "wfs-server",
          ios_open(b"/dev/usb/wfssrv")
          + ios_ioctl(0, 0x0C, path_at(32, b"/vol/msc01"))
          + ios_ioctl(0, 0x19, path_at(32, b"/vol/msc01/file"))
          + ios_ioctl(0, 0x22, struct.pack(">IIIH", IOS_DATA + 0x10, 0, 16, 0) + bytes(16))
          + ios_ioctl(0, 0x48, struct.pack(">IIIH", IOS_DATA + 0x10, 2, 8, 0))
          + ios_ioctl(0, 0x1B, bytes(2)) + ios_ioctl(0, 0x2D, b"") + ios_ioctl(0, 0x03, b""))
    write("ios_request", "wfs-installer",
          ios_open(b"/dev/wfsi") + ios_ioctl(0, 0x82, b"msc01\0")
          + ios_ioctl(0, 0x18, struct.pack(">Q20xH", 0x0001000052545350, 0x3850))
          + ios_ioctl(0, 0x02, struct.pack(">II24xII", IOS_DATA + 0x40, 0x40, 0, 0) + bytes(0x40))
          + ios_ioctl(0, 0x89, b"") + ios_ioctl(0, 0x90, bytes(30) + b"\0\1")
          + ios_ioctl(0, 0x8A, bytes(0x20)) + ios_ioctl(0, 0x2F, bytes(4)))
    write("ios_request", "network-configuration",
          ios_open(b"/dev/net/ncd/manage")
          + ios_record(struct.pack(">IIIIIIII", 6, 0, 0, 3, 0, 0, IOS_DATA, 7004))
          + ios_record(struct.pack(">IIIIIIII", 6, 0, 0, 2, IOS_DATA, 7004, 0, 0))
          + ios_ioctl(0, 5, b"", 6))
    write("ios_request", "wiiconnect24",
          ios_open(b"/dev/net/kd/request") + ios_ioctl(0, 2, b"", 16)
          + ios_ioctl(0, 3, struct.pack(">I", 3), 16) + ios_ioctl(0, 4, struct.pack(">I", 3))
          + ios_ioctl(0, 1, struct.pack(">HBB", 0, 1, 2)))
    host = b"ssl.wc24.invalid"
    write("ios_request", "ssl",
          ios_open(b"/dev/net/ssl") + ios_ioctl(0, 1, host)
          + ios_ioctl(0, 2, struct.pack(">I", 0) + bytes.fromhex("3003020100"))
          + ios_ioctl(0, 3, struct.pack(">II", 0, 0)) + ios_ioctl(0, 4, struct.pack(">I", 0))
          + ios_ioctl(0, 7, struct.pack(">I", 0)))
    socket_seeds()
    write("ios_request", "event-hook",
          ios_open(b"/dev/stm/eventhook")
          + ios_ioctl(0, 0x1000, bytes(4), 4)
          + ios_open(b"/dev/unknown") + ios_record(struct.pack(">III", 5, 0, 7)))


if __name__ == "__main__":
    main()
