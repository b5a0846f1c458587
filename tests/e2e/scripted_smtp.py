"""A scripted SMTP server for the end-to-end tests: it answers like a plain
server unless told otherwise for a step, records every byte the client sent,
and stops by itself.

Steps are named "greeting", "HELO", "MAIL", "RCPT" (every RCPT) or "RCPT#n"
(the n-th, from 1), "DATA", "EOD" (the reply to the end of data), "RSET",
"QUIT". A step's answer is a reply line (CR LF added), SILENT (no answer at
all), CLOSE (the connection is closed instead), or ENDLESS (the lines of a
reply that never ends, "250-x" CR LF, sent without pause). The unit tests'
peer (tests/support/scripted_peer.h) knows the same three faults as
Silent, Close and SendEndless.

A slow reader: with read_rate (bytes per second) the peer reads no faster than
that, through a small receive buffer so that the client sees the pace rather
than a buffer that fills; with read_limit it stops reading for good after that
many bytes, keeping the connection open.
"""
import socket
import threading
import time

from loopback_server import LoopbackServer

SILENT = object()
CLOSE = object()
ENDLESS = object()

DEFAULTS = {
    "greeting": "220 scripted.test ESMTP ready",
    "HELO": "250 scripted.test",
    "MAIL": "250 2.1.0 Ok",
    "RCPT": "250 2.1.5 Ok",
    "DATA": "354 End data with <CR><LF>.<CR><LF>",
    "EOD": "250 2.0.0 Ok: queued",
    "RSET": "250 2.0.0 Ok",
    "QUIT": "221 2.0.0 Bye",
}


class ScriptedSmtp(LoopbackServer):
    def __init__(self, answers=None, lifetime_seconds=60, read_rate=None, read_limit=None):
        self.read_rate = read_rate
        self.read_limit = read_limit
        self.taken = 0
        self.answers = dict(DEFAULTS)
        self.answers.update(answers or {})
        self.received = bytearray()
        self.commands = []       # command lines as received, without CR LF
        self.messages = []       # DATA contents up to (not including) the end-of-data line
        self.connections = 0
        self.lock = threading.Lock()
        # A slow reader reads through a small receive buffer, so that the client sees its pace.
        slow = read_rate or read_limit is not None
        LoopbackServer.__init__(self, lifetime_seconds, backlog=8, receive_buffer=8192 if slow else None)

    def text(self):
        with self.lock:
            return bytes(self.received).decode("latin-1")

    def _handle(self, conn):
        self.connections += 1
        self._session(conn)

    def _send(self, conn, step):
        answer = self.answers.get(step)
        if answer is SILENT:
            self._idle(conn)
            return False
        if answer is CLOSE:
            return False
        if answer is ENDLESS:
            self._endless(conn)
            return False
        conn.sendall(answer.encode("latin-1") + b"\r\n")
        return True

    def _endless(self, conn):
        lines = b"250-x\r\n" * 512
        conn.settimeout(0.2)
        while not self.stopping and time.time() < self.deadline:
            try:
                conn.sendall(lines)
            except socket.timeout:
                continue
            except OSError:
                return

    def _pace(self, conn, count):
        """Holds the reader to its rate, and stops it for good at its limit."""
        if not self.read_rate and self.read_limit is None:
            return
        if self.taken == 0:
            self.paced_from = time.monotonic()
        self.taken += count
        if self.read_limit is not None and self.taken >= self.read_limit:
            while not self.stopping and time.time() < self.deadline:
                time.sleep(0.05)
            return
        if self.read_rate:
            ahead = self.paced_from + self.taken / self.read_rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)

    def _idle(self, conn):
        # Falls silent: keeps reading (and recording) until the client gives up.
        conn.settimeout(0.2)
        while not self.stopping and time.time() < self.deadline:
            try:
                data = conn.recv(65536)
            except socket.timeout:
                continue
            if not data:
                return
            with self.lock:
                self.received += data

    def _session(self, conn):
        conn.settimeout(0.2)
        buffer = bytearray()
        rcpt_count = 0

        def read_until(marker):
            # Only the new bytes (and what could start the marker before them) are searched.
            searched = 0
            while buffer.find(marker, searched) < 0:
                searched = max(0, len(buffer) - len(marker) + 1)
                if self.stopping or time.time() > self.deadline:
                    return None
                try:
                    data = conn.recv(1024 if self.read_rate else 65536)
                except socket.timeout:
                    continue
                if not data:
                    return None
                with self.lock:
                    self.received += data
                buffer.extend(data)
                self._pace(conn, len(data))
            index = buffer.index(marker)
            piece = bytes(buffer[:index])
            del buffer[:index + len(marker)]
            return piece

        if not self._send(conn, "greeting"):
            return
        while True:
            line = read_until(b"\r\n")
            if line is None:
                return
            command = line.decode("latin-1")
            self.commands.append(command)
            verb = command.split(":")[0].split(" ")[0].upper()
            step = verb
            if verb == "RCPT":
                rcpt_count += 1
                numbered = "RCPT#%d" % rcpt_count
                step = numbered if numbered in self.answers else "RCPT"
            if step not in self.answers:
                conn.sendall(b"502 5.5.2 Error: command not recognized\r\n")
                continue
            if not self._send(conn, step):
                return
            if verb == "DATA" and self.answers["DATA"] is not SILENT and str(self.answers["DATA"]).startswith("354"):
                # The data section ends with CR LF "." CR LF; the CR LF before the "." belongs to the end marker.
                buffer[:0] = b"\r\n"
                body = read_until(b"\r\n.\r\n")
                if body is None:
                    return
                self.messages.append(body[2:] if body.startswith(b"\r\n") else body)
                if not self._send(conn, "EOD"):
                    return
            if verb == "QUIT" and str(self.answers["QUIT"]).startswith("221"):
                return
