#!/usr/bin/env python3
"""Builds the libraries of recipes.py for one host and prints their prefixes as a CMake list.

What is built stays in a cache outside the tree ($BRASSVALE_CACHE, else ~/.cache/brassvale) that
all checkouts share. A lock makes a second build wait for the first.
"""

import fcntl
import hashlib
import inspect
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from debian import SourceArchive
from recipes import BOTH, RECIPES

# Raise this when a change to `Build` alters what the recipes produce.
CACHE_VERSION = 1

MINGW = "x86_64-w64-mingw32"
MINGW_TOOLCHAIN = Path(__file__).resolve().parents[2] / "cmake/MinGW.cmake"
JOBS = os.cpu_count()


class Build:
    """The ways in which a recipe can turn its source into an installed prefix."""

    def __init__(self, host, work, prefix, needed_prefixes, log):
        self.source = work / "source"
        self._objects = work / "objects"
        self._windows = host == "windows"
        self._prefix = prefix
        self._needed = needed_prefixes
        self._log = log
        self._objects.mkdir()

    def _tool(self, name):
        if not self._windows:
            return name
        return f"{MINGW}-{name}" + ("" if name == "ar" else "-posix")

    def _run(self, *command):
        environment = dict(os.environ)
        for name in ("CFLAGS", "CXXFLAGS", "LDFLAGS"):
            environment.pop(name, None)
        if self._windows:
            environment["PKG_CONFIG_LIBDIR"] = ":".join(f"{p}/lib/pkgconfig" for p in self._needed)
        subprocess.run([str(word) for word in command], cwd=self._objects, env=environment,
                       check=True, stdout=self._log, stderr=subprocess.STDOUT)

    def _install_headers(self, paths):
        include = self._prefix / "include"
        include.mkdir(parents=True, exist_ok=True)
        for path in paths:
            (shutil.copytree if path.is_dir() else shutil.copy)(path, include / path.name)

    def _matching(self, patterns):
        return [path for pattern in patterns for path in sorted(self.source.glob(pattern))]

    def cmake(self, folder=".", **options):
        options = {
            "CMAKE_BUILD_TYPE": "Release",
            "CMAKE_INSTALL_PREFIX": self._prefix,
            "CMAKE_INSTALL_LIBDIR": "lib",
            "CMAKE_PREFIX_PATH": ";".join(map(str, self._needed)),
            "CMAKE_POSITION_INDEPENDENT_CODE": True,
            "BUILD_SHARED_LIBS": False,
            "BUILD_TESTING": False,
            **({"CMAKE_TOOLCHAIN_FILE": MINGW_TOOLCHAIN} if self._windows else {}),
            **options,
        }
        self._run("cmake", "-GNinja", self.source / folder,
                  *(f"-D{name}={value}" for name, value in options.items()))
        self._run("ninja", f"-j{JOBS}", "install")

    def autotools(self, *options):
        # Debian's patches make the generated files look stale; equal times keep them as they are.
        for path in self.source.rglob("*"):
            os.utime(path, (1e9, 1e9), follow_symlinks=False)
        self._run(self.source / "configure", f"--host={MINGW}", f"--prefix={self._prefix}",
                  "--disable-shared", f"CC={self._tool('gcc')}", "CFLAGS=-O2", *options)
        self._run("make", f"-j{JOBS}", "install")

    def borrow_headers(self, *names):
        """Takes headers that are the same for every host from the machine's -dev packages."""
        self._install_headers(Path("/usr/include") / name for name in names)

    def library(self, name, headers, sources=(), pc_name=None, include_dirs=(), defines=(),
                system_libraries=()):
        """Compiles a library that has no usable build system, and describes it to pkg-config."""
        self._install_headers(self._matching(headers))
        (self._prefix / "lib/pkgconfig").mkdir(parents=True)
        public_flags = [f"-D{define}" for define in defines]
        libraries = [f"-l{library}" for library in system_libraries]
        if sources:
            folders = [self.source, *(self.source / folder for folder in include_dirs),
                       *(prefix / "include" for prefix in (self._prefix, *self._needed))]
            self._archive(name, self._matching(sources),
                          [*public_flags, *(f"-I{folder}" for folder in folders)])
            libraries = [f"-L{self._prefix}/lib", f"-l{name}", *libraries]
        (self._prefix / f"lib/pkgconfig/{pc_name or name}.pc").write_text(
            f"Name: {name}\nDescription: {name}\nVersion: 0\n"
            f"Cflags: -I{self._prefix}/include {' '.join(public_flags)}\n"
            f"Libs: {' '.join(libraries)}\n")

    def _archive(self, name, sources, flags):
        def compile_one(source):
            compiler = self._tool("gcc" if source.suffix == ".c" else "g++")
            self._run(compiler, "-O2", "-fPIC", *flags, "-c", source)

        with ThreadPoolExecutor(JOBS) as pool:
            list(pool.map(compile_one, sources))
        self._run(self._tool("ar"), "rcs", self._prefix / f"lib/lib{name}.a",
                  *(f"{source.stem}.o" for source in sources))


