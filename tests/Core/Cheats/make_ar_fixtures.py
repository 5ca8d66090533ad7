"""Writes Action Replay codes in their encrypted text form, and DES blocks, for the decryption tests.

The script shares nothing with the decoder: OpenSSL does the DES, and the checksum, the verification
line and the text encoding are written out here from the format's description.
"""

import subprocess
import sys
from pathlib import Path

# A key of our own; the format's real one is not part of this system.
KEY = bytes.fromhex("B4A55CE017E3D65F")
ALPHABET = "0123456789ABCDEFGHJKMNPQRTUVWXYZ"

CODES = {
    "one line": [],
    "writes": [(0x0400_1234, 0x0000_00AB), (0x8200_0010, 0x0000_7FFF)],
    "long": [(0x0000_0100 + i, 0x1111_1111 * (i % 16)) for i in range(12)],
}
GAME_ID = 0x2A5
REGION = 2


def encrypt(blocks):
    plain = b"".join(w0.to_bytes(4, "little") + w1.to_bytes(4, "little") for w0, w1 in blocks)
    cipher = subprocess.run(
        ["openssl", "enc", "-des-ecb", "-nopad", "-K", KEY.hex(), "-provider", "legacy",
         "-provider", "default"],
        input=plain, capture_output=True, check=True).stdout
    return [(int.from_bytes(cipher[i:i + 4], "little"), int.from_bytes(cipher[i + 4:i + 8], "little"))
            for i in range(0, len(cipher), 8)]


def crc16_kermit(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def with_verification(pairs):
    head = (GAME_ID << 17, REGION << 28)
    words = [word for pair in [head, *pairs] for word in pair]
    crc = crc16_kermit(b"".join(word.to_bytes(4, "little") for word in words))
    nibble = (crc >> 12 ^ crc >> 8 ^ crc >> 4 ^ crc) & 0xF
    return [(head[0] | nibble << 28, head[1]), *pairs]


def to_text(w0, w1):
    values = [(w0 >> (27 - 5 * i)) & 31 for i in range(6)]
    values.append((w0 & 3) << 3 | w1 >> 29)
    values += [(w1 >> (24 - 5 * i)) & 31 for i in range(5)]
    parity = bin(w0 ^ w1).count("1") & 1
    values.append((w1 & 15) << 1 | parity)
    text = "".join(ALPHABET[v] for v in values)
    return f"{text[:4]}-{text[4:8]}-{text[8:]}"


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    lines = [f"key {KEY.hex().upper()}"]
    plain_blocks = [(0x0123_4567, 0x89AB_CDEF), (0, 0), (0xFFFF_FFFF, 0x8000_0001)]
    for plain, cipher in zip(plain_blocks, encrypt(plain_blocks)):
        lines.append(f"des {plain[0]:08X} {plain[1]:08X} {cipher[0]:08X} {cipher[1]:08X}")
    for name, pairs in CODES.items():
        lines.append(f"code {name}")
        lines += [f"text {to_text(*pair)}" for pair in encrypt(with_verification(pairs))]
        lines += [f"plain {a:08X} {v:08X}" for a, v in pairs]
    (folder / "ar_codes.txt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
