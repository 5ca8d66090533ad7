"""The launcher without its window: --extract and --set."""

import os
import shutil
import struct
import subprocess
import unittest

import disc_containers
import discpack
import programs
from player import DEMO, InstallationTest, tree

DOL = programs.guest("demo.dol").read_bytes()


def disc(files, disc_id="GQZE4K", dol=DOL):
    apploader = discpack.make_apploader(programs.guest("apploader.elf").read_bytes())
    return discpack.make_disc(disc_id, "Test", apploader, dol, files)


def disc_with_name(name):
    return disc({"placeholder/file": b"x"}).replace(b"placeholder", name.ljust(11, b"\0"))


class Extract(InstallationTest):
    def test_every_container_gives_the_same_tree(self):
        files = {"a/b/deep.bin": bytes(range(256)) * 3000, "empty": b"", "音楽.txt": b"tune"}
        image = disc(files)
        trees = []
        for name, contents in (("disc.iso", image), ("disc.wbfs", disc_containers.wbfs(image)),
                               ("disc.rvz", disc_containers.wia(image, "zstd", True, 0x20000))):
            self.write("app/GQZE4K.extracting/files/empty", b"left over")
            self.write("app/Game/files/stale", b"of a game that does not verify")
            result = self.launcher("--extract", self.write(name, contents))
            self.assertEqual(result.returncode, 0, result.stderr)
            trees.append(tree(self.game))
            self.assertEqual(tree(self.game / "files"), files)
            shutil.rmtree(self.game)

        self.assertEqual(trees[1:], trees[:-1])
        self.assertEqual(trees[0]["sys/main.dol"], DOL)
        self.assertEqual(list(self.app.glob("GQZE4K.*")), [])
        self.assertEqual((self.app / "default-game.txt").read_text(), "Game\n")
        self.assertEqual(result.stdout.splitlines()[:-1], [
            "progress 0.000 Opening disc.rvz", "progress 0.050 Extracting game files",
            "progress 0.230 Extracting a/", "progress 0.410 Extracting a/b/",
            "progress 0.590 Extracting a/b/deep.bin", "progress 0.770 Extracting empty",
            "progress 0.950 Extracting 音楽.txt", "progress 0.960 Verifying extracted files",
            "progress 1.000 Extraction complete"])

    def test_a_verified_game_is_not_extracted_again(self):
        self.import_demo()
        marker = self.write("app/Game/marker", b"")
        self.assertIn("progress 1.000 Using existing extraction", self.import_demo().stdout)
        self.assertTrue(marker.exists())

    def test_a_bad_disc_changes_nothing(self):
        sound = disc({"file": bytes(0x9000)})
        cases = {
            "Corvane rejected the selected disc image": b"no disc at all",
            "expected disc ID GQZE4K; selected GOTHER": disc({"file": b""}, "GOTHER"),
            "main DOL does not match the pinned release": disc({"file": b""}, dol=DOL[:-1] + b"!"),
            "could not read the game partition filesystem": sound[:0x428] + bytes(4) + sound[0x42C:],
            "failed while extracting the disc system data":
                sound[:0x420] + struct.pack(">I", 1 << 30) + sound[0x424:],
            "can't extract": sound[:-0x8000],
            "can't create": disc({"n" * 300 + "/file": b""}),
            'the disc is damaged: it names two entries "Same"':
                disc({"dup1": b"1", "dup2": b"2"}).replace(b"dup1", b"same").replace(b"dup2", b"Same"),
            r'unsafe file name: "a\x1Bb"': disc_with_name(b"a\x1bb"),
        }
        names = [b"", b".", b"..", b"../../out", b"..\\out"]
        names += [b"C:out", b"nul.txt", b"COM1", b".. "] if programs.WINDOWS else []
        cases |= {f'unsafe file name: "{name.decode()}"': disc_with_name(name) for name in names}

        self.write("app/Game/files/old", b"old game")
        self.write("app/default-game.txt", b"elsewhere\n")
        image = self.write("disc.iso", b"")
        before = tree(self.app)
        for message, contents in cases.items():
            with self.subTest(message):
                image.write_bytes(contents)
                result = self.launcher("--extract", image)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertTrue(tree(self.app) == before)
        self.assertEqual(sorted(path.name for path in self.home.iterdir()), ["app", "disc.iso"])

    def test_an_image_inside_the_game_folder_is_not_deleted(self):
        for folder in ("Game/inner", "GQZE4K.extracting"):
            image = self.write(f"app/{folder}/disc.iso", DEMO.read_bytes())
            result = self.launcher("--extract", image)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("move the disc image out of", result.stderr)
            self.assertTrue(image.exists())

    def test_a_failure_to_name_the_game_is_reported(self):
        self.import_demo()
        named = self.write("app/default-game.txt", b"a folder of the player's own\n")
        self.write("app/default-game.txt.xxx/in the way", b"")
        result = self.launcher("--extract", DEMO)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("extraction failed: can't save default-game.txt", result.stderr)
        self.assertEqual(named.read_bytes(), b"a folder of the player's own\n")

        named.unlink()
        self.write("app/default-game.txt/in the way", b"")
        result = self.launcher("--extract", DEMO)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("extraction failed: can't save default-game.txt", result.stderr)

    def test_an_old_extraction_that_cannot_be_deleted_stops_the_import(self):
        """Its files would take the place of the disc's."""
        kept = self.write("app/GQZE4K.extracting/files/empty", b"left over")
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i", kept], check=True)
            self.addCleanup(subprocess.run, ["chattr", "-i", kept])
        else:
            kept.parent.chmod(0o500)
            self.addCleanup(kept.parent.chmod, 0o700)
        result = self.launcher("--extract", self.write("disc.iso", disc({"empty": b""})))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("can't delete the old extraction directory", result.stderr)
        self.assertEqual(sorted(path.name for path in self.app.iterdir() if path.is_dir()),
                         ["GQZE4K.extracting", "Sys"])

    def test_an_import_stopped_while_publishing_is_recovered(self):
        """Stops between the two renames, with and without the new game, and before the deletion."""
        staging, replaced = self.app / "GQZE4K.extracting", self.app / "GQZE4K.replaced"
        self.import_demo()
        for message, staged, kept in (("finished publishing", True, "files/new"),
                                      ("put back the game", False, "files/old")):
            with self.subTest(message):
                if staged:
                    shutil.copytree(self.game, staging)
                    self.write(staging / "files/new", b"of the new game")
                self.write(self.game / "files/old", b"of the old game")
                self.game.rename(replaced)
                result = self.launcher("--extract", DEMO)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertTrue((self.game / kept).exists())
                self.assertFalse(replaced.exists() or staging.exists())

        shutil.copytree(self.game, replaced)
        result = self.launcher("--extract", DEMO)
        self.assertIn("removed the game that the last import replaced", result.stderr)
        self.assertEqual(sorted(path.name for path in self.app.iterdir() if path.is_dir()),
                         ["Game", "Sys"])

    def test_the_game_lands_beside_the_launcher(self):
        """Wherever the launcher is started from, and whatever its first argument says."""
        elsewhere = self.write("elsewhere/placeholder", b"").parent
        # Windows finds a program by a bare name in the starting program's folder first.
        first_argument = {} if programs.WINDOWS else {"first_argument": "BrassvaleRecomp"}
        result = self.launcher("--extract", DEMO, cwd=elsewhere, **first_argument)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue((self.game / "sys/main.dol").is_file())
        self.assertEqual([path.name for path in elsewhere.iterdir()], ["placeholder"])