def cache_folder():
    user_cache = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
    return Path(os.environ.get("BRASSVALE_CACHE") or user_cache / "brassvale")


def is_built(prefix):
    return (prefix / ".complete").exists()


def build_recipe(recipe, host, prefixes, archive):
    prefix = prefixes[recipe.name]
    work = prefix.with_name(prefix.name + ".work")
    for leftover in (work, prefix):
        shutil.rmtree(leftover, ignore_errors=True)
    work.mkdir()
    log_path = work / "log.txt"
    try:
        with open(log_path, "w") as log:
            build = Build(host, work, prefix, [prefixes[name] for name in recipe.needs], log)
            if recipe.package:
                archive.unpack(recipe.package, build.source, log)
            recipe.run(build)
    except subprocess.CalledProcessError:
        tail = "\n".join(log_path.read_text(errors="replace").splitlines()[-25:])
        raise SystemExit(f"{tail}\nBuilding {recipe.name} failed; the whole log is {log_path}")
    (prefix / ".complete").touch()
    shutil.rmtree(work)


def build_all(recipes, host, prefixes, archive):
    """Several at a time, because their configure steps keep only one core busy."""
    builds = {}

    def build_when_ready(number, recipe):
        for name in recipe.needs:
            if name in builds:
                builds[name].result()
        print(f"[{number}/{len(recipes)}] Building {recipe.name} for {host}\n",
              end="", file=sys.stderr, flush=True)
        build_recipe(recipe, host, prefixes, archive)

    with ThreadPoolExecutor(max(1, JOBS // 2)) as pool:
        for number, recipe in enumerate(recipes, 1):
            builds[recipe.name] = pool.submit(build_when_ready, number, recipe)
    for build in builds.values():
        build.result()


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in BOTH:
        raise SystemExit(f"usage: {sys.argv[0]} linux|windows")
    host = sys.argv[1]
    folder = cache_folder() / host
    recipes = [recipe for recipe in RECIPES if host in recipe.hosts]

    prefixes = {}
    for recipe in recipes:
        key = (CACHE_VERSION, inspect.getsource(recipe.run),
               [prefixes[name].name for name in recipe.needs])
        digest = hashlib.sha256(repr(key).encode()).hexdigest()[:10]
        prefixes[recipe.name] = folder / f"{recipe.name}-{digest}"

    if not all(map(is_built, prefixes.values())):
        folder.mkdir(parents=True, exist_ok=True)
        with open(folder / "lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            missing = [recipe for recipe in recipes if not is_built(prefixes[recipe.name])]
            build_all(missing, host, prefixes, SourceArchive(folder / "apt"))

    print(";".join(map(str, prefixes.values())))


if __name__ == "__main__":
    main()
