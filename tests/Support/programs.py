"""Finds the programs of the build that a script test is run for."""

import os
from pathlib import Path

BUILD = Path(os.environ["BRASSVALE_BUILD"])
WINDOWS = any((BUILD / "bin").glob("*.exe"))


def command(name, folder=BUILD / "bin"):
    """The words that start one of our programs: directly, or through Wine."""
    return ["wine", f"{folder / name}.exe"] if WINDOWS else [str(folder / name)]


def host_path(path):
    """A path of this machine as the program under test names it."""
    return f"Z:{path}" if WINDOWS else str(path)


def guest(file_name):
    return BUILD / "guest" / file_name
