"""A scripted relay for the tests of the walk over a relay's addresses, run as
a server of a network namespace (netns.server, which ends it in time): it
listens on HOST:PORT and writes one JSON line per connection to LOG when the
connection ends, with what the client sent and how long it held on.

usage: walk_peer.py HOST PORT MODE LOG

MODE: "silent" accepts and never answers; "busy" greets with 421 and closes;
"refuse-rcpt" greets, takes HELO and MAIL and refuses every RCPT with 550;
"plain" is a relay that takes everything (and stores nothing).
"""
import json
import socket
import sys
import threading
import time

REPLIES = {
    "HELO": "250 walk.test", "EHLO": "250 walk.test", "MAIL": "250 2.1.0 Ok", "DATA": "354 go ahead",
    "RSET": "250 2.0.0 Ok", "QUIT": "221 2.0.0 Bye",
}


def rcpt_reply(mode):
    return "550 5.1.1 no such user here" if mode == "refuse-rcpt" else "250 2.1.5 Ok"


def converse(conn, mode, received):
    if mode == "silent":
        while True:
            data = conn.recv(4096)
            if not data:
                return
            received.append(data)
    if mode == "busy":
        conn.sendall(b"421 4.3.2 walk.test busy, try another\r\n")
        return
    conn.sendall(b"220 walk.test ESMTP\r\n")
    buffer, in_data = b"", False
    while True:
        data = conn.recv(4096)
        if not data:
            return
        received.append(data)
        buffer += data
        while b"\r\n" in buffer:
            line, buffer = buffer.split(b"\r\n", 1)
            if in_data:
                if line == b".":
                    in_data = False
                    conn.sendall(b"250 2.0.0 Ok: taken\r\n")
                continue
            verb = line[:4].decode("ascii", "replace").upper()
            reply = rcpt_reply(mode) if verb == "RCPT" else REPLIES.get(verb, "502 5.5.2 what")
            conn.sendall(reply.encode() + b"\r\n")
            in_data = verb == "DATA"
            if verb == "QUIT":
                return


def handle(conn, mode, log, lock):
    began, received = time.monotonic(), []
    try:
        converse(conn, mode, received)
    except OSError:
        pass
    finally:
        conn.close()
    line = json.dumps({"received": b"".join(received).decode("utf-8", "replace"),
                       "seconds": time.monotonic() - began})
    with lock, open(log, "a") as out:
        out.write(line + "\n")


def main():
    host, port, mode, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    open(log, "w").close()
    listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(8)
    lock = threading.Lock()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn, mode, log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
