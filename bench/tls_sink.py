"""A fast SMTP sink for the TLS speed comparison: answers a plain or a
STARTTLS dialogue (AUTH PLAIN taken as given), reads the data section in 256 KiB
reads and discards it, serves one connection after another, stops by itself.

usage: tls_sink.py PORT CERTFILE KEYFILE LIFETIME_SECONDS
"""
import socket
import ssl
import sys
import time

EHLO_PLAIN = b"250-sink.test\r\n250-8BITMIME\r\n250 STARTTLS\r\n"
EHLO_TLS = b"250-sink.test\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n"
REPLIES = {b"HELO": b"250 sink.test\r\n", b"MAIL": b"250 ok\r\n", b"RCPT": b"250 ok\r\n", b"AUTH": b"235 ok\r\n",
           b"RSET": b"250 ok\r\n", b"QUIT": b"221 bye\r\n"}


def session(conn, context):
    # Replies go out at once, as a mail server's do: small writes held back
    # until the client acknowledges the last (Nagle) would measure the delayed
    # acknowledgement, not the client.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn.settimeout(30)
    conn.sendall(b"220 sink.test ESMTP\r\n")
    buffer = b""
    secure = False
    while True:
        while b"\r\n" not in buffer:
            data = conn.recv(262144)
            if not data:
                return
            buffer += data
        line, buffer = buffer.split(b"\r\n", 1)
        verb = line.split(b" ")[0].split(b":")[0].upper()
        if verb == b"EHLO":
            conn.sendall(EHLO_TLS if secure else EHLO_PLAIN)
        elif verb == b"STARTTLS":
            conn.sendall(b"220 go ahead\r\n")
            conn = context.wrap_socket(conn, server_side=True)
            secure = True
        elif verb == b"DATA":
            conn.sendall(b"354 go\r\n")
            tail = buffer
            while not tail.endswith(b"\r\n.\r\n"):
                data = conn.recv(262144)
                if not data:
                    return
                tail = (tail + data)[-5:]
            buffer = b""
            conn.sendall(b"250 queued\r\n")
        elif verb in REPLIES:
            conn.sendall(REPLIES[verb])
            if verb == b"QUIT":
                return
        else:
            conn.sendall(b"502 no\r\n")


def main():
    port, certfile, keyfile, lifetime = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certfile, keyfile)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    listener.settimeout(1)
    end = time.time() + lifetime
    while time.time() < end:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        try:
            session(conn, context)
        except (OSError, ssl.SSLError):
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
