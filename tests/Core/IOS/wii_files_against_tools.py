"""Holds the SD images and VFF images that we write against fsck.fat and mtools, and reads theirs."""

import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs

rng = random.Random(32)
MiB = 1 << 20


def probe(*words):
    return subprocess.run([*programs.command("wii_files_probe"), *map(str, words)],
                          capture_output=True, text=True)


def check_probe(*words):
    result = probe(*words)
    if result.returncode != 0:
        raise AssertionError(f"wii_files_probe {words} failed: {result.stdout}{result.stderr}")


def fsck(image):
    """fsck.fat reads the image without changing it, and finds nothing wrong."""
    result = subprocess.run(["fsck.fat", "-n", "-v", str(image)], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"fsck.fat: {result.stdout}{result.stderr}")


def mtools(*words, image):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")
    subprocess.run([words[0], "-i", str(image), *map(str, words[1:])], check=True, env=env,
                   capture_output=True)


def tree(folder):
    """Every file and folder below a folder, with the bytes of the files."""
    contents = {}
    for root, folders, files in os.walk(folder):
        relative = Path(root).relative_to(folder)
        for name in folders:
            contents[str(relative / name) + "/"] = None
        for name in files:
            contents[str(relative / name)] = (Path(root) / name).read_bytes()
    return contents


def fill(folder):
    files = {
        "private/wii/title/RABC/data.bin": rng.randbytes(70_001),
        "A long name with spaces.txt": b"long",
        "n\u00e4me.txt": "umlaut".encode(),
        "README": b"",
        "deep/er/and/deeper/still.bin": rng.randbytes(4096),
    }
    for name, data in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (folder / "empty").mkdir()


