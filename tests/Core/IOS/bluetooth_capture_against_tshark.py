"""Holds the Bluetooth exchange of our own Wii guest program, written as an HCI capture, against
tshark's dissectors."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs


def tshark(capture, *words):
    return subprocess.run(["tshark", "-r", str(capture), *words], capture_output=True, text=True,
                          check=True).stdout


class HCICapture(unittest.TestCase):
    def test_tshark_dissects_the_exchange_with_nothing_malformed(self):
        with tempfile.TemporaryDirectory() as folder:
            capture = Path(folder) / "exchange.pcap"
            env = dict(os.environ, BRASSVALE_HCI_CAPTURE=programs.host_path(capture))
            run = subprocess.run(
                [*programs.command("ios_tests"),
                 "--gtest_filter=Bluetooth.AGuestConnectsARemoteAndReadsItsReportsAcrossAStateLoad"],
                env=env, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

            self.assertEqual(tshark(capture, "-Y", "_ws.malformed || _ws.expert.severity >= error"),
                             "")
            layers = tshark(capture, "-T", "fields", "-e", "frame.protocols").split()
            self.assertEqual(sum(layer.endswith(":bthci_cmd") for layer in layers), 4)
            self.assertGreaterEqual(sum(layer.endswith(":bthci_evt") for layer in layers), 7)
            # On the interrupt channel that the guest accepted: its request for mode 0x37, an
            # output report, and the remote's input reports until they flow.
            reports = tshark(capture, "-Y", "bthid", "-T", "fields", "-e", "frame.p2p_dir", "-e",
                             "bthid.transaction_type", "-e", "bthid.parameter.report_type")
            reports = [tuple(line.split("\t")) for line in reports.splitlines()]
            self.assertEqual(reports.count(("0", "0x0a", "0x02")), 1)
            self.assertGreaterEqual(reports.count(("1", "0x0a", "0x01")), 21)


if __name__ == "__main__":
    unittest.main()
