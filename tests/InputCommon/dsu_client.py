"""Plays a DSU server of its own on loopback for the client in dsu_probe: a controller appears with
the server's first answer, moves with the pad data, keeps still for datagrams with a bad CRC or from
another sender, and goes once the server has been silent for a second. Port information from
another sender adds nothing, and the Entries setting is taken as written."""

import os
import socket
import struct
import subprocess
import threading
import time
import unittest
import zlib
from pathlib import Path

PROBE = Path(os.environ.get("BRASSVALE_BUILD", "build/linux")) / "bin" / "dsu_probe"
PORT_INFO, PAD_DATA = 0x100001, 0x100002
MAC = bytes([1, 2, 3, 4, 5, 6])
SLOT = 1
TIMEOUT = 20


def server_message(kind, body, crc_override=None):
    data = bytearray(struct.pack("<4sHHII", b"DSUS", 1001, 4 + len(body), 0, 0))
    data += struct.pack("<I", kind) + body
    crc = zlib.crc32(bytes(data)) if crc_override is None else crc_override
    data[8:12] = struct.pack("<I", crc)
    return bytes(data)


def port_part(state, battery=3, connected=1, slot=SLOT):
    return struct.pack("<BBBB6sBB", slot, state, 2, 1, MAC, battery, connected)


def pad_data(left_x=128, cross=0, accel_y=0.0, yaw=0.0, touch=(0, 0, 0), crc_override=None):
    touch_id, touch_x, touch_y = touch
    body = port_part(2) + struct.pack("<I", 7) + bytes([0, 0, 0, 0, left_x, 128, 128, 128])
    analog = bytearray(12)
    analog[49 - 44] = cross
    body += bytes(analog) + struct.pack("<BBhh", 1, touch_id, touch_x, touch_y) + bytes(6)
    body += struct.pack("<Q6f", 0, 0.0, accel_y, 0.0, 0.0, yaw, 0.0)
    message = server_message(PAD_DATA, body, crc_override)
    assert len(message) == 100
    return message


def check_request(data):
    """The client's request: its header, its CRC, and its type."""
    if len(data) != 28 or data[:4] != b"DSUC":
        raise AssertionError(f"not a client request: {data!r}")
    version, length, crc = struct.unpack_from("<HHI", data, 4)
    zeroed = data[:8] + bytes(4) + data[12:]
    if version != 1001 or length != 12 or crc != zlib.crc32(zeroed):
        raise AssertionError(f"bad request header: {data!r}")
    return struct.unpack_from("<I", data, 16)[0]


class Server:
    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(0.05)
        self.answering = True
        self.pad = pad_data()
        self.device_address = None
        self.requests = []
        self.port_info_senders = []
        self.last_answer = 0.0
        self.stopped = False
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while not self.stopped:
            try:
                data, sender = self.socket.recvfrom(128)
            except socket.timeout:
                continue
            kind = check_request(data)
            self.requests.append(kind)
            if kind == PORT_INFO:
                self.port_info_senders.append(sender)
            if kind == PORT_INFO and self.answering:
                self.socket.sendto(server_message(PORT_INFO, port_part(2)), sender)
                self.last_answer = time.monotonic()
            elif kind == PAD_DATA:
                if data[20] != 1 or data[21] != SLOT:
                    raise AssertionError(f"pad data asked for the wrong slot: {data!r}")
                self.device_address = sender
                self.socket.sendto(self.pad, sender)

    def push(self, message, sock=None):
        (sock or self.socket).sendto(message, self.device_address)

    def wait_for_port_info_requests(self, count):
        """Waits until the client has asked for port information count more times."""
        wanted = len(self.port_info_senders) + count
        deadline = time.monotonic() + TIMEOUT
        while len(self.port_info_senders) < wanted:
            if time.monotonic() > deadline:
                raise AssertionError("the client stopped asking for port information")
            time.sleep(0.01)

    def stop(self):
        self.stopped = True
        self.thread.join()
        self.socket.close()