class Set(InstallationTest):
    def setUp(self):
        super().setUp()
        self.config = self.user / "config.ini"
        self.write(self.config, b"# msaa=2\r\n[Video]\r\n msaa = 2\r\nmine=kept\r\n")

    def test_lines_are_replaced_or_added_and_the_rest_is_kept(self):
        result = self.launcher("--set", "msaa=4", "--set", "port=9", "--set", "msaa=8", "--set")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("settings saved: ", result.stdout)
        self.assertEqual(self.config.read_text(), "# msaa=2\n[Video]\nport=9\nmsaa=8\nmine=kept\n")

    def test_a_refusal_leaves_the_file(self):
        before = self.config.read_bytes()
        cases = {"=5": "invalid --set; expected key=value", "msaa": "invalid --set",
                 "msaa=3": "invalid config.ini: msaa must be"}
        for assignment, message in cases.items():
            result = self.launcher("--set", "vsync=true", "--set", assignment)
            self.assertEqual((result.returncode, self.config.read_bytes()), (2, before), result.stderr)
            self.assertIn(message, result.stderr)

        self.write(self.user / "config.ini.xxx/in the way", b"")
        result = self.launcher("--set", "msaa=4")
        self.assertEqual((result.returncode, self.config.read_bytes()), (2, before), result.stderr)
        self.assertIn("can't write", result.stderr)

        self.config.write_text("msaa=3\n")
        result = self.launcher("--set", "msaa=4")
        self.assertEqual(result.returncode, 2, result.stderr)

    def test_each_host_offers_its_graphics_backends(self):
        offered = ["Vulkan", "OpenGL"] + (["Direct3D 11", "Direct3D 12"] if programs.WINDOWS else [])
        for name in offered:
            result = self.launcher("--set", f"backend={name}")
            self.assertEqual(result.returncode, 0, result.stderr)
        result = self.launcher("--set", "backend=Glide")
        self.assertEqual(result.returncode, 2, result.stderr)
        rule = ", ".join(offered[:-1]) + " or " + offered[-1]
        self.assertIn(f"graphics backend must be {rule}\n", result.stderr)


class Window(InstallationTest):
    def test_a_host_without_video_ends_the_launcher_silently(self):
        result = self.launcher(variables={"SDL_VIDEO_DRIVER": "none of these"})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, "")


unittest.main()
