"""Listens to a guest program that plays notes through AX: in the dump, and at the real outputs."""

import array
import cmath
import math
import os
import subprocess
import tempfile
import time
import unittest
import wave
from pathlib import Path

import programs

# Pitch, seconds, and the amplitudes on the left and on the right.
NOTES = [(1000, 0.5, 16000, 0), (1500, 0.5, 0, 16000), (500, 0.25, 11314, 11314),
         (500, 0.25, 11314, 11314)]
WINDOW = 4096
TIMEOUT = 120


def fft(values):
    if len(values) == 1:
        return values
    even, odd = fft(values[0::2]), fft(values[1::2])
    turned = [cmath.exp(-1j * math.pi * k / len(odd)) * value for k, value in enumerate(odd)]
    return [a + b for a, b in zip(even, turned)] + [a - b for a, b in zip(even, turned)]


def analyse(samples, rate):
    """The strongest frequency, and the share of the power that is not close to it."""
    windowed = [s * math.sin(math.pi * i / len(samples)) ** 2 for i, s in enumerate(samples)]
    power = [abs(value) ** 2 for value in fft(windowed)[: len(samples) // 2]]
    peak = power.index(max(power))
    return peak * rate / len(samples), 1 - sum(power[max(peak - 4, 0) : peak + 5]) / sum(power)


def amplitude(samples):
    return math.sqrt(2 * sum(s * s for s in samples) / len(samples))


def split_channels(data):
    samples = array.array("h", data[: len(data) // 4 * 4])
    return samples[0::2], samples[1::2]


def find_notes(left, right, rate):
    """The first and last frame of each sound."""
    notes = []
    for i in (i for i, frame in enumerate(zip(left, right)) if frame != (0, 0)):
        if notes and i - notes[-1][1] < rate // 10:
            notes[-1][1] = i
        else:
            notes.append([i, i])
    return notes


class Tones(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = Path(scratch.name)

    def play(self, *settings, **environment):
        command = programs.command("guestrun") + [
            programs.host_path(programs.guest("tones.dol")),
            "--user-dir", programs.host_path(self.folder / "user")]
        for setting in settings:
            command += ["--set", f"Main.{setting}"]
        result = subprocess.run(command, env=os.environ | environment, timeout=TIMEOUT, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout)

    def play_aloud(self, backend, **environment):
        self.play(f"DSP.Backend={backend}", "Core.EmulationSpeed=1", **environment)

    def start(self, *command, **options):
        process = subprocess.Popen(command, **options)
        self.addCleanup(process.wait)
        self.addCleanup(process.terminate)
        return process

    def wait_for(self, condition):
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)

    def assert_heard(self, data):
        """A busy host may stutter, so it is enough that each note is heard somewhere, in order."""
        left, right = split_channels(data)
        heard = []
        for start in range(0, len(left) - 1024, 512):
            sides = left[start : start + 1024], right[start : start + 1024]
            loud = tuple(amplitude(side) > 5000 for side in sides)
            if any(loud):
                pitch, _ = analyse(max(sides, key=amplitude), 48000)
                heard.append((round(pitch / 100) * 100, *loud))
        remaining = iter(heard)
        for pitch, _, on_left, on_right in NOTES:
            self.assertIn((pitch, on_left > 0, on_right > 0), remaining, set(heard))

    def test_the_dump_has_each_pitch_channel_loop_and_stop(self):
        self.play("DSP.DumpAudio=True")
        (path,) = self.folder.glob("user/Dump/Audio/*_dspdump.wav")
        with wave.open(str(path)) as dump:
            rate = dump.getframerate()
            self.assertEqual((dump.getnchannels(), dump.getsampwidth(), rate), (2, 2, 32028))
            self.assertEqual(44 + 4 * dump.getnframes(), path.stat().st_size)
            left, right = split_channels(dump.readframes(dump.getnframes()))

        notes = find_notes(left, right, rate)
        self.assertEqual(len(notes), len(NOTES))
        for (first, last), (pitch, seconds, *amplitudes) in zip(notes, NOTES):
            with self.subTest(pitch=pitch, first=first):
                self.assertAlmostEqual((last - first) / rate, seconds, delta=0.011)
                sides = [side[first + 1000 : first + 1000 + WINDOW] for side in (left, right)]
                for side, expected in zip(sides, amplitudes):
                    self.assertAlmostEqual(amplitude(side), expected, delta=200)
                # The window spans a dozen loops, so a click at the loop's seam would show.
                found, impurity = analyse(max(sides, key=amplitude), rate)
                self.assertAlmostEqual(found, pitch, delta=rate / WINDOW)
                self.assertLess(impurity, 1e-4)

    def test_the_game_goes_on_without_a_device(self):
        nowhere = f"unix:{self.folder}/nowhere"
        for backend in ("Cubeb", "No such output", "WASAPI (Exclusive Mode)"):
            with self.subTest(backend):
                self.play(f"DSP.Backend={backend}", PULSE_SERVER=nowhere)

    # Wine's sound goes through its own drivers, and it has no OpenAL.
    if not programs.WINDOWS:

        def test_cubeb_is_heard_by_a_sound_server(self):
            socket, recording = self.folder / "socket", self.folder / "heard.raw"
            # The server is to have no dealings with a desktop's display or message bus.
            server = {"PULSE_SERVER": f"unix:{socket}", "HOME": str(self.folder),
                      "XDG_RUNTIME_DIR": str(self.folder), "DISPLAY": "",
                      "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.folder}/no-bus"}
            quiet = {"env": os.environ | server, "stderr": subprocess.DEVNULL}
            self.start("pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                       "--use-pid-file=no", "--disable-shm",
                       "-L", "module-null-sink sink_name=ear rate=48000 norewinds=1",
                       "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
                       **quiet)
            self.wait_for(lambda: subprocess.run(["pactl", "info"], stdout=subprocess.DEVNULL,
                                                 **quiet).returncode == 0)
            with recording.open("wb") as output:
                self.start("parec", "-d", "ear.monitor", "--format=s16le", "--rate=48000",
                           "--channels=2", "--latency-msec=20", stdout=output, **quiet)
            self.wait_for(lambda: recording.stat().st_size > 0)

            self.play_aloud("Cubeb", **server)
            self.assert_heard(recording.read_bytes())

        def test_openal_is_heard_by_its_file_writer(self):
            recording, configuration = self.folder / "heard.wav", self.folder / "openal.conf"
            configuration.write_text(
                "[general]\ndrivers=wave\nfrequency=48000\nchannels=stereo\nsample-type=int16\n"
                f"period_size=256\n[wave]\nfile={recording}\n")
            self.play_aloud("OpenAL", ALSOFT_CONF=str(configuration))
            data = recording.read_bytes()
            self.assert_heard(data[data.index(b"data") + 8 :])


if __name__ == "__main__":
    unittest.main()