class Probe:
    def __init__(self, port, entries=None):
        entries = entries or f"DS4:127.0.0.1:{port};"
        self.process = subprocess.Popen([str(PROBE), entries],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def poll(self):
        self.process.stdin.write("poll\n")
        self.process.stdin.flush()
        count = int(self.process.stdout.readline().split()[1])
        devices = []
        for _ in range(count):
            fields = self.process.stdout.readline().split()
            devices.append({key: float(value) for key, value in
                            (field.split("=") for field in fields[3:])} | {"name": fields[1]})
        return devices

    def poll_until(self, condition):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            devices = self.poll()
            if condition(devices):
                return devices
        raise AssertionError(f"the devices never became what was asked for: {devices}")

    def change_another_setting(self):
        self.process.stdin.write("change\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "changed"

    def quit(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait(TIMEOUT)


class DSUClient(unittest.TestCase):
    def test_a_controller_appears_moves_and_goes(self):
        server = Server()
        probe = Probe(server.socket.getsockname()[1])
        try:
            [device] = probe.poll_until(lambda devices: len(devices) == 1)
            self.assertEqual(device["name"], "DS4")
            self.assertEqual(device["LeftX+"], 0.0)
            self.assertAlmostEqual(device["TouchX+"], 0.959, places=6)
            self.assertAlmostEqual(device["TouchY+"], 0.94, places=6)

            # The device asks for its slot's pad data, and takes what comes back.
            server.pad = pad_data(left_x=255, cross=255, accel_y=1.0, yaw=90.0, touch=(1, 100, 0))
            probe.poll_until(lambda devices: server.device_address is not None)
            server.push(server.pad)
            [device] = probe.poll_until(lambda devices: devices and devices[0]["LeftX+"] == 1.0)
            self.assertEqual(device["Cross"], 1.0)
            self.assertAlmostEqual(device["AccelDown"], 9.80665, places=5)
            self.assertAlmostEqual(device["GyroYawRight"], 1.570796, places=5)
            self.assertEqual(device["Battery"], 60.0)

            # A bad CRC and another sender change nothing: had either been taken, the touch that
            # they move would have moved back by less, clamped, when the next datagram came.
            server.push(pad_data(left_x=0, touch=(1, 2100, 0), crc_override=0x12345678))
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
                stranger.bind(("127.0.0.1", 0))
                server.push(pad_data(left_x=0, touch=(1, 2100, 0)), stranger)
            server.push(pad_data(left_x=255, cross=128, touch=(1, 100, 0)))
            [device] = probe.poll_until(lambda devices: devices and devices[0]["Cross"] < 1.0)
            self.assertEqual(device["LeftX+"], 1.0)
            self.assertAlmostEqual(device["TouchX+"], 0.959, places=6)

            # The same finger moving moves the touch, as far as its range goes.
            server.push(pad_data(left_x=255, cross=255, touch=(1, 2100, 0)))
            [device] = probe.poll_until(lambda devices: devices and devices[0]["TouchX+"] == 1.0)
            self.assertEqual(device["LeftX+"], 1.0)

            server.answering = False
            silent_since = server.last_answer
            probe.poll_until(lambda devices: not devices)
            self.assertGreaterEqual(time.monotonic() - silent_since, 1.0)
        finally:
            probe.quit()
            server.stop()
        self.assertIn(PORT_INFO, server.requests)
        self.assertIn(PAD_DATA, server.requests)

    def test_port_information_counts_only_from_the_server(self):
        server = Server()
        probe = Probe(server.socket.getsockname()[1])
        try:
            probe.poll_until(lambda devices: len(devices) == 1)
            client = server.port_info_senders[-1]
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
                stranger.bind(("127.0.0.1", 0))
                stranger.sendto(server_message(PORT_INFO, port_part(2, slot=2)), client)
            # Two more rounds of requests: the stranger's datagram has been read by then.
            server.wait_for_port_info_requests(2)
            self.assertEqual(len(probe.poll()), 1)
        finally:
            probe.quit()
            server.stop()

    def test_the_entries_are_taken_as_written(self):
        server = Server()
        port = server.socket.getsockname()[1]
        # No ";" after the last entry, and a port that only wrapping to 16 bits would make valid.
        probe = Probe(port, f"Wrapped:127.0.0.1:{port - 65536};DS4:127.0.0.1:{port}")
        try:
            [device] = probe.poll_until(lambda devices: len(devices) == 1)
            self.assertEqual(device["name"], "DS4")
            # Another setting's change leaves the client and its device as they were.
            probe.change_another_setting()
            self.assertEqual(len(probe.poll()), 1)
            server.wait_for_port_info_requests(3)
            self.assertEqual(len(set(server.port_info_senders)), 1)
            self.assertEqual([device["name"] for device in probe.poll()], ["DS4"])
        finally:
            probe.quit()
            server.stop()


if __name__ == "__main__":
    unittest.main()
