"""QEMU's human monitor over a unix socket: one command, one reply."""
import socket
import time

PROMPT = b"(qemu) "


def connect_unix(path, timeout=30.0):
    """A socket connected to QEMU's unix socket at path. QEMU opens it
    shortly after it starts; the wait is for that only (a connection
    refused), never for the guest."""
    deadline = time.monotonic() + timeout
    while True:
        sock = socket.socket(socket.AF_UNIX)
        sock.settimeout(timeout)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Monitor:
    def __init__(self, path, timeout=30.0):
        self.sock = connect_unix(path, timeout)
        self._read_to_prompt()

    def _read_to_prompt(self):
        data = b""
        while not data.endswith(PROMPT):
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            data += chunk
        return data

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        if line == "quit":
            return ""
        return self._read_to_prompt().decode("latin-1")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
