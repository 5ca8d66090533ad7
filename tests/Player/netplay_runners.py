"""Two runners play one netplay game on this machine, and one that may not join is told why."""

import heapq
import itertools
import os
import random
import re
import selectors
import shutil
import socket
import subprocess
import threading
import time
import unittest
from pathlib import Path

import programs
from player import MODULE, InstallationTest, wait_for

HEADLESS = ("--headless", "--graphics", "Null", "--audio", "None")
# Set for the Linux build's entry that plays against the Windows build under Wine.
PEER_BUILD = os.environ.get("BRASSVALE_PEER_BUILD")

# The program that hashes what every poll brings from both players' controllers.
PAD_HASH = programs.guest("pad_hash.iso")
PAD_HASH_OPTIONS = ("--core", "jit", "--buffer", "2", "--controller", "Script/0/pad")
HASH_LINE = re.compile(r"polls (\d+) hash ([0-9a-f]{8})")
LAST_POLL = 240
LOGGER_INI = "[Options]\nWriteToFile = True\n[Logs]\nOSREPORT = True\n"
SCRIPTS = {
    "host": "20\n30 Button S\n45 Left X+, Trigger L = 0.5\n60 Button N, Right Y-\n",
    "guest": "25 Start\n40 Left Y-, Button E\n30\n50 Shoulder R, Pad W\n",
}
CHANGED_SCRIPTS = {
    "host": "20\n30 Button S\n45 Left X+, Trigger L = 0.5\n60 Button W, Right Y-\n",
    "guest": "25 Start\n41 Left Y-, Button E\n29\n50 Shoulder R, Pad W\n",
}
DESYNC = "possible desync detected"


class LossyProxy:
    """Stands between a guest and its host: every datagram arrives late, and every tenth of each
    direction never does."""

    DELAY = 0.02
    LOSS = 10

    def __init__(self, host_port):
        self.host = ("127.0.0.1", host_port)
        self.outside = self.udp_socket()
        self.inside = self.udp_socket()
        self.wake, self.waker = socket.socketpair()
        self.guest = None
        self.dropped = 0
        self.losing = True
        self.running = True
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    @staticmethod
    def udp_socket():
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        return udp

    @property
    def port(self):
        return self.outside.getsockname()[1]

    def relay(self):
        selector = selectors.DefaultSelector()
        for source in (self.outside, self.inside, self.wake):
            selector.register(source, selectors.EVENT_READ)
        counts = {self.outside: 0, self.inside: 0}
        order = itertools.count()
        due = []
        while self.running:
            timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
            for key, _ in selector.select(timeout):
                source = key.fileobj
                if source is self.wake:
                    continue
                data, sender = source.recvfrom(65536)
                if source is self.outside:
                    self.guest = sender
                    destination = (self.inside, self.host)
                elif self.guest:
                    destination = (self.outside, self.guest)
                else:
                    continue
                counts[source] += 1
                if self.losing and counts[source] % self.LOSS == 0:
                    self.dropped += 1
                    continue
                heapq.heappush(due, (time.monotonic() + self.DELAY, next(order), data, destination))
            while due and due[0][0] <= time.monotonic():
                *_, data, (sender, address) = heapq.heappop(due)
                sender.sendto(data, address)
        selector.close()

    def close(self):
        self.running = False
        self.waker.send(b"x")
        self.thread.join()
        for each in (self.outside, self.inside, self.wake, self.waker):
            each.close()


def free_udp_port():
    """A free port below the range that the system hands out to sockets bound to port 0, so that
    no socket that another player or test binds before the host does can take it."""
    for port in random.sample(range(20000, 32768), 200):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise AssertionError("no free UDP port below 32768")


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

    def player(self, program, *arguments, variables=None):
        process = self.start(program, *HEADLESS, *arguments, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, variables=variables or {})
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


def gci_save(name, block, game=b"GQZE4K"):
    """A save of one block, the demo's unless another game is named, in the form of a card's
    directory entry."""
    entry = bytearray(b"\xff" * 64)
    entry[0:6] = game
    entry[8:40] = name.encode().ljust(32, b"\0")
    entry[54:56] = (5).to_bytes(2, "big")
    entry[56:58] = (1).to_bytes(2, "big")
    return bytes(entry) + block.ljust(8192, b"\0")


class HashingSession:
    """What the two players of the pad-hashing program printed."""

    def __init__(self, host, guest):
        self.outputs = {"host": host, "guest": guest}
        self.dropped = 0

    def hashes(self, role):
        """Every hash up to the last poll that the players are waited for."""
        return [(int(polls), value) for polls, value in HASH_LINE.findall(self.log(role))
                if int(polls) <= LAST_POLL]

    def log(self, role):
        try:
            return (self.outputs[role].user / "Logs/corvane.log").read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def desyncs(self, role):
        return [line for line in self.outputs[role].lines if DESYNC in line]


