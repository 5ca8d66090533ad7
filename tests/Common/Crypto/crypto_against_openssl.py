"""Holds SHA-1, HMAC, AES and the elliptic curve against Python's hashes and the openssl tool."""

import hashlib
import hmac
import random
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs

ORDER = 0x01000000000000000000000000000013E974E72F8A6922031D2603CFE0D7
CURVE_OID = bytes.fromhex("06052b8104001b")
SIZE = 30
rng = random.Random(1)


def ask(requests, *options):
    lines = "".join(" ".join([name, *(operand.hex() or "-" for operand in operands)]) + "\n"
                    for name, *operands in requests)
    output = subprocess.check_output([*programs.command("crypto_probe"), *options],
                                     input=lines, text=True)
    return [bytes.fromhex(line) for line in output.splitlines()]


def openssl(*arguments, data=b""):
    return subprocess.run(["openssl", *map(str, arguments)], input=data, capture_output=True,
                          check=True).stdout


def der(tag, body):
    return bytes([tag, len(body)]) + body


def number(value):
    return value.to_bytes(SIZE, "big")


class BothPaths(unittest.TestCase):
    def check(self, cases):
        requests, expected = zip(*cases)
        for options in ([], ["--software"]):
            with self.subTest(options=options):
                self.assertEqual(ask(requests, *options), list(expected))

    def test_sha1_of_every_padding_length_whole_and_in_pieces(self):
        cases = []
        for length in [*range(200), 0x8000]:
            data = rng.randbytes(length)
            cuts = sorted(rng.choices(range(length + 1), k=4))
            pieces = [data[start:end] for start, end in zip([0, *cuts], [*cuts, length])]
            digest = hashlib.sha1(data).digest()
            cases += [(("digest", data), digest), (("pieces", *pieces), digest)]
        self.check(cases)

    def test_hmac(self):
        pairs = [(rng.randbytes(k), rng.randbytes(m)) for k in (0, 20, 64, 65) for m in (0, 100)]
        self.check([(("hmac", key, text), hmac.digest(key, text, "sha1")) for key, text in pairs])

    def test_aes(self):
        def encrypt(mode, key, iv, data):
            return openssl("enc", f"-aes-128-{mode}", "-nopad", "-K", key.hex(),
                           "-iv", (iv or bytes(16)).hex(), data=data)

        cases = []
        for length in (0, 16, 144, 160, 176, 320, 0x7C00):
            for iv in (b"", rng.randbytes(16)):
                key, plain = rng.randbytes(16), rng.randbytes(length)
                cipher = encrypt("cbc", key, iv, plain)
                next_iv = cipher[-16:] or iv or bytes(16)
                cases += [(("encrypt", key, iv, plain), cipher + next_iv),
                          (("decrypt", key, iv, cipher), plain + next_iv),
                          (("ofb", key, iv, plain[3:]), encrypt("ofb", key, iv, plain[3:]))]
        self.check(cases)


class Curve(unittest.TestCase):
    # Keys are used as they are, so those beyond the order must work too.
    KEYS = [1, ORDER - 1, rng.randrange(ORDER), 2 * ORDER + 5, 2 ** (8 * SIZE) - 1]
    DIGEST = hashlib.sha1(b"ticket").digest()

    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def write(self, name, data):
        (self.folder / name).write_bytes(data)
        return self.folder / name

    def key_file(self, key):
        body = der(0x02, b"\1") + der(0x04, number(key % ORDER)) + der(0xA0, CURVE_OID)
        return self.write("key", der(0x30, body))

    def public_der(self, key):
        return openssl("ec", "-inform", "DER", "-in", self.key_file(key), "-pubout",
                       "-outform", "DER")

    def public_point(self, key):
        return self.public_der(key)[-2 * SIZE:]

    def use_key(self, key, *arguments):
        return openssl("pkeyutl", "-keyform", "DER", "-inkey", self.key_file(key), *arguments,
                       data=self.DIGEST)

    def test_public_keys(self):
        self.assertEqual(ask([("public", number(key)) for key in [0, ORDER, *self.KEYS]]),
                         [bytes(2 * SIZE)] * 2 + [self.public_point(key) for key in self.KEYS])

    def test_shared_secret(self):
        ours, theirs = rng.randrange(ORDER), rng.randrange(ORDER)
        peer = self.write("peer", self.public_der(theirs))
        [point] = ask([("shared", number(ours), self.public_point(theirs))])
        self.assertEqual(point[:SIZE],
                         self.use_key(ours, "-derive", "-peerform", "DER", "-peerkey", peer))

    def test_openssl_accepts_our_signatures(self):
        signatures = ask([("sign", number(key), self.DIGEST) for key in self.KEYS])
        for key, signature in zip(self.KEYS, signatures, strict=True):
            halves = [int.from_bytes(half, "big") for half in (signature[:SIZE], signature[SIZE:])]
            body = b"".join(der(0x02, n.to_bytes(n.bit_length() // 8 + 1, "big")) for n in halves)
            file = self.write("signature", der(0x30, body))
            self.assertIn(b"Verified Successfully", self.use_key(key, "-verify", "-sigfile", file))

    def test_we_accept_openssl_signatures_and_no_others(self):
        key = rng.randrange(ORDER)
        point, body = self.public_point(key), self.use_key(key, "-sign")[2:]
        r = int.from_bytes(body[2:2 + body[1]], "big")
        s = int.from_bytes(body[4 + body[1]:], "big")
        cases = [(r, s, self.DIGEST), (r, s, bytes(20)), (r ^ 1, s, self.DIGEST),
                 (0, 0, self.DIGEST), (ORDER, s, self.DIGEST), (r, s + ORDER, self.DIGEST)]
        answers = ask([("verify", point, number(r) + number(s), digest) for r, s, digest in cases])
        self.assertEqual(answers, [b"\1"] + [b"\0"] * 5)


if __name__ == "__main__":
    unittest.main()
