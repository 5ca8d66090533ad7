#!/usr/bin/env python3
"""Writes the arcade header ("boot.id") that makes a disc of ours a Triforce title."""

import sys
from pathlib import Path

HEADER_SIZE = 480
GAME_ID_OFFSET = 50
REGION_OFFSET = 56
MAKER_OFFSET = 96
NAME_OFFSET = 128
JAPAN = 2


def main():
    output, game_letters, name = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    header = bytearray(HEADER_SIZE)
    header[0:4] = b"BTID"
    header[GAME_ID_OFFSET:GAME_ID_OFFSET + 2] = game_letters.encode("ascii")
    header[REGION_OFFSET] = JAPAN
    header[MAKER_OFFSET] = ord("S")
    header[NAME_OFFSET:NAME_OFFSET + len(name)] = name.encode("ascii")
    output.write_bytes(bytes(header))


if __name__ == "__main__":
    main()
