"""Debugs a guest through the stub: with GDB itself, and with packets that GDB would never send."""

import random
import re
import socket
import subprocess
import time
import unittest

import programs

ELF = programs.guest("debuggee.elf")
PATIENCE = 120


def free_port():
    with socket.socket() as probe:
        probe.bind(("", 0))
        return probe.getsockname()[1]


class StubTest(unittest.TestCase):
    def start(self, port, core="interpreter", program=ELF, settings=()):
        guest = subprocess.Popen(
            programs.command("guestrun")
            + ["--core", core, "--timeout", str(PATIENCE)]
            + ["--set", f"Main.General.GDBPort={port}"]
            + [argument for setting in settings for argument in ("--set", setting)]
            + ["--set", "Main.Interface.DebugModeEnabled=True", programs.host_path(program)],
            stdout=subprocess.PIPE,
            text=True,
        )
        self.addCleanup(guest.communicate)
        self.addCleanup(guest.kill)
        return guest


class WithGdb(StubTest):
    SCRIPT = [
        "break *accumulate",
        "continue",
        "continue",
        'printf "amount %d, total %d\\n", $r3, total',
        "backtrace",
        "stepi",
        'printf "stepped %d\\n", (int)$pc - (int)&accumulate',
        "delete",
        "set var total = 100",
        "watch watched",
        "continue",
        "x/i $pc",
        "delete",
        "stepi",
        'printf "after the store %d\\n", watched',
        "set var exit_code = 9",
        "continue",
    ]

    def test_breaks_steps_watches_and_writes_memory_on_every_core(self):
        # With the data cache modelled, the guest's stores wait in the cache, where GDB must see them.
        runs = [("interpreter", ()), ("cached", ()), ("jit", ())]
        runs += [("interpreter", ("Main.Core.AccurateCPUCache=True",))]
        for core, settings in runs:
            with self.subTest(core=core, settings=settings):
                port = free_port()
                guest = self.start(port, core, settings=settings)
                commands = [f"set tcp connect-timeout {PATIENCE}", f"set remotetimeout {PATIENCE}"]
                commands += ["set architecture powerpc:750", f"target remote 127.0.0.1:{port}"]
                gdb = subprocess.run(
                    ["gdb-multiarch", "-batch", "-nx", ELF]
                    + [f"--eval-command={command}" for command in commands + self.SCRIPT],
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                    timeout=PATIENCE,
                )
                self.assertIn("amount 2, total 1\n", gdb.stdout)
                self.assertRegex(gdb.stdout, r"#1 .* in main \(\) at .*debuggee\.c")
                self.assertIn("stepped 4\n", gdb.stdout)
                self.assertRegex(gdb.stdout, r"SIGTRAP.*\n.*\n.*watched = total;\n=> .*stw")
                self.assertIn("after the store 105\n", gdb.stdout)
                self.assertIn("total 105", guest.communicate(timeout=PATIENCE)[0])
                self.assertEqual(guest.returncode, 9)


class WithGdbMachineInterface(StubTest):
    """Drives GDB line by line, so that it can interrupt a guest that it has let run."""

    def command(self, gdb, line, awaited):
        gdb.stdin.write(line + "\n")
        gdb.stdin.flush()
        for record in gdb.stdout:
            self.assertFalse(record.startswith("^error"), record)
            if record.startswith(awaited):
                return record
        self.fail(f"GDB ended before {awaited}")

    def test_interrupts_a_running_guest_on_every_core(self):
        for core in ("interpreter", "cached", "jit"):
            with self.subTest(core):
                port = free_port()
                guest = self.start(port, core)
                gdb = subprocess.Popen(
                    ["gdb-multiarch", "--interpreter=mi2", "-nx", "-q", ELF],
                    stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                )
                self.addCleanup(gdb.communicate)
                self.addCleanup(gdb.kill)
                # Without it GDB reads no command while the guest runs.
                self.command(gdb, "-gdb-set mi-async on", "^done")
                self.command(gdb, f"-gdb-set tcp connect-timeout {PATIENCE}", "^done")
                # A stub slow to answer under load would otherwise be asked again, and its second
                # answer taken for the reply to the next request.
                self.command(gdb, f"-gdb-set remotetimeout {PATIENCE}", "^done")
                self.command(gdb, "-gdb-set architecture powerpc:750", "^done")
                self.command(gdb, f"-target-select remote 127.0.0.1:{port}", "^connected")

                self.command(gdb, "-exec-continue", "*running")
                self.assertEqual(guest.stdout.readline().strip(), "total 6")
                stop = self.command(gdb, "-exec-interrupt", "*stopped")
                self.assertIn('reason="signal-received"', stop)
                total = self.command(gdb, "-data-evaluate-expression total", "^done")
                self.assertIn('value="6"', total)
                self.command(gdb, "-gdb-set var exit_code = 7", "^done")
                self.command(gdb, "-exec-continue", "*running")
                self.assertEqual(guest.wait(timeout=PATIENCE), 7)


