"""An HTTP proxy of the tests' own that opens tunnels with CONNECT (RFC 9110
9.3.6) to 127.0.0.1 alone, one connection at a time, and stops by itself.

It records what it saw of each connection: the request line and the names of
the header fields before the tunnel, and whether any byte that went through
the tunnel looked like plain HTTP (a request line or a form field), which it
must not: the request belongs inside TLS. A refusing proxy answers every
CONNECT with 403.
"""
import json
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_server import LoopbackServer  # noqa: E402

PLAIN_MARKERS = (b"POST ", b"grant_type", b"client_secret", b"Content-Type", b"Host:")


class ConnectProxy(LoopbackServer):
    def __init__(self, log_path, refuse=False, lifetime_seconds=300):
        self.log_path = log_path
        self.refuse = refuse
        with open(log_path, "a"):
            pass
        super().__init__(lifetime_seconds=lifetime_seconds, backlog=32)

    def _log(self, entry):
        with open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def _read_head(self, conn):
        head = b""
        conn.settimeout(10)
        while b"\r\n\r\n" not in head and len(head) < 8192:
            piece = conn.recv(1024)
            if not piece:
                break
            head += piece
        return head

    def _handle(self, conn):
        head = self._read_head(conn)
        lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        entry = {"request_line": lines[0], "headers": sorted(l.split(":", 1)[0] for l in lines[1:] if ":" in l),
                 "extra_bytes": len(head.split(b"\r\n\r\n", 1)[1]) if b"\r\n\r\n" in head else 0}
        parts = lines[0].split(" ")
        if self.refuse or len(parts) != 3 or parts[0] != "CONNECT":
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            entry["verdict"] = "refused"
            self._log(entry)
            return
        host, _, port = parts[1].rpartition(":")
        if host not in ("localhost", "127.0.0.1"):
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            entry["verdict"] = "refused: not local"
            self._log(entry)
            return
        upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        entry["verdict"] = "tunnel"
        entry["plain_http_seen"] = self._pump(conn, upstream)
        upstream.close()
        self._log(entry)

    def _pump(self, a, b):
        plain = False
        end = time.time() + 60
        a.setblocking(False)
        b.setblocking(False)
        while time.time() < end:
            ready, _, _ = select.select([a, b], [], [], 0.5)
            for s in ready:
                other = b if s is a else a
                try:
                    data = s.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    return plain
                if not data:
                    return plain
                if s is a and any(marker in data for marker in PLAIN_MARKERS):
                    plain = True
                other.setblocking(True)
                try:
                    other.sendall(data)
                except OSError:
                    return plain
                other.setblocking(False)
        return plain
