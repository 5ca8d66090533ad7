"""A scratch installation of the launcher and the runner, as a player would have it."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import programs

MODULE = "gGQZE4K_recomp" + (".dll" if programs.WINDOWS else ".so")
DEMO = programs.guest("demo.iso")


def wait_for(condition, what, seconds=120):
    deadline = time.monotonic() + seconds
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"waited in vain for {what}")
        time.sleep(0.05)
    return result


def tree(folder):
    """Every file below a folder, with its contents."""
    return {path.relative_to(folder).as_posix(): path.read_bytes()
            for path in folder.rglob("*") if path.is_file()}


class InstallationTest(unittest.TestCase):
    """Every path has characters beyond ASCII and a space in it."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="Spël 遊 ")
        self.addCleanup(scratch.cleanup)
        self.home = Path(scratch.name)
        self.app = self.home / "app"
        self.user = self.home / "data/BrassvaleRecomp"
        self.game = self.app / "Game"

        built = programs.BUILD / "bin"
        shutil.copytree(built / "Sys", self.app / "Sys")
        for path in (*built.glob("BrassvaleRecomp*"), built / MODULE):
            shutil.copy(path, self.app)

    def start(self, program, *arguments, **options):
        variables = {"LOCALAPPDATA": programs.host_path(self.user.parent),
                     "USERPROFILE": programs.host_path(self.home), **options.pop("variables", {})}
        words = [programs.host_path(word) if isinstance(word, Path) else word for word in arguments]
        command, environment = programs.command(program, self.app), {**os.environ, **variables}
        if programs.WINDOWS:
            # Wine replaces these two variables with its own, so they are set from within.
            command = [*programs.command("with_environment"), *(f"{n}={v}" for n, v in variables.items()),
                       "--", programs.host_path(command[1])]
        process = subprocess.Popen(command + words, env=environment, cwd=self.home, encoding="utf-8",
                                   stdin=subprocess.DEVNULL, **options)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def run_program(self, program, *arguments, **options):
        process = self.start(program, *arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)
        output, errors = process.communicate(timeout=300)
        return subprocess.CompletedProcess(arguments, process.returncode, output, errors)

    def launcher(self, *arguments, **options):
        return self.run_program("BrassvaleRecomp", *arguments, **options)

    def runner(self, *arguments, **options):
        return self.run_program("BrassvaleRecompRunner", *arguments, **options)

    def import_demo(self):
        result = self.launcher("--extract", DEMO)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def write(self, name, contents):
        path = self.home / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(contents)
        return path
