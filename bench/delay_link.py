"""A link with a round-trip time, in user space: listens on 127.0.0.1:PORT and
forwards each connection to TARGET, holding every chunk read from either side
for half the round-trip time before it writes it on. The connection itself
costs what a real one does before the server's first byte reaches the client:
the server side is connected one and a half round trips after the accept, so
the greeting arrives two round trips after the client began (the handshake,
then the greeting).

For each connection it writes one JSON line to LOG when both sides are done:
  seconds      from the accept to the client's end (its FIN or its reset),
  round_trips  1 (the TCP handshake) + the server's flights the client had
               before it ended: a server flight is a run of server-to-client
               chunks, as the client got them, with no client chunk between,
  flights      the client's flights: runs of client-to-server chunks with no
               server chunk delivered between (each a list of byte counts),
  up, down     bytes each way.
A client flight is counted from what the client sent between two deliveries,
so two writes of the client with no reply between are one flight: what the
other end of a real link sees as one group.

usage: delay_link.py PORT TARGET_HOST:TARGET_PORT RTT_MS LOG [LIFETIME_SECONDS]
It stops by itself after LIFETIME_SECONDS (default 900).
"""
import asyncio
import json
import socket
import sys
import time


class Link:
    def __init__(self, target, rtt_seconds, log_path):
        self.target = target
        self.one_way = rtt_seconds / 2
        self.log_path = log_path

    async def connection(self, client_reader, client_writer):
        record = Record(time.monotonic())
        _no_delay(client_writer)
        # The SYN, SYN-ACK and ACK of a real link, then the server's accept.
        await asyncio.sleep(3 * self.one_way)
        try:
            server_reader, server_writer = await asyncio.open_connection(*self.target)
        except OSError:
            client_writer.close()
            return
        _no_delay(server_writer)
        up = asyncio.Queue()
        down = asyncio.Queue()
        await asyncio.gather(
            self.read(client_reader, up, record, "up"),
            self.deliver(up, server_writer, record, None),
            self.read(server_reader, down, record, "down"),
            self.deliver(down, client_writer, record, "down"),
            return_exceptions=True)
        self.write_record(record)

    async def read(self, reader, queue, record, direction):
        while True:
            try:
                data = await reader.read(262144)
            except OSError:
                data = b""
            now = time.monotonic()
            if direction == "up":
                record.client_sent(now, data)
            await queue.put((now + self.one_way, data))
            if not data:
                return

    async def deliver(self, queue, writer, record, direction):
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                try:
                    writer.write_eof()
                    await writer.drain()
                except OSError:
                    pass
                if direction == "down":
                    writer.close()
                return
            try:
                writer.write(data)
                await writer.drain()
            except OSError:
                return
            if direction == "down":
                record.client_got(data)

    def write_record(self, record):
        with open(self.log_path, "a") as out:
            out.write(json.dumps(record.summary()) + "\n")


class Record:
    """The order in which the client sent and got bytes, as the client saw it."""

    def __init__(self, started):
        self.started = started
        self.ended = None
        self.flights = []            # the client's flights, each a list of chunk sizes
        self.server_flights = 0      # before the client ended
        self.last = None             # "up" or "down": who spoke last
        self.up = 0
        self.down = 0

    def client_sent(self, now, data):
        if self.ended is not None:
            return
        if not data:
            self.ended = now
            return
        if self.last != "up":
            self.flights.append([])
        self.flights[-1].append(len(data))
        self.last = "up"
        self.up += len(data)

    def client_got(self, data):
        self.down += len(data)
        if self.ended is not None:
            return
        if self.last != "down":
            self.server_flights += 1
        self.last = "down"

    def summary(self):
        ended = self.ended if self.ended is not None else time.monotonic()
        return {"seconds": round(ended - self.started, 4), "round_trips": 1 + self.server_flights,
                "flights": self.flights, "up": self.up, "down": self.down}


def _no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve(port, target, rtt_ms, log_path, lifetime):
    link = Link(target, rtt_ms / 1000.0, log_path)
    server = await asyncio.start_server(link.connection, "127.0.0.1", port)
    async with server:
        await asyncio.sleep(lifetime)


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    host, target_port = sys.argv[2].rsplit(":", 1)
    lifetime = float(sys.argv[5]) if len(sys.argv) == 6 else 900
    asyncio.run(serve(int(sys.argv[1]), (host, int(target_port)), float(sys.argv[3]), sys.argv[4], lifetime))


if __name__ == "__main__":
    main()
