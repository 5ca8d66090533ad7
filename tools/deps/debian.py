"""Fetches Debian source packages without touching the machine's own apt set-up."""

import shutil
import subprocess
import threading
from pathlib import Path

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
SUITES = ("bookworm", "trixie", "forky")


def configured_mirror():
    """The Debian archive that this machine's apt already uses."""
    listing = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(REPO_URI)", "Origin: Debian", "Label: Debian"],
        check=True, capture_output=True, text=True).stdout.split()
    if not listing:
        raise SystemExit("apt knows no Debian mirror; run 'apt-get update' first")
    return listing[0]


class SourceArchive:
    """A private apt with its own sources list and lists folder, checked by Debian's keyring."""

    def __init__(self, folder: Path):
        self._folder = folder
        self._updated = False
        self._lock = threading.Lock()

    def _apt(self, arguments, cwd, log):
        options = {
            "Dir::Etc::SourceList": self._folder / "sources.list",
            "Dir::Etc::SourceParts": "/dev/null",
            "Dir::State::Lists": self._folder / "lists",
            "Dir::Cache": self._folder / "cache",
            "Acquire::Retries": 3,
            "APT::Sandbox::User": "root",
        }
        command = ["apt-get", *(f"-o{key}={value}" for key, value in options.items()), *arguments]
        subprocess.run(command, cwd=cwd, check=True, stdout=log, stderr=subprocess.STDOUT)

    def _update(self, log):
        (self._folder / "lists/partial").mkdir(parents=True, exist_ok=True)
        (self._folder / "cache").mkdir(exist_ok=True)
        mirror = configured_mirror()
        (self._folder / "sources.list").write_text(
            "".join(f"deb-src [signed-by={KEYRING}] {mirror} {suite} main\n" for suite in SUITES))
        self._apt(["update"], self._folder, log)
        self._updated = True

    def unpack(self, package: str, destination: Path, log):
        """Unpacks 'name/suite', with Debian's patches applied, as the folder `destination`."""
        with self._lock:
            if not self._updated:
                self._update(log)
        download = destination.with_name(destination.name + ".download")
        download.mkdir(parents=True)
        self._apt(["source", "--only-source", package], download, log)
        next(entry for entry in download.iterdir() if entry.is_dir()).rename(destination)
        shutil.rmtree(download)
