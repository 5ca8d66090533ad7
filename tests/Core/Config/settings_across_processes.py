"""What one process saves, the next one sees; and what it does not own, it leaves as it is."""

import os
import resource
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs

SPEED = "Corvane.Core.EmulationSpeed"


class Settings(unittest.TestCase):
    def setUp(self):
        self.user = Path(self.enterContext(tempfile.TemporaryDirectory()))
        (self.user / "Config").mkdir()
        self.main_file = self.user / "Config/Corvane.ini"

    def command(self, game, steps):
        return [*programs.command("settings_probe"), programs.host_path(self.user), game, *steps]

    def run_probe(self, *steps, game="GQZE4K", **options):
        return subprocess.check_output(self.command(game, steps), text=True, **options).splitlines()

    def test_layers_override_in_order_and_only_files_last(self):
        steps = [word for layer in "036" for word in (f"{layer}:{SPEED}={layer}", SPEED)]
        self.assertEqual(self.run_probe(SPEED, *steps), ["unset", "0", "3", "6"])
        self.assertEqual(self.run_probe(SPEED), ["3"])
        self.assertEqual(self.run_probe(SPEED, game="GOTHER"), ["0"])

    def test_keys_that_another_process_added_meanwhile_survive(self):
        self.main_file.write_text("[Foreign]\nKey = kept\n")
        with subprocess.Popen(self.command("GQZE4K", [f"0:{SPEED}=2", "wait"]), text=True,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE) as first:
            self.assertEqual(first.stdout.readline(), "waiting\n")
            self.run_probe("0:Corvane.DSP.Volume=40")
            first.communicate("\n")
        self.assertEqual(self.run_probe(SPEED, "Corvane.DSP.Volume", "Corvane.Foreign.Key"),
                         ["2", "40", "kept"])

    def test_a_failed_write_leaves_the_old_file(self):
        limit = 16 << 20

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        old = "[Core]\nEmulationSpeed = 1\nPadding = " + "x" * limit + "\n"
        self.main_file.write_text(old)
        self.run_probe(f"0:{SPEED}=2", "0:Graphics.Hardware.VSync=True", preexec_fn=limit_file_size)
        self.assertEqual(self.run_probe(SPEED, "Graphics.Hardware.VSync"), ["1", "True"])
        self.assertEqual(self.main_file.stat().st_size, len(old))

    def test_a_file_that_cannot_be_read_is_not_overwritten(self):
        # Links to a folder cannot be read as files, not even by root, but could be replaced.
        (self.user / "GameSettings").mkdir()
        links = [self.user / "Config/GCPadNew.ini", self.user / "GameSettings/GQZE4K.ini"]
        for link in links:
            link.symlink_to(self.user / "Config")
        self.run_probe(f"0:{SPEED}=2", f"3:{SPEED}=3")
        self.assertEqual([link.is_symlink() for link in links], [True, True])
        self.assertEqual(self.run_probe(SPEED), ["2"])

    def test_defaults_follow_the_locale(self):
        cases = {"en_US.UTF-8": "49 1 1", "de_DE@euro": "78 2 2", "ko_KR": "136 9 4",
                 "C": "108 1 2"}
        for locale, expected in cases.items():
            [answer] = self.run_probe("locale", env={**os.environ, "LC_ALL": locale})
            if programs.WINDOWS:
                # There the country is a setting of its own, and the language is always English.
                self.assertRegex(answer, r"^[1-9]\d* 1 [0124]$")
            else:
                self.assertEqual(answer, expected)


if __name__ == "__main__":
    unittest.main()
