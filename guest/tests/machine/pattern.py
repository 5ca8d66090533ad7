"""Writes the file of the disc tests, in which every word follows from its index."""

import struct
import sys
from pathlib import Path

WORDS = 0x10000

Path(sys.argv[1]).write_bytes(
    b"".join(struct.pack(">I", index * 2654435761 % 2**32) for index in range(WORDS)))
