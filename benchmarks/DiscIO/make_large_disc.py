"""Makes 256 MiB that compress about as a game's data does: plain, as RVZ, and as a zstd file."""

import random
import subprocess
import sys
from pathlib import Path

import disc_containers

generator = random.Random(1)
words = [generator.randbytes(generator.randrange(4, 24)) for _ in range(16000)]
# Further apart than zstd looks back, so the repeats do not show.
disc = b"".join(generator.choices(words, k=1300000))[:16 << 20] * 16

folder = Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
(folder / "disc.iso").write_bytes(disc)
subprocess.run(["zstd", "-qf", folder / "disc.iso"], check=True)
(folder / "disc.rvz").write_bytes(disc_containers.wia(disc, "zstd", True, 128 << 10))
