"""A name server for a test's own network namespace: answers A and AAAA
queries from a table the test gives, and logs every query.

    with ResolverStandIn({"relay.example.test": {"A": ["127.0.0.2"], "AAAA": ["::1"]}}) as resolver:
        ...
        resolver.queries   # [("relay.example.test", "AAAA"), ...] in the order they came

It listens on UDP 127.0.0.1:53, which only a namespace of the test's own lets
it have. A name of the table (any case, with or without the final dot) gets its
records of the type asked for, none when it has none of that type (NOERROR,
"no data"); any other name gets NXDOMAIN (RFC 1035, 4.1; RFC 3596 for AAAA).
A query it cannot read gets FORMERR. Every answer fits a UDP datagram, so the
TCP fallback is never needed. The server stops with the context (or stop()).
"""
import ipaddress
import socket
import struct
import threading

TYPES = {1: "A", 28: "AAAA"}
TYPE_NUMBERS = {name: number for number, name in TYPES.items()}
NOERROR, FORMERR, NXDOMAIN = 0, 1, 3
CLASS_IN = 1
TTL_SECONDS = 60


def parse_question(packet):
    """(id, flags, name, type number, end of the question) of a query; ValueError if unreadable."""
    if len(packet) < 12:
        raise ValueError("short header")
    ident, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if qdcount != 1:
        raise ValueError("%d questions" % qdcount)
    labels, offset = [], 12
    while True:
        if offset >= len(packet):
            raise ValueError("name runs past the end")
        length = packet[offset]
        offset += 1
        if length == 0:
            break
        if length > 63:
            raise ValueError("compressed or bad label in a question")
        labels.append(packet[offset:offset + length].decode("ascii", "replace"))
        offset += length
    if offset + 4 > len(packet):
        raise ValueError("no type and class")
    qtype, _ = struct.unpack("!HH", packet[offset:offset + 4])
    return ident, flags, ".".join(labels), qtype, offset + 4


def record_data(qtype, text):
    family = socket.AF_INET if qtype == TYPE_NUMBERS["A"] else socket.AF_INET6
    return socket.inet_pton(family, str(ipaddress.ip_address(text)))


def answer(packet, records):
    """The reply to one query packet, and what was asked ((name, type) or None)."""
    try:
        ident, flags, name, qtype, end = parse_question(packet)
    except ValueError:
        ident = struct.unpack("!H", packet[:2])[0] if len(packet) >= 2 else 0
        return struct.pack("!HHHHHH", ident, 0x8000 | FORMERR, 0, 0, 0, 0), None
    key = name.lower().rstrip(".")
    entry = records.get(key)
    rcode = NOERROR if entry is not None else NXDOMAIN
    type_name = TYPES.get(qtype)
    addresses = (entry or {}).get(type_name, []) if type_name else []
    # QR, the opcode and RD copied from the query, AA and RA set.
    reply_flags = 0x8000 | (flags & 0x7900) | 0x0400 | 0x0080 | rcode
    header = struct.pack("!HHHHHH", ident, reply_flags, 1, len(addresses), 0, 0)
    body = bytearray(packet[12:end])
    for text in addresses:
        data = record_data(qtype, text)
        # The owner name is a pointer to the question's name at offset 12.
        body += struct.pack("!HHHIH", 0xC00C, qtype, CLASS_IN, TTL_SECONDS, len(data)) + data
    return header + bytes(body), (key, type_name or str(qtype))


class ResolverStandIn:
    def __init__(self, records, host="127.0.0.1", port=53):
        self.records = {name.lower().rstrip("."): value for name, value in records.items()}
        self.queries = []
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._socket.bind((host, port))
        self._socket.settimeout(0.2)
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._done.is_set():
            try:
                packet, peer = self._socket.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            reply, asked = answer(packet, self.records)
            if asked:
                self.queries.append(asked)
            self._socket.sendto(reply, peer)

    def stop(self):
        self._done.set()
        self._thread.join(timeout=5)
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
