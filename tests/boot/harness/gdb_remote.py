"""A minimal client of a gdb stub (the GDB remote serial protocol): QEMU's
on a Unix socket, 86Box's on a TCP port.

Enough to stop and resume the guest, set breakpoints, read registers and
read or write guest memory by linear address. Real mode: linear = seg*16+off.
"""
import socket
import struct

# qemu-system-i386 sends these first in its 'g' reply, 32 bits each.
REGISTER_NAMES = ("eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
                  "eip", "eflags", "cs", "ss", "ds", "es", "fs", "gs")
# Host seconds a stub may take to answer: a safety net against a hung
# emulator, never a limit of the guest's.
REPLY_LIMIT = 300.0


def packet(body):
    """body framed as the protocol sends it: $body#checksum."""
    data = body.encode("latin-1")
    return b"$" + data + b"#%02x" % (sum(data) & 0xFF)


def split_packet(buffer):
    """(body, rest) for the first whole packet in buffer, what comes before
    its '$' (acknowledgements) dropped; (None, buffer) while it is not all
    there yet, so that nothing read so far is lost."""
    start = buffer.find(b"$")
    if start < 0:
        return None, b""
    end = buffer.find(b"#", start)
    if end < 0 or len(buffer) < end + 3:
        return None, buffer[start:]
    data, checksum = buffer[start + 1:end], buffer[end + 1:end + 3]
    if int(checksum, 16) != sum(data) & 0xFF:
        raise ConnectionError("gdb stub sent a packet with a wrong checksum: %r" % buffer[start:end + 3])
    return data.decode("latin-1"), buffer[end + 3:]


class GdbRemote:
    def __init__(self, address, timeout=REPLY_LIMIT, linear_eip=False):
        """address: a connected socket, a socket path, or (host, port).
        linear_eip: the stub reports EIP with the CS base added (86Box's),
        made an offset here."""
        self.linear_eip = linear_eip
        if isinstance(address, socket.socket):
            self.sock = address
        else:
            self.sock = socket.socket(socket.AF_INET if isinstance(address, tuple) else socket.AF_UNIX)
            self.sock.settimeout(timeout)
            self.sock.connect(address)
        self.timeout = timeout
        self.sock.settimeout(timeout)
        self.buffer = b""
        self.running = False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def _receive(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("gdb stub closed the connection")
        self.buffer += chunk

    def _send_packet(self, body):
        self.sock.sendall(packet(body))
        while not self.buffer:
            self._receive()
        ack, self.buffer = self.buffer[:1], self.buffer[1:]
        if ack != b"+":
            raise ConnectionError("gdb stub did not acknowledge " + body[:20])

    def _read_packet(self):
        while True:
            body, self.buffer = split_packet(self.buffer)
            if body is not None:
                self.sock.sendall(b"+")
                return body
            self._receive()

    def request(self, body):
        self._send_packet(body)
        return self._read_packet()

    def resume(self):
        self._send_packet("c")
        self.running = True

    def wait_stop(self, timeout=None):
        """The stop reply of a resumed guest; None if none came within
        timeout host seconds (what came of it so far is kept)."""
        self.sock.settimeout(timeout)
        try:
            reply = self._read_packet()
        except socket.timeout:
            return None
        finally:
            self.sock.settimeout(self.timeout)
        self.running = False
        return reply

    def interrupt(self):
        if not self.running:
            return
        self.sock.sendall(b"\x03")
        if self.wait_stop(timeout=self.timeout) is None:
            raise TimeoutError("the gdb stub did not stop the guest in %d host seconds" % self.timeout)

    def set_breakpoint(self, linear, hardware=False):
        kind = 1 if hardware else 0
        return self.request("Z%d,%x,1" % (kind, linear)) == "OK"

    def clear_breakpoint(self, linear, hardware=False):
        kind = 1 if hardware else 0
        return self.request("z%d,%x,1" % (kind, linear)) == "OK"

    def read_memory(self, linear, length):
        out = bytearray()
        while length > 0:
            part = min(length, 1024)
            reply = self.request("m%x,%x" % (linear, part))
            if reply.startswith("E"):
                raise IOError("cannot read guest memory at %x" % linear)
            out += bytes.fromhex(reply)
            linear += part
            length -= part
        return bytes(out)

    def write_memory(self, linear, data):
        reply = self.request("M%x,%x:%s" % (linear, len(data), data.hex()))
        if reply != "OK":
            raise IOError("cannot write guest memory at %x: %s" % (linear, reply))

    def registers(self):
        raw = bytes.fromhex(self.request("g"))
        values = dict(zip(REGISTER_NAMES, struct.unpack_from("<16I", raw)))
        if self.linear_eip:
            values["eip"] = (values["eip"] - values["cs"] * 16) & 0xFFFF
        return values
