"""The demo in a real window, from the import to a saved state and back."""

import re
import subprocess
import unittest

import programs
from desktop import Window, xdotool
from player import DEMO, InstallationTest, wait_for

LAUNCHER = "^Brassvale Recomp$"
GAME = "FPS$"
EXTRACT_AND_PLAY = (468, 492)
BLACK = (0, 0, 0)
# The display of tools/with-display.
SCREEN = (2560, 1600)
# 640 by 480 pixels leave more of a television picture unused at the sides than above and below.
ASPECT = 1.216


class View:
    """The console's picture, which fills the window's height or its width."""

    def __init__(self, window):
        self.picture = picture = window.picture()
        columns = [x for x in range(picture.width) if picture.pixel(x, picture.height / 2) != BLACK]
        rows = [y for y in range(picture.height) if picture.pixel(picture.width / 2, y) != BLACK]
        self.left, self.width = (columns[0], columns[-1] + 1 - columns[0]) if columns else (0, 0)
        self.top, self.height = (rows[0], rows[-1] + 1 - rows[0]) if rows else (0, 0)

    def at(self, x, y):
        return self.picture.pixel(self.left + x * self.width, self.top + y * self.height)

    def is_centred_between_bars(self):
        spare_width, spare_height = self.picture.width - self.width, self.picture.height - self.height
        return (self.height > 0 and abs(self.width / self.height - ASPECT) < 0.02
                and min(spare_width, spare_height) <= 2
                and abs(spare_width - 2 * self.left) <= 2 and abs(spare_height - 2 * self.top) <= 2)

    def shows_the_valley(self):
        """A golden title above, and an evening glow over a dark floor."""
        title = (self.at(x / 200, 0.085) for x in range(60, 140))
        glow = max(self.scenery(), key=sum)
        return (sum(red > 230 and 190 < green < 235 and blue < 140 for red, green, blue in title) > 15
                and glow[0] > glow[2] + 60 and sum(self.at(0.02, 0.8)) < sum(glow) / 2)

    def scenery(self):
        """A column at the edge, which only the camera changes."""
        return [self.at(0.02, y / 100) for y in range(15, 80)]


class Playing(InstallationTest):
    def setUp(self):
        super().setUp()
        result = self.launcher("--set", "resolution=640x528")
        self.assertEqual(result.returncode, 0, result.stderr)

    def wait_for_valley(self, window, size=None):
        def look():
            view = View(window)
            fits = size in (None, (view.picture.width, view.picture.height))
            return fits and view.is_centred_between_bars() and view.shows_the_valley() and view
        return wait_for(look, "the demo's picture")

    def play(self, *arguments, newer_wine=False):
        runner = self.start("BrassvaleRecompRunner", "--audio", "None", *arguments, newer_wine=newer_wine,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return runner, Window(GAME)

    def quit(self, runner, window):
        window.close()
        self.assertEqual(runner.wait(timeout=120), 0)

    def count_of_runs(self):
        save = (self.user / "GC/USA/Card A/4K-GQZE-runs.gci").read_bytes()
        return int.from_bytes(save[64:68], "big")

    def play_at_once(self, backend):
        """With a verified game, --play starts it without a look at the launcher's window."""
        launcher = self.start("BrassvaleRecomp", "--set", f"backend={backend}", "--play",
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = Window(GAME)
        # Under Wine the launcher's window goes a moment after the game's has come.
        wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", LAUNCHER), "the launcher to hide")
        return launcher, window

    def test_the_picture_follows_the_window(self):
        self.import_demo()
        for runs, backend in enumerate(("Vulkan", "OpenGL"), 1):
            with self.subTest(backend):
                runner, window = self.play_at_once(backend) if runs == 1 else self.play("--graphics", backend)
                self.wait_for_valley(window)
                for size in ((900, 400), (500, 700)):
                    window.resize(*size)
                    self.wait_for_valley(window, size)
                self.quit(runner, window)
                self.assertEqual(self.count_of_runs(), runs)

    @unittest.skipUnless(programs.WINDOWS, "Direct3D draws on Windows only")
    def test_the_direct3d_picture_follows_the_window_and_fills_the_screen(self):
        self.import_demo()
        for backend in ("D3D12", "D3D"):
            with self.subTest(backend):
                runner, window = self.play("--graphics", backend, newer_wine=True)
                self.wait_for_valley(window)
                # That Wine takes no size from the X server without a window manager.
                sizing = subprocess.run([*programs.command("size_window", newer_wine=True), "900", "400"],
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual(sizing.returncode, 0, sizing.stderr)
                self.wait_for_valley(window, (900, 400))
                window.focus()
                xdotool("key", "F11")
                self.wait_for_valley(window, SCREEN)
                self.quit(runner, window)

    def test_a_new_player_imports_plays_and_resumes(self):
        self.write("Documents/demo.iso", DEMO.read_bytes())
        self.start("BrassvaleRecomp", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        launcher = Window(LAUNCHER)
        wait_for(lambda: sum(launcher.picture().pixel(300, EXTRACT_AND_PLAY[1])) > 400, "the button")
        launcher.click(*EXTRACT_AND_PLAY)

        window = Window(GAME)
        self.addCleanup(window.close)
        start = self.wait_for_valley(window).scenery()
        window.focus()
        xdotool("keydown", "d")
        self.addCleanup(xdotool, "keyup", "d")
        wait_for(lambda: View(window).scenery() != start, "the camera to move")
        xdotool("keyup", "d")
        turned = self.wait_until_still(window)

        xdotool("key", "F1")
        state, = wait_for(lambda: list(self.user.glob("StateSaves/*.sav")), "the state")
        window.close()
        log = self.user / "Logs/Brassvale.log"
        wait_for(lambda: re.search(rb"shutdown: native=[1-9]", log.read_bytes()), "the module's report")
        wait_for(lambda: not xdotool("search", "--name", GAME), "the window to close")

        runner, window = self.play("--load-state", state)
        wait_for(lambda: View(window).scenery() == turned, "the view of the state")
        self.quit(runner, window)
        self.assertEqual(self.count_of_runs(), 1)

    def wait_until_still(self, window):
        """Until the gears have turned several times without the scenery changing."""
        scenery, gears = None, set()

        def is_still():
            nonlocal scenery, gears
            view = View(window)
            if view.scenery() != scenery:
                scenery, gears = view.scenery(), set()
            gears.add(view.picture.data)
            return len(gears) > 8
        wait_for(is_still, "the camera to stop")
        return scenery


unittest.main()