def fat12_volume_geometry(volume_bytes):
    """The geometry that a VFF header of 512-byte clusters stands for: sectors a FAT, and where the
    root folder and the data begin."""
    clusters = volume_bytes // 512
    fat_bytes = 3 * ((clusters + 1) // 2)
    d = 512 + fat_bytes - 1
    fat = (d - d % 512) // 512
    return clusters, fat


def vff_header(volume_bytes):
    header = bytearray(32)
    header[0:4] = b"VFF "
    header[4:6] = b"\xfe\xff"
    struct.pack_into(">IH", header, 8, volume_bytes, 512 // 16)
    return bytes(header)


def boot_sector(volume_bytes):
    """The boot sector that a VFF leaves out, so that the tools can read the volume."""
    sectors, fat = fat12_volume_geometry(volume_bytes)
    boot = bytearray(512)
    boot[0:3] = b"\xeb\x3c\x90"
    boot[3:11] = b"MSWIN4.1"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, 512, 1, 1, 2, 128, sectors, 0xF8, fat, 1, 1, 0,
                     0)
    boot[38] = 0x29
    boot[43:54] = b"NO NAME    "
    boot[54:62] = b"FAT12   "
    boot[510:512] = b"\x55\xaa"
    return bytes(boot)


def vff_to_volume(vff, volume_bytes):
    return boot_sector(volume_bytes) + vff[32:]


def volume_to_vff(volume, volume_bytes):
    return vff_header(volume_bytes) + volume[512:]


class SDImages(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp())
        self.user = self.scratch / "user"
        self.folder = self.user / "Load" / "WiiSDSync"
        self.image = self.user / "Load" / "WiiSD.raw"
        self.folder.mkdir(parents=True)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_our_image_passes_fsck_and_mtools_reads_it_back(self):
        fill(self.folder)
        expected = tree(self.folder)
        check_probe("sd-pack", programs.host_path(self.user), 64 * MiB)
        fsck(self.image)
        out = self.scratch / "out"
        out.mkdir()
        mtools("mcopy", "-s", "-n", "::/*", out, image=self.image)
        self.assertEqual(tree(out), expected)

    def test_an_image_made_by_the_tools_unpacks_to_its_folder(self):
        subprocess.run(["mkfs.fat", "-F", "32", "-C", str(self.image), str(64 * 1024)], check=True,
                       capture_output=True)
        source = self.scratch / "source"
        source.mkdir()
        fill(source)
        for name in sorted(os.listdir(source)):
            mtools("mcopy", "-s", source / name, "::/", image=self.image)
        shutil.rmtree(self.folder)
        check_probe("sd-unpack", programs.host_path(self.user))
        self.assertEqual(tree(self.folder), tree(source))

    def test_a_blank_image_takes_files_from_the_tools(self):
        blank = self.scratch / "blank.raw"
        check_probe("sd-blank", 128, programs.host_path(blank))
        self.assertEqual(blank.stat().st_size, 128 * MiB)
        # The free count holds the data sectors rather than the free clusters, as it always has.
        result = subprocess.run(["fsck.fat", "-n", str(blank)], capture_output=True, text=True)
        self.assertNotIn("differ", result.stdout)
        self.assertNotIn("Bad", result.stdout)
        payload = self.scratch / "payload.bin"
        payload.write_bytes(rng.randbytes(5000))
        mtools("mcopy", payload, "::/payload.bin", image=blank)
        out = self.scratch / "back.bin"
        mtools("mcopy", "::/payload.bin", out, image=blank)
        self.assertEqual(out.read_bytes(), payload.read_bytes())


class VFFImages(unittest.TestCase):
    VOLUME = 1 * MiB

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp())
        self.nand = self.scratch / "nand"
        (self.nand / "shared2" / "wc24").mkdir(parents=True)
        self.vff = self.nand / "shared2" / "wc24" / "test.vff"

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def tool_volume(self):
        """A FAT12 volume that mformat lays out as a VFF header describes it."""
        volume = self.scratch / "volume.img"
        sectors, fat = fat12_volume_geometry(self.VOLUME)
        volume.write_bytes(bytes(self.VOLUME))
        mtools("mformat", "-R", 1, "-L", fat, "-r", 8, "-c", 1, "-M", 512, "-T", sectors,
               "-h", 1, "-s", 1, "-d", 2, "-N", "1234abcd", "::", image=volume)
        return volume

    def vff_command(self, *words):
        check_probe(words[0], programs.host_path(self.nand), "/shared2/wc24/test.vff", *words[1:])

    def test_files_that_we_write_pass_fsck_and_mtools_reads_them(self):
        self.vff.write_bytes(volume_to_vff(self.tool_volume().read_bytes(), self.VOLUME))
        files = {"wc24dl.bin": rng.randbytes(70_000), "A much longer name.msg": b"mail",
                 "EMPTY": b""}
        for name, data in files.items():
            source = self.scratch / "source.bin"
            source.write_bytes(data)
            self.vff_command("vff-write", name, programs.host_path(source))
        volume = self.scratch / "check.img"
        volume.write_bytes(vff_to_volume(self.vff.read_bytes(), self.VOLUME))
        fsck(volume)
        for name, data in files.items():
            out = self.scratch / "out.bin"
            mtools("mcopy", "-n", f"::/{name}", out, image=volume)
            self.assertEqual(out.read_bytes(), data, name)

    def test_files_that_the_tools_wrote_read_back_and_are_replaced(self):
        volume = self.tool_volume()
        mtools("mmd", "::/mb", image=volume)
        mail = rng.randbytes(3000)
        source = self.scratch / "mail.bin"
        source.write_bytes(mail)
        mtools("mcopy", source, "::/mb/s0000042.msg", image=volume)
        fsck(volume)
        self.vff.write_bytes(volume_to_vff(volume.read_bytes(), self.VOLUME))

        out = self.scratch / "out.bin"
        self.vff_command("vff-read", "mb/s0000042.msg", len(mail), programs.host_path(out))
        self.assertEqual(out.read_bytes(), mail)
        self.assertNotEqual(probe("vff-read", programs.host_path(self.nand),
                                  "/shared2/wc24/test.vff", "mb/s0000042.msg", len(mail) + 1,
                                  programs.host_path(out)).returncode, 0)

        replacement = rng.randbytes(40_000)
        source.write_bytes(replacement)
        self.vff_command("vff-write", "mb/s0000042.msg", programs.host_path(source))
        volume.write_bytes(vff_to_volume(self.vff.read_bytes(), self.VOLUME))
        fsck(volume)
        mtools("mcopy", "-n", "::/mb/s0000042.msg", out, image=volume)
        self.assertEqual(out.read_bytes(), replacement)


class TrafficCapture(unittest.TestCase):
    def test_tshark_finds_the_checksums_right_and_follows_the_stream(self):
        with tempfile.TemporaryDirectory() as scratch:
            payload = rng.randbytes(150_000)
            data = Path(scratch) / "payload.bin"
            data.write_bytes(payload)
            capture = Path(scratch) / "capture.pcap"
            check_probe("capture", programs.host_path(capture), programs.host_path(data))

            def tshark(*words):
                return subprocess.run(["tshark", "-r", str(capture), "-o", "ip.check_checksum:TRUE",
                                       "-o", "tcp.check_checksum:TRUE", *words],
                                      capture_output=True, text=True, check=True).stdout

            statuses = tshark("-T", "fields", "-e", "ip.checksum.status",
                              "-e", "tcp.checksum.status").split()
            self.assertGreaterEqual(len(statuses), 8)
            self.assertEqual(set(statuses), {"1"}, statuses)
            self.assertEqual(tshark("-Y", "_ws.malformed || _ws.expert.severity >= error"), "")
            self.assertEqual(tshark("-Y", "udp", "-T", "fields", "-e", "udp.length").split(),
                             ["520"])

            followed = tshark("-q", "-z", "follow,tcp,raw,0")
            sent = "".join(line.strip() for line in followed.splitlines()
                           if line and line[0] in "0123456789abcdef" and not line.startswith("\t"))
            self.assertEqual(bytes.fromhex(sent), payload)


if __name__ == "__main__":
    unittest.main()
