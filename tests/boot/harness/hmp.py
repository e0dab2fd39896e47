"""QEMU's human monitor over a unix socket: one command, one reply; and the
unix sockets QEMU connects to as it starts (its monitor, QMP and gdb stub).

Every wait here is for QEMU itself, never for the guest; its limit is a
safety net that ends a hung QEMU as an error that says so.
"""
import os
import select
import socket

PROMPT = b"(qemu) "
# Host seconds; a loaded host makes QEMU slow to start or answer, never this slow.
CONNECT_LIMIT = 300.0
REPLY_LIMIT = 300.0


def listen_unix(path):
    """A socket listening at path, for QEMU to connect to (its chardev's client mode)."""
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(1)
    return listener


def accept_from(listener, pid, limit=CONNECT_LIMIT):
    """The connection process `pid` makes to listener: blocks until it
    connects, or raises once it has ended without connecting."""
    pidfd = os.pidfd_open(pid)
    try:
        ready, _, _ = select.select([listener, pidfd], [], [], limit)
    finally:
        os.close(pidfd)
    if listener in ready:
        connection, _ = listener.accept()
        connection.settimeout(REPLY_LIMIT)
        return connection
    if ready:
        raise ConnectionError("QEMU ended before it connected to %s" % listener.getsockname())
    raise TimeoutError("QEMU did not connect to %s in %d host seconds"
                       % (listener.getsockname(), limit))


def read_until(sock, ending):
    """What sock sends up to and including the first `ending`."""
    data = b""
    while not data.endswith(ending):
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("QEMU closed its monitor")
        data += chunk
    return data


class Monitor:
    def __init__(self, sock):
        """sock: a connection to QEMU's monitor (accept_from)."""
        self.sock = sock
        read_until(self.sock, PROMPT)

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        if line == "quit":
            return ""
        return read_until(self.sock, PROMPT).decode("latin-1")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
