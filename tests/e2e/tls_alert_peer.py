"""A peer that speaks TLS from the first byte and, at a point of its script,
ends the session with a real fatal TLS alert: it flips one byte of the
client's next record before its TLS library sees it, so the library sends the
alert it sends for a record that fails its check (bad_record_mac), encrypted
as every record after the handshake is. The client's TLS library reads that
alert where it waits for the next reply.

Points: "after-ehlo" (the record after the EHLO reply, AUTH or MAIL) and
"in-data" (the first record after the 354 of DATA); and "cut-ehlo", where the
peer sends the first line of its EHLO reply and closes the connection without
the close notification. It records each command line and stops by itself.
"""
import socket
import ssl
import time

from loopback_server import LoopbackServer

EHLO_REPLY = b"250-alert.test\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN\r\n"
REPLIES = {"MAIL": b"250 2.1.0 Ok\r\n", "RCPT": b"250 2.1.5 Ok\r\n", "QUIT": b"221 2.0.0 Bye\r\n",
           "AUTH": b"235 2.7.0 Authentication successful\r\n", "RSET": b"250 2.0.0 Ok\r\n"}


class TlsAlertPeer(LoopbackServer):
    session_errors = (OSError, ssl.SSLError)

    def __init__(self, certfile, keyfile, point, lifetime_seconds=60):
        self.point = point
        self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.context.load_cert_chain(certfile, keyfile)
        self.commands = []
        self.alert_sent = False
        LoopbackServer.__init__(self, lifetime_seconds)

    def _handle(self, conn):
        conn.settimeout(0.2)
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = self.context.wrap_bio(incoming, outgoing, server_side=True)
        state = {"corrupt": False}

        def flush():
            data = outgoing.read()
            if data:
                conn.sendall(data)

        def receive():
            while self.running():
                try:
                    data = conn.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    return False
                if state["corrupt"]:
                    # The last byte of the record is its authentication tag's.
                    data = data[:-1] + bytes([data[-1] ^ 0x01])
                    state["corrupt"] = False
                incoming.write(data)
                return True
            return False

        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                flush()
                if not receive():
                    return
        flush()
        buffer = bytearray()

        def read_line():
            while b"\r\n" not in buffer:
                try:
                    buffer.extend(tls.read(65536))
                    continue
                except ssl.SSLWantReadError:
                    pass
                except ssl.SSLError:
                    # The bad record: the library has queued its alert.
                    flush()
                    self.alert_sent = True
                    time.sleep(0.5)
                    return None
                flush()
                if not receive():
                    return None
            index = buffer.index(b"\r\n")
            line = bytes(buffer[:index]).decode("latin-1")
            del buffer[:index + 2]
            return line

        def send(data):
            tls.write(data)
            flush()

        send(b"220 alert.test ESMTP ready\r\n")
        while True:
            line = read_line()
            if line is None:
                return
            self.commands.append(line)
            verb = line.split(":")[0].split(" ")[0].upper()
            if verb == "EHLO" and self.point == "cut-ehlo":
                send(EHLO_REPLY.split(b"\r\n")[0] + b"\r\n")
                conn.shutdown(socket.SHUT_RDWR)
                return
            if verb == "EHLO":
                state["corrupt"] = self.point == "after-ehlo"
                send(EHLO_REPLY)
            elif verb == "DATA":
                state["corrupt"] = self.point == "in-data"
                send(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            elif verb in REPLIES:
                send(REPLIES[verb])
                if verb == "QUIT":
                    return
            else:
                send(b"502 5.5.2 Error: command not recognized\r\n")
