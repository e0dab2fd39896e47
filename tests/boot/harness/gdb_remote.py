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


class GdbRemote:
    def __init__(self, address, timeout=30.0, linear_eip=False):
        """address: a socket path, or (host, port). linear_eip: the stub
        reports EIP with the CS base added (86Box's), made an offset here."""
        self.linear_eip = linear_eip
        self.sock = socket.socket(socket.AF_INET if isinstance(address, tuple) else socket.AF_UNIX)
        self.sock.settimeout(timeout)
        self.sock.connect(address)
        self.buffer = b""
        self.running = False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def _send_packet(self, body):
        data = body.encode("latin-1")
        packet = b"$" + data + b"#%02x" % (sum(data) & 0xFF)
        self.sock.sendall(packet)
        if self._read_byte() != b"+":
            raise ConnectionError("gdb stub did not acknowledge " + body[:20])

    def _read_byte(self):
        while not self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("gdb stub closed the connection")
            self.buffer += chunk
        byte, self.buffer = self.buffer[:1], self.buffer[1:]
        return byte

    def _read_packet(self):
        while self._read_byte() != b"$":
            pass
        body = bytearray()
        while True:
            byte = self._read_byte()
            if byte == b"#":
                break
            body += byte
        self._read_byte()
        self._read_byte()
        self.sock.sendall(b"+")
        return body.decode("latin-1")

    def request(self, body):
        self._send_packet(body)
        return self._read_packet()

    def resume(self):
        self._send_packet("c")
        self.running = True

    def wait_stop(self, timeout=None):
        """Waits for the stop reply of a resumed guest; None on timeout."""
        old = self.sock.gettimeout()
        self.sock.settimeout(timeout)
        try:
            reply = self._read_packet()
        except socket.timeout:
            return None
        finally:
            self.sock.settimeout(old)
        self.running = False
        return reply

    def interrupt(self):
        if not self.running:
            return
        self.sock.sendall(b"\x03")
        self.wait_stop(timeout=10)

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
