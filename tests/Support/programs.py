"""Finds the programs of the build that a script test is run for."""

import os
from pathlib import Path

BUILD = Path(os.environ["BRASSVALE_BUILD"])
WINDOWS = any((BUILD / "bin").glob("*.exe"))
NEWER_WINE = Path(__file__).resolve().parents[2] / "tools/newer-wine"


def command(name, folder=BUILD / "bin", newer_wine=False):
    """The words that start one of our programs: directly, or through Wine, whose newer release
    draws through Direct3D."""
    if not WINDOWS:
        return [str(folder / name)]
    wine = [str(NEWER_WINE), "run"] if newer_wine else ["wine"]
    return [*wine, f"{folder / name}.exe"]


def host_path(path):
    """A path of this machine as the program under test names it."""
    return f"Z:{path}" if WINDOWS else str(path)


def guest(file_name):
    return BUILD / "guest" / file_name
