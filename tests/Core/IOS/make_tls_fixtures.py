"""Makes, with openssl, a made-up root certificate and a server's certificate and key that it
signs for the host ssl.wc24.invalid: root.der, server.pem and server.key."""

import subprocess
import sys
import tempfile
from pathlib import Path

HOST = "ssl.wc24.invalid"


def openssl(*words, folder):
    subprocess.run(["openssl", *words], cwd=folder, check=True, capture_output=True)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out",
                "root.pem", "-days", "36500", "-subj", "/CN=A made-up root",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", folder=work)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                "server.csr", "-subj", f"/CN={HOST}", folder=work)
        Path(work, "server.ext").write_text(f"subjectAltName=DNS:{HOST}\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "root.pem", "-CAkey", "root.key",
                "-CAcreateserial", "-days", "36500", "-extfile", "server.ext", "-out",
                "server.pem", folder=work)
        openssl("x509", "-in", "root.pem", "-outform", "DER", "-out", "root.der", folder=work)
        for name in ("server.pem", "server.key", "root.der"):
            (out / name).write_bytes(Path(work, name).read_bytes())


if __name__ == "__main__":
    main()
