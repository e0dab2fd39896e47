"""QEMU's human monitor over a unix socket: one command, one reply."""
import socket
import time

PROMPT = b"(qemu) "


class Monitor:
    def __init__(self, path, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.settimeout(timeout)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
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