class WithPackets(StubTest):
    def connect(self):
        port = free_port()
        self.guest = self.start(port)
        while not hasattr(self, "link"):
            try:
                self.link = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
            except ConnectionRefusedError:
                self.assertIsNone(self.guest.poll())
                time.sleep(0.02)
        self.addCleanup(self.link.close)

    def read(self, count):
        data = b""
        while len(data) < count:
            data += self.link.recv(count - len(data)) or self.fail("the stub has hung up")
        return data.decode()

    def send(self, payload):
        self.link.sendall(f"${payload}#{sum(payload.encode()) % 256:02x}".encode())
        self.assertEqual(self.read(1), "+")

    def reply(self):
        self.assertEqual(self.read(1), "$")
        payload = "".join(iter(lambda: self.read(1), "#"))
        self.assertEqual(self.read(2), f"{sum(payload.encode()) % 256:02X}")
        return payload

    def ask(self, payload):
        self.send(payload)
        return self.reply()

    def expect(self, exchanges):
        for packet, reply in exchanges:
            self.assertEqual(self.ask(packet), reply, packet[:40])

    def test_registers_and_queries(self):
        self.connect()
        gprs = "".join(f"{0xA0000000 + i:08X}" for i in range(32))
        self.expect([
            ("qC", "QC1"), ("qCRC", ""), ("vCont?", ""), ("Hg0", "OK"), ("Hg2", "E01"), ("T2", "E01"),
            ("G" + gprs, "OK"), ("G" + "0" * 255, "E01"), ("P3=1234567", "E01"), ("g", gprs),
            ("P40=80004000", "OK"), ("?", "T0f40:80004000;01:a0000001;"),
            ("P21=3ff0000000000001", "OK"), ("P21=00000000", "E01"), ("p21", "3FF0000000000001"),
            ("P42=12345678", "OK"), ("p42", "12345678"), ("P45=ffffffff", "OK"), ("p45", "E000FF7F"),
            ("P75=0000beef", "OK"), ("p7a", "0000BEEF"), ("p57", "00083214"), ("p69", "0" * 16),
            ("p7b", "E01"), ("p8f", "E01"), ("P7b=00000000", "E01"), ("p", "E01"), ("P", "E01"),
        ])

    def test_memory_is_reached_through_translation_and_only_within_ram(self):
        self.connect()
        self.expect([
            ("M81000000,8:0011223344556677", "OK"), ("Mc1000001,1:ff", "OK"),
            ("M81000000,2:abc", "E01"), ("M81000000,ffffffff:00", "E01"), ("M81000000,1", "E01"),
            ("m81000000,8", "00FF223344556677"),
            ("M817ffffe,4:01020304", "E00"), ("m817ffffe,2", "0000"), ("m817ffffe,4", "E00"),
            ("m90000000,4", "E00"), ("m81000000,1387", "E01"), ("m81100000,1386", "00" * 4998),
            ("m81000000", "E01"), ("m", "E01"), ("Z5,0,4", "E01"), ("Z0", "E01"), ("z2,0,4", "OK"),
            ("M7e000000,2:abcd", "OK"), ("m7e000000,2", "ABCD"),
        ])

    def test_damaged_packets_are_refused_and_not_carried_out(self):
        self.connect()
        self.link.sendall(b"+x$k#00")
        self.assertEqual(self.read(1), "-")
        self.link.sendall(b"$" + b"k" * 10000)
        self.assertEqual(self.read(1), "-")
        self.assertEqual(self.ask("qAttached"), "1")

    def test_garbled_requests_get_a_proper_answer(self):
        self.connect()
        answers = re.compile(r"OK|E0[0-2]|[0-9A-F]*|T0f40:[0-9a-f]{8};01:[0-9a-f]{8};|QC1|m1|l|1|00"
                             r"|cputype:18;cpusubtype:9;ostype:unknown;vendor:unknown;endian:big;ptrsize:4"
                             r"|swbreak\+;hwbreak\+")
        pieces = ["", ",", ":", "=", "-", "0", "1", "7", "f", "80", "ffffffff", "81000000", "x", "#"]
        shuffle = random.Random(5)
        for _ in range(400):
            packet = shuffle.choice("?gGpPmMzZHTq") + "".join(shuffle.choices(pieces, k=shuffle.randrange(6)))
            answer = self.ask(packet.replace("#", ""))
            self.assertIsNotNone(answers.fullmatch(answer), f"{packet} got {answer[:40]}")
        self.assertEqual(self.ask("qC"), "QC1")

    def test_a_running_guest_is_interrupted_with_one_stop_reply(self):
        self.connect()
        self.send("c")
        self.assertEqual(self.guest.stdout.readline().strip(), "total 6")
        self.link.sendall(b"\x03")
        stop = self.reply()
        self.assertEqual(stop[:15], f"T0540:{self.ask('p40').lower()};")
        self.send("k")
        self.assertEqual(self.link.recv(1), b"")

    def test_a_port_that_is_taken_leaves_the_stub_off(self):
        with socket.create_server(("", 0)) as other:
            guest = self.start(other.getsockname()[1], program=programs.guest("hello.dol"))
            self.assertEqual(guest.wait(timeout=PATIENCE), 0)


if __name__ == "__main__":
    unittest.main()