class HashingPlayers(Players):
    """Two runners play the pad-hashing program, each from an input script of its own; the guest
    reaches the host through a lossy proxy."""

    def play_hashing(self, name, scripts, step=0, guest_runner=None):
        """The guest's card moves its time base by the step, and the host's by nothing."""
        users = {role: self.home / name / role for role in scripts}
        for role, user in users.items():
            self.write(user / "Config/Logger.ini", LOGGER_INI.encode())
            self.write(user / "Config/InputScripts/pad.txt", scripts[role].encode())
        # Each player keeps its own card, and both read a step from it, so that the two do the same
        # work.
        self.write(users["host"] / "Config/Corvane.ini", b"[NetPlay]\nSyncSaves = False\n")
        for role, value in (("host", 0), ("guest", step)):
            self.write(users[role] / "GC/USA/Card A/01-GPHE-step.gci",
                       gci_save("time base step", value.to_bytes(4, "big"), b"GPHE01"))

        host = self.player("BrassvaleRecompRunner", "--netplay-host", "--netplay-port", self.port,
                           "--nickname", "Host", "--user-dir", users["host"], *PAD_HASH_OPTIONS,
                           variables={"KV_BOOT_ISO": programs.host_path(PAD_HASH)})
        host.user = users["host"]
        host.wait_for("[netplay] hosting on UDP port")
        proxy = LossyProxy(int(self.port))
        self.addCleanup(proxy.close)
        arguments = ("--netplay-join", "127.0.0.1", "--netplay-port", str(proxy.port), "--game",
                     self.game, "--user-dir", users["guest"], "--nickname", "Guest", *PAD_HASH_OPTIONS)
        guest = (guest_runner or self.join_hashing)(arguments)
        guest.user = users["guest"]

        session = HashingSession(host, guest)
        for role in scripts:
            wait_for(lambda: any(polls == LAST_POLL for polls, _ in session.hashes(role)),
                     f"the {role}'s hash of {LAST_POLL} polls", 120)
            if step:
                session.outputs[role].wait_for(DESYNC)
        # The host leaves, which the guest hears of at once unless the message is lost.
        proxy.losing = False
        host.process.terminate()
        self.assertEqual(host.exit_code(), 0)
        guest.wait_for("[netplay] Lost connection to NetPlay server", "[netplay] the game has stopped")
        self.assertEqual(guest.exit_code(), 0)
        session.dropped = proxy.dropped
        return session

    def join_hashing(self, arguments):
        return self.player("BrassvaleRecompRunner", *arguments,
                           variables={"KV_BOOT_ISO": programs.host_path(PAD_HASH)})

    def assert_agree(self, session, desyncs):
        """Both players hashed the same input, and heard of so many desyncs."""
        self.assertEqual(len(session.hashes("host")), LAST_POLL // 60)
        self.assertEqual(session.hashes("host"), session.hashes("guest"))
        self.assertGreater(session.dropped, 0)
        for role in session.outputs:
            self.assertEqual(len(session.desyncs(role)), desyncs, session.desyncs(role))
        return session.hashes("host")


class Netplay(HashingPlayers):
    def test_every_machine_reads_both_players_input_at_every_poll(self):
        hashes = self.assert_agree(self.play_hashing("plain", SCRIPTS), 0)
        other_host = self.assert_agree(
            self.play_hashing("other host", {**SCRIPTS, "host": CHANGED_SCRIPTS["host"]}), 0)
        # A time base that differs between the machines is reported once, and the input agrees.
        other_guest = self.assert_agree(
            self.play_hashing("other guest", {**SCRIPTS, "guest": CHANGED_SCRIPTS["guest"]},
                              step=1_000_000), 1)
        self.assertNotEqual(hashes[-1], other_host[-1])
        self.assertNotEqual(hashes[-1], other_guest[-1])
        self.assertNotEqual(other_host[-1], other_guest[-1])

    def test_the_guest_plays_on_the_hosts_card(self):
        save = gci_save("progress", bytes([0x5A]) * 8192)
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


class BetweenHosts(HashingPlayers):
    """This build's runner against the other host's, both ways round."""

    def setUp(self):
        super().setUp()
        peer = Path(PEER_BUILD) / "bin"
        self.peer_app = self.home / "peer app"
        shutil.copytree(peer / "Sys", self.peer_app / "Sys")
        for path in (*peer.glob("BrassvaleRecompRunner*"), *peer.glob("gGQZE4K_recomp*")):
            shutil.copy(path, self.peer_app)

    def peer(self, *arguments, variables=None):
        runner = next(self.peer_app.glob("BrassvaleRecompRunner*"))
        under_wine = runner.suffix == ".exe"

        def host_word(word):
            return f"Z:{word}" if isinstance(word, Path) and under_wine else str(word)

        words = [host_word(word) for word in (*HEADLESS, *arguments)]
        command = ["wine", str(runner)] if under_wine else [str(runner)]
        environment = dict(os.environ)
        environment.update((name, host_word(value)) for name, value in (variables or {}).items())
        process = subprocess.Popen(command + words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, encoding="utf-8", cwd=self.home,
                                   env=environment)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return Output(process)

    def peer_join(self):
        return self.peer("--netplay-join", "127.0.0.1", "--netplay-port", self.port, "--game",
                         self.game, "--user-dir", self.guest_user, "--nickname", "Peer")

    def test_the_other_host_reads_the_same_input(self):
        here = self.assert_agree(self.play_hashing("this host", SCRIPTS), 0)
        # The other host's runner joins, and its time base alone is moved.
        between = self.assert_agree(self.play_hashing(
            "both hosts", SCRIPTS, step=1_000_000,
            guest_runner=lambda words: self.peer(*words, variables={"KV_BOOT_ISO": PAD_HASH})), 1)
        self.assertEqual(here, between)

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
