"""A scratch installation of the launcher and the runner, as a player would have it."""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import programs

MODULE = "gGQZE4K_recomp" + (".dll" if programs.WINDOWS else ".so")
DEMO = programs.guest("demo.iso")

# ctest ends a script that outlasts its time without letting it clean up, and a program that is left
# running keeps ctest waiting on the script's output. So the script gives up a minute before that.
SECONDS_BEFORE_CTEST_GIVES_UP = 840
PR_SET_CHILD_SUBREAPER = 36

out_of_time = False


def give_up(signal_number, frame):
    global out_of_time
    out_of_time = True
    raise TimeoutError("the test script has run out of time")


signal.signal(signal.SIGALRM, give_up)
signal.alarm(SECONDS_BEFORE_CTEST_GIVES_UP)
# The launcher leaves the runner behind on purpose, and every Windows program under Wine is started
# apart from its parent. Those orphans become this script's children, so that none escapes it.
ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def descendants():
    """Every process below this one."""
    children = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            # The name in parentheses may hold spaces.
            parent = int(stat.read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(stat.parent.name))
    found, parents = [], [os.getpid()]
    while parents:
        for child in children.get(parents.pop(), []):
            found.append(child)
            parents.append(child)
    return found


def name_of(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def is_wines_own(pid):
    """Wine's server (its program is wineserver64 on a 64-bit host) and the services that it starts
    from the prefix's system folder. They are shared by every program under Wine."""
    if name_of(pid).startswith("wineserver"):
        return True
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().lower().startswith(b"c:\\windows\\")
    except OSError:
        return False


def end_descendants():
    """Kills what a test has left running, until nothing is left: a dying parent's children come here.

    Wine's own processes come here too when a test's program has started the server, and stay."""
    for _ in range(100):
        victims = [pid for pid in descendants() if not is_wines_own(pid)]
        if not victims:
            return
        for pid in victims:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in victims:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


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
        if out_of_time:
            self.fail("the test script has run out of time")
        scratch = tempfile.TemporaryDirectory(prefix="Spël 遊 ")
        self.addCleanup(scratch.cleanup)
        self.addCleanup(end_descendants)
        self.home = Path(scratch.name)
        self.app = self.home / "app"
        self.user = self.home / "data/BrassvaleRecomp"
        self.game = self.app / "Game"

        built = programs.BUILD / "bin"
        shutil.copytree(built / "Sys", self.app / "Sys")
        for path in (*built.glob("BrassvaleRecomp*"), built / MODULE):
            shutil.copy(path, self.app)

    def start(self, program, *arguments, **options):
        """Options go to Popen, `first_argument` replaces the program's path in its arguments, and
        `newer_wine` runs a Windows program under the Wine that draws through Direct3D."""
        variables = {"LOCALAPPDATA": programs.host_path(self.user.parent),
                     "USERPROFILE": programs.host_path(self.home), **options.pop("variables", {})}
        words = [programs.host_path(word) if isinstance(word, Path) else word for word in arguments]
        newer_wine = options.pop("newer_wine", False)
        command = programs.command(program, self.app, newer_wine)
        environment = {**os.environ, **variables}
        environment.setdefault("TSAN_OPTIONS", f"suppressions={Path(__file__).with_name('software_drivers.tsan')}")
        if first_argument := options.pop("first_argument", None):
            options["executable"], command[0] = command[0], first_argument
        if programs.WINDOWS:
            # Wine replaces these two variables with its own, so they are set from within.
            command = [*programs.command("with_environment", newer_wine=newer_wine),
                       *(f"{n}={v}" for n, v in variables.items()), "--", programs.host_path(command[-1])]
        options.setdefault("cwd", self.home)
        process = subprocess.Popen(command + words, env=environment, encoding="utf-8",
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
