"""The host's lobby window: a guest shows up in it, and the host starts the game from it."""

import subprocess
import unittest

from desktop import Window
from netplay_runners import Output, Players
from player import wait_for

LOBBY = "^Netplay lobby \\(host\\)$"
READY = (226, 106)
START = (304, 106)
BACKGROUND = (15, 15, 15)


class Lobby(Players):
    def host_with_window(self):
        process = self.start("BrassvaleRecompRunner", "--graphics", "Null", "--audio", "None",
                             "--netplay-host", "--netplay-port", self.port, "--nickname", "Host",
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return Output(process)

    def test_the_host_starts_when_it_is_ready(self):
        host = self.host_with_window()
        host.wait_for("[netplay] hosting on UDP port")
        guest = self.join("--nickname", "Guest")
        host.wait_for("[netplay] Guest joined")
        lobby = Window(LOBBY)
        # The window draws the guest's row and the start after the log has said that it joined.
        wait_for(lambda: lobby.picture().pixel(*START) != BACKGROUND, "the start button", 30)
        # Until the host is ready too, the start does nothing.
        lobby.click(*START)
        self.assertFalse(host.has("[netplay] the game has started"))
        lobby.click(*READY)
        # The button comes alive once the host has heard that its own player is ready.
        wait_for(lambda: lobby.click(*START) or host.has("[netplay] the game has started"),
                 "the start", 30)
        for player in (host, guest):
            player.wait_for("[netplay] the game has started")
        host.process.terminate()
        self.assertEqual(host.exit_code(), 0)
        guest.wait_for("[netplay] the game has stopped", "[netplay] Lost connection to NetPlay server")

    def test_closing_the_lobby_leaves_the_session(self):
        host = self.host_with_window()
        host.wait_for("[netplay] hosting on UDP port")
        Window(LOBBY).close()
        self.assertEqual(host.exit_code(), 0)
        host.assert_has("[netplay] hosting on UDP port")


if __name__ == "__main__":
    unittest.main()
