"""QEMU's machine protocol (QMP) over a unix socket: one command, its return
value; the events QEMU sends between replies are skipped."""
import json


class QmpError(Exception):
    pass


class Qmp:
    def __init__(self, sock):
        """sock: a connection to QEMU's QMP (hmp.accept_from)."""
        self.sock = sock
        self.file = self.sock.makefile("rb")
        self._read()  # the greeting
        self.command("qmp_capabilities")

    def _read(self):
        while True:
            line = self.file.readline()
            if not line:
                raise ConnectionError("QEMU closed its QMP socket")
            message = json.loads(line)
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        reply = self._read()
        if "error" in reply:
            raise QmpError("%s: %s" % (name, reply["error"].get("desc", reply["error"])))
        return reply.get("return")

    def close(self):
        for item in (self.file, self.sock):
            try:
                item.close()
            except OSError:
                pass
