"""Makes a 256 MiB disc of the demo's identity, its data in files of a game's sizes."""

import random
import sys
from pathlib import Path

import discpack

folder = Path(sys.argv[1])
guest = folder.parents[1] / "guest"
generator = random.Random(1)
sizes = [96 << 20, 64 << 20, 48 << 20, 32 << 20] + [256 << 10] * 64
files = {f"data/{index:02}.bin": generator.randbytes(size) for index, size in enumerate(sizes)}

apploader = discpack.make_apploader((guest / "apploader.elf").read_bytes())
disc = discpack.make_disc("GQZE4K", "Brassvale Demo", apploader, (guest / "demo.dol").read_bytes(), files)
folder.mkdir(parents=True, exist_ok=True)
(folder / "disc.iso").write_bytes(disc)
