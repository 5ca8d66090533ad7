"""Two runners play one netplay game on this machine, and one that may not join is told why."""

import os
import shutil
import socket
import subprocess
import threading
import unittest
from pathlib import Path

import programs
from player import MODULE, InstallationTest, wait_for

HEADLESS = ("--headless", "--graphics", "Null", "--audio", "None")
# Set for the Linux build's entry that plays against the Windows build under Wine.
PEER_BUILD = os.environ.get("BRASSVALE_PEER_BUILD")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Output:
    """Collects a program's lines as it prints them."""

    def __init__(self, process):
        self.process = process
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def has(self, *texts):
        return any(text in line for line in self.lines for text in texts)

    def wait_for(self, *texts):
        """Any of the texts."""
        try:
            wait_for(lambda: self.has(*texts) or self.process.poll() is not None, f"{texts}", 60)
        finally:
            self.assert_has(*texts)

    def assert_has(self, *texts):
        if not self.has(*texts):
            raise AssertionError(f"none of {texts} in:\n" + "\n".join(self.lines))

    def exit_code(self):
        code = self.process.wait(timeout=120)
        self.reader.join(timeout=10)
        return code


class Players(InstallationTest):
    """A host and its guests in scratch user folders of their own."""

    def setUp(self):
        super().setUp()
        self.import_demo()
        self.port = str(free_udp_port())
        self.guest_user = self.home / "guest user"

    def host(self, *arguments):
        return self.player("BrassvaleRecompRunner", "--netplay-host", "--netplay-port", self.port,
                           "--nickname", "Host", *arguments)

    def join(self, *arguments, program=None):
        return self.player(program or "BrassvaleRecompRunner", "--netplay-join", "127.0.0.1",
                           "--netplay-port", self.port, "--game", self.game, "--user-dir",
                           self.guest_user, *arguments)

    def player(self, program, *arguments):
        process = self.start(program, *HEADLESS, *arguments, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        return Output(process)

    def play_until_one_leaves(self, stays, leaves):
        """The one that leaves is a runner of this machine's own build, which a signal stops."""
        for player in (stays, leaves):
            player.wait_for("[netplay] the game has started")
            player.wait_for("[perf] first frame")
        leaves.process.terminate()
        self.assertEqual(leaves.exit_code(), 0)
        # A host that leaves takes the session with it.
        stays.wait_for("[netplay] the game has stopped", "[netplay] Lost connection to NetPlay server")
        self.assertEqual(stays.exit_code(), 0)


def gci_save(name, fill):
    """A save of one block for the demo's game, in the form of a card's directory entry."""
    entry = bytearray(b"\xff" * 64)
    entry[0:4] = b"GQZE"
    entry[4:6] = b"4K"
    entry[8:40] = name.encode().ljust(32, b"\0")
    entry[54:56] = (5).to_bytes(2, "big")
    entry[56:58] = (1).to_bytes(2, "big")
    return bytes(entry) + bytes([fill]) * 8192


class Netplay(Players):
    def test_the_guest_plays_on_the_hosts_card(self):
        save = gci_save("progress", 0x5A)
        card = self.user / "GC/USA/Card A"
        card.mkdir(parents=True, exist_ok=True)
        (card / "01-GQZE-progress.gci").write_bytes(save)
        host = self.host()
        host.wait_for("[netplay] hosting on UDP port")
        guest = self.join("--nickname", "Guest")
        guest.wait_for("[netplay] the game has started")
        guest.assert_has("Save data received!")
        copy = self.guest_user / "GC/NetPlayTemp/Card A/01-GQZE-progress.gci"
        self.assertEqual(copy.read_bytes(), save)
        self.play_until_one_leaves(host, guest)

    def test_two_runners_play_until_one_leaves(self):
        host = self.host("--buffer", "2")
        host.wait_for("[netplay] hosting on UDP port")
        guest = self.join("--nickname", "Guest")
        guest.wait_for("[netplay] Host joined")
        guest.assert_has("[netplay] the pad buffer is 2")
        self.play_until_one_leaves(host, guest)

    def test_a_refused_runner_says_why_in_its_exit_code(self):
        nobody = self.join()
        self.assertEqual(nobody.exit_code(), 1)
        nobody.assert_has("Could not communicate with host.")

        host = self.host()
        host.wait_for("[netplay] hosting on UDP port")
        refusals = (
            (12, "does not match the host", ("--core", "jit")),
            (16, "Nickname is too long.", ("--nickname", "n" * 31)),
        )
        for code, text, arguments in refusals:
            with self.subTest(text):
                refused = self.join(*arguments)
                self.assertEqual(refused.exit_code(), code)
                refused.assert_has(text)
        host.process.terminate()
        self.assertEqual(host.exit_code(), 0)


class BetweenHosts(Players):
    """This build's runner against the other host's, both ways round."""

    def setUp(self):
        super().setUp()
        peer = Path(PEER_BUILD) / "bin"
        self.peer_app = self.home / "peer app"
        shutil.copytree(peer / "Sys", self.peer_app / "Sys")
        for path in (*peer.glob("BrassvaleRecompRunner*"), *peer.glob("gGQZE4K_recomp*")):
            shutil.copy(path, self.peer_app)

    def peer(self, *arguments):
        runner = next(self.peer_app.glob("BrassvaleRecompRunner*"))
        words = [f"Z:{word}" if isinstance(word, Path) else word for word in (*HEADLESS, *arguments)]
        command = ["wine", str(runner)] if runner.suffix == ".exe" else [str(runner)]
        process = subprocess.Popen(command + words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, encoding="utf-8", cwd=self.home)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return Output(process)

    def peer_join(self):
        return self.peer("--netplay-join", "127.0.0.1", "--netplay-port", self.port, "--game",
                         self.game, "--user-dir", self.guest_user, "--nickname", "Peer")

    def test_the_other_host_joins(self):
        host = self.host("--buffer", "2")
        host.wait_for("[netplay] hosting on UDP port")
        self.play_until_one_leaves(self.peer_join(), host)

    def test_the_other_host_hosts(self):
        host = self.peer("--netplay-host", "--netplay-port", self.port, "--nickname", "Peer",
                         "--user-dir", self.home / "peer user", "--game", self.game)
        host.wait_for("[netplay] hosting on UDP port")
        guest = self.join("--nickname", "Guest")
        self.play_until_one_leaves(host, guest)


if __name__ == "__main__":
    unittest.main(defaultTest="BetweenHosts" if PEER_BUILD else "Netplay")
