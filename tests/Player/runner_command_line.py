"""What the runner refuses, and how it says so."""

import shutil
import unittest

import programs
from player import MODULE, InstallationTest

HEADLESS = ("--headless", "--graphics", "Null", "--audio", "None")


class Refusals(InstallationTest):
    def assert_refused(self, message, *arguments, **options):
        with self.subTest(message):
            result = self.runner(*HEADLESS, *arguments, **options)
            self.assertIn(result.returncode, (1, 2), result.stderr)
            self.assertIn(message, result.stderr)

    def test_an_import_stopped_between_its_renames_is_recovered(self):
        self.import_demo()
        shutil.copytree(self.game, self.app / "GQZE4K.extracting")
        self.game.rename(self.app / "GQZE4K.replaced")
        self.assert_refused("finished publishing", "--module", self.home / "missing")
        self.assertTrue((self.game / "sys/main.dol").is_file())
        self.assertEqual(sorted(path.name for path in self.app.iterdir() if path.is_dir()),
                         ["Game", "Sys"])

    def test_the_command_line(self):
        result = self.runner("--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("--load-state FILE", result.stdout)

        self.assert_refused("no game has been imported")
        self.import_demo()
        self.assert_refused("unknown option --fast", "--fast")
        self.assert_refused("--game needs a value", "--no-mods", "--game")
        self.assert_refused("--core must be static or jit", "--core", "quick")
        self.assert_refused("mods are not supported", "--mods", "folder")
        self.assert_refused("automation is not supported", "--automation-dir", "folder")
        self.assert_refused("--netplay-port must be 1 to 65535", "--netplay-host", "--netplay-port", "0")
        self.assert_refused("--buffer must be auto or 1 to 20", "--netplay-host", "--buffer", "21")
        self.assert_refused("unknown graphics backend Glide", "--graphics", "Glide")
        self.assert_refused("unknown audio backend Tape", "--audio", "Tape")

    def test_the_files(self):
        self.import_demo()
        self.assert_refused("does not exist", "--load-state", self.home / "missing.sav")
        self.assert_refused("can't load", "--load-state", self.write("bad.sav", bytes(999)))

        self.assert_refused("does not exist", variables={"STATICRECOMP_MODULE": "missing"})
        self.assert_refused("the disc image missing.iso does not exist",
                            variables={"KV_BOOT_ISO": "missing.iso"})
        self.assert_refused("can't use the module", "--module", self.write("text", b"no library"))
        (self.app / MODULE).unlink()
        self.assert_refused(f"the recompiled module {MODULE} is missing")

        header, dol = ((self.game / "sys" / name).read_bytes() for name in ("boot.bin", "main.dol"))
        cases = {
            "expected disc ID GQZE4K, found GOTHER": ("boot.bin", b"GOTHER" + header[6:]),
            "is not a disc header": ("boot.bin", bytes(0x440)),
            "main DOL does not match the pinned release": ("main.dol", dol + b"!"),
            "beyond its end": ("main.dol", dol[:-1]),
            "outside its code": ("main.dol", dol[:0xE0] + bytes(4) + dol[0xE4:]),
        }
        for message, (name, contents) in cases.items():
            shutil.copytree(self.game, self.home / "changed", dirs_exist_ok=True)
            self.write(f"changed/sys/{name}", contents)
            self.assert_refused(message, "--game", self.home / "changed")

        config = self.write(self.user / "config.ini", b"backend=Glide\n")
        self.assert_refused("invalid config.ini: graphics backend must be Vulkan")
        self.assertEqual(config.read_bytes(), b"backend=Glide\n")

    @unittest.skipUnless(programs.WINDOWS, "Direct3D is on Windows only")
    def test_a_system_without_direct3d_is_told_so_and_nothing_is_started(self):
        self.import_demo()
        cases = {"D3D": ("d3d11", "Failed to load d3d11.dll"),
                 "D3D12": ("d3d12", "d3d12.dll could not be loaded.")}
        for backend, (library, message) in cases.items():
            with self.subTest(backend):
                # Wine is told that the library does not exist.
                result = self.runner(*HEADLESS, "--graphics", backend,
                                     variables={"WINEDLLOVERRIDES": f"{library}="})
                self.assertEqual(result.returncode, 1, result.stderr)
                for text in (message, "Failed to initialize video backend!",
                             "the game could not be started"):
                    self.assertIn(text, result.stderr)


unittest.main()
