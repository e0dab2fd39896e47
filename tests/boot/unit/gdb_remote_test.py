"""The gdb remote protocol client against a stub played here over a socket
pair: packet framing and checksums, replies that arrive in pieces, a stop
reply that is not all there when a wait ends, and what the requests make
of the replies."""
import socket
import struct
import threading
import unittest

from harness.boot_common import main
from harness.gdb_remote import GdbRemote, packet, split_packet


class Framing(unittest.TestCase):
    def test_packets_and_what_is_left(self):
        whole = packet("T05thread:01;")
        self.assertEqual(whole, b"$T05thread:01;#07")
        for buffer, body, rest in (
                (whole, "T05thread:01;", b""),
                (b"+" + whole + b"$O", "T05thread:01;", b"$O"),  # acks before, the next packet after
                (packet(""), "", b""),
                (b"+", None, b""),
                (whole[:5], None, whole[:5]),                    # kept until the rest comes
                (whole[:-1], None, whole[:-1]),                  # the checksum's last digit missing
                (b"+" + whole[:4], None, whole[:4])):
            with self.subTest(buffer=buffer):
                self.assertEqual(split_packet(buffer), (body, rest))

    def test_a_wrong_checksum_is_an_error(self):
        with self.assertRaisesRegex(ConnectionError, "checksum"):
            split_packet(b"$OK#00")


class Stub:
    """The far end of a socket pair: what the client sent, and replies written on demand."""

    def __init__(self, linear_eip=False):
        self.far, near = socket.socketpair()
        self.client = GdbRemote(near, timeout=5, linear_eip=linear_eip)

    def send(self, *pieces):
        for piece in pieces:
            self.far.sendall(piece)

    def received(self):
        self.far.settimeout(5)
        return self.far.recv(65536)

    def close(self):
        self.client.close()
        self.far.close()


class Requests(unittest.TestCase):
    def setUp(self):
        self.stub = Stub()
        self.addCleanup(self.stub.close)

    def answer(self, *pieces):
        """Replies once the client's request is there, in pieces as they are given."""
        def run():
            self.request = self.stub.received()
            self.stub.send(*pieces)
        thread = threading.Thread(target=run)
        thread.start()
        self.addCleanup(thread.join)

    def test_a_reply_in_pieces_is_read_whole_and_acknowledged(self):
        reply = packet("OK")
        self.answer(b"+", reply[:2], reply[2:4], reply[4:])
        self.assertTrue(self.stub.client.set_breakpoint(0xFEF6F))
        self.assertEqual(self.request, packet("Z0,fef6f,1"))
        self.assertEqual(self.stub.received(), b"+")

    def test_memory_and_registers(self):
        self.answer(b"+" + packet("f7f1"))
        self.assertEqual(self.stub.client.read_memory(0xE2F69, 2), b"\xf7\xf1")
        self.assertEqual(self.request, packet("me2f69,2"))
        values = [1, 2, 3, 4, 0xFFFE, 6, 7, 8, 0xF2F69, 0x202, 0xE000, 0x30, 0, 0, 0, 0]
        self.stub.received()
        self.answer(b"+" + packet(struct.pack("<16I", *values).hex()))
        regs = self.stub.client.registers()
        self.assertEqual((regs["eax"], regs["esp"], regs["eip"], regs["cs"]), (1, 0xFFFE, 0xF2F69, 0xE000))

    def test_a_linear_eip_becomes_an_offset(self):
        stub = Stub(linear_eip=True)
        self.addCleanup(stub.close)
        values = [0] * 8 + [0xE2F69, 0, 0xE000] + [0] * 5
        thread = threading.Thread(target=lambda: (stub.received(), stub.send(
            b"+" + packet(struct.pack("<16I", *values).hex()))))
        thread.start()
        self.assertEqual(stub.client.registers()["eip"], 0x2F69)
        thread.join()

    def test_an_error_reply_is_an_error(self):
        self.answer(b"+" + packet("E14"))
        with self.assertRaises(IOError):
            self.stub.client.read_memory(0, 4)

    def test_no_acknowledgement_is_an_error(self):
        self.answer(packet("OK"))
        with self.assertRaisesRegex(ConnectionError, "acknowledge"):
            self.stub.client.clear_breakpoint(0x7C00)


class Stops(unittest.TestCase):
    def setUp(self):
        self.stub = Stub()
        self.addCleanup(self.stub.close)
        self.stub.send(b"+")
        self.stub.client.resume()
        self.assertEqual(self.stub.received(), packet("c"))

    def test_a_stop_reply_cut_by_a_wait_is_not_lost(self):
        reply = packet("T05thread:01;")
        self.stub.send(reply[:6])
        self.assertIsNone(self.stub.client.wait_stop(timeout=0.01))
        self.assertTrue(self.stub.client.running)
        self.stub.send(reply[6:])
        self.assertEqual(self.stub.client.wait_stop(timeout=5), "T05thread:01;")
        self.assertFalse(self.stub.client.running)

    def test_interrupt_sends_the_break_and_takes_the_stop(self):
        self.stub.send(packet("T02thread:01;"))
        self.stub.client.interrupt()
        self.assertEqual(self.stub.received(), b"\x03+")
        self.assertFalse(self.stub.client.running)

    def test_a_stub_that_never_stops_ends_as_an_error(self):
        self.stub.client.timeout = 0.01
        with self.assertRaisesRegex(TimeoutError, "did not stop"):
            self.stub.client.interrupt()


if __name__ == "__main__":
    main()
