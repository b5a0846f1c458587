"""A scripted SMTP server that answers pipelined commands the way a real one
does and records how the client grouped them: every read it made before it
answered is one flight. It offers PIPELINING and CHUNKING when told to,
takes BDAT chunks as well as DATA, and, where its script says so, STARTTLS or
TLS from the first byte and AUTH PLAIN or LOGIN. It stops by itself.

Like a real pipelining server, it answers only when no whole command is left
in what it has read, so the replies to one write of the client go back in one
write, and a client that waits for each reply shows one flight per command.

Steps of the script (answers are reply texts, CR LF added, several lines
joined with "\\r\\n"): "greeting", "EHLO" (the extension lines, the greeting
line first), "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT" or "RCPT#n" (the n-th
of the transaction, from 1), "DATA", "EOD" (the reply to the end of data),
"BDAT" or "BDAT#n" (the n-th chunk of the transaction, from 1; the last chunk
too, when no "BDAT-LAST" is given), "BDAT-LAST", "RSET", "NOOP", "QUIT".
CLOSE in place of an answer closes the connection instead of answering.

Like a real server: DATA or BDAT with no recipient accepted is answered
"554 5.5.1 Error: no valid recipients" (the chunk is read all the same, its
size says how much), a BDAT after a refused chunk "503 5.5.1 Error: BDAT
after a refused chunk"; a refused DATA or a refused chunk ends the
transaction; the message is recorded only when its end was accepted.

early: {step: text}: a reply line sent right after the answer to that step,
before any command asks for it (a server that answers too early).

concurrent: each connection is served on a thread of its own, so that one
kept open does not hold back the next.

close_after_mail: the connection is closed right after the reply that took a
mail (a server that ends an idle session). silent_after_mail: after that reply
nothing more is answered, and the connection stays open (a server that hangs). login ANY_LOGIN: AUTH is offered
and every user name and password taken.

Run as a program, it is the benchmark's server: flight_peer.py PORT
[--no-pipelining] [--no-chunking] [--tls starttls|implicit --cert F --key F]
[--login USER:PASSWORD] [--lifetime SECONDS].
"""
import argparse
import base64
import socket
import ssl
import threading
import time

from loopback_server import LoopbackServer

CLOSE = object()
ANY_LOGIN = "*"
# Stands in a flight's lines for a data section that ended in it.
DATA_SECTION = "<data>"

DEFAULTS = {
    "greeting": "220 flights.test ESMTP ready",
    "HELO": "250 flights.test",
    "STARTTLS": "220 2.0.0 Ready to start TLS",
    "AUTH": "235 2.7.0 Authentication successful",
    "MAIL": "250 2.1.0 Ok",
    "RCPT": "250 2.1.5 Ok",
    "DATA": "354 End data with <CR><LF>.<CR><LF>",
    "EOD": "250 2.0.0 Ok: queued",
    "BDAT": "250 2.0.0 Ok: chunk accepted",
    "RSET": "250 2.0.0 Ok",
    "NOOP": "250 2.0.0 Ok",
    "QUIT": "221 2.0.0 Bye",
}
LAST_CHUNK = "250 2.0.0 Ok: queued"
NO_MAIL = "503 5.5.1 Error: need MAIL command"
NO_RECIPIENTS = "554 5.5.1 Error: no valid recipients"
AFTER_REFUSED_CHUNK = "503 5.5.1 Error: BDAT after a refused chunk"
AUTH_FAILED = "535 5.7.8 Error: authentication failed"


def unstuff(data):
    """The DATA section as sent, without the doubled leading dots."""
    lines = data.split(b"\r\n")
    return b"\r\n".join(line[1:] if line.startswith(b".") else line for line in lines)


class Session:
    """What one connection showed: its flights (bytes read before each answer, with whether
    they came under TLS), command lines, and messages whose end was accepted."""

    def __init__(self):
        self.flights = []
        self.commands = []
        self.messages = []
        self.closed_by_quit = False

    def flight_lines(self):
        """Each flight as the list of its command lines, with DATA_SECTION where a data
        section ended (chunk bytes are left out: their BDAT line stands for them)."""
        return [lines for _, _, lines in self.flights]


class FlightPeer(LoopbackServer):
    session_errors = (OSError, ssl.SSLError)

    def __init__(self, answers=None, pipelining=True, chunking=True, eightbit=True, tls=None, certfile=None,
                 keyfile=None, login=None, early=None, lifetime_seconds=60, close_after_mail=False,
                 concurrent=False, silent_after_mail=False):
        self.script = dict(answers or {})
        self.answers = dict(DEFAULTS)
        self.answers.update(self.script)
        self.extensions = (["8BITMIME"] if eightbit else []) + (["PIPELINING"] if pipelining else []) + \
            (["CHUNKING"] if chunking else [])
        self.tls = tls
        self.login = login
        self.early = dict(early or {})
        self.close_after_mail = close_after_mail
        self.silent_after_mail = silent_after_mail
        self.concurrent = concurrent
        self.context = None
        if tls:
            self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            self.context.load_cert_chain(certfile, keyfile)
        self.sessions = []
        self.lock = threading.Lock()
        LoopbackServer.__init__(self, lifetime_seconds, backlog=8)

    # ---- what the tests read ----
    def last(self):
        with self.lock:
            return self.sessions[-1]

    def messages(self):
        with self.lock:
            return [m for s in self.sessions for m in s.messages]

    def _serve(self):
        if not self.concurrent:
            return LoopbackServer._serve(self)
        workers = []
        while self.running():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            worker = threading.Thread(target=self._serve_one, args=(conn,), daemon=True)
            worker.start()
            workers.append(worker)
        for worker in workers:
            worker.join(timeout=10)

    def _serve_one(self, conn):
        try:
            self._handle(conn)
        except self.session_errors:
            pass
        finally:
            conn.close()

    # ---- one connection ----
    def _handle(self, conn):
        session = Session()
        with self.lock:
            self.sessions.append(session)
        _Conversation(self, session, conn).run()


class _Conversation:
    """Reads what the client sent, takes every whole command or data section from it in
    order, and answers all of them at once when nothing whole is left."""

    def __init__(self, peer, session, conn):
        self.peer, self.session, self.conn = peer, session, conn
        self.secure = False
        self.buffer = bytearray()
        self.flight = bytearray()
        self.flight_lines = []
        self.pending = []
        self.state = self._command
        self.done = False
        self.silent = False
        self._new_transaction()

    def _new_transaction(self):
        self.mail = False
        self.accepted = 0
        self.rcpt_count = 0
        self.bdat_count = 0
        self.chunk_refused = False
        self.content = bytearray()
        self.awaiting_login = None

    # ---- the loop ----
    def run(self):
        try:
            self._converse()
            if self.secure and self.session.closed_by_quit:
                self._await_close_notify()
        finally:
            self.conn.close()  # the TLS socket too, which the listener's close does not reach

    def _await_close_notify(self):
        # As a real server does, the client's close notification is awaited
        # before the connection closes.
        self.conn.settimeout(5)
        try:
            self.conn.unwrap()
        except (OSError, ssl.SSLError):
            pass

    def _converse(self):
        self.conn.settimeout(0.2)
        if self.peer.tls == "implicit" and not self._handshake():
            return
        self._answer(self.peer.answers["greeting"])
        if not self._flush():
            return
        while not self.done:
            data = self._read()
            if data is None:
                return
            self.buffer += data
            self.flight += data
            while not self.done and self.state():
                pass
            if self.pending and not self._flush():
                return
            if self.switch_to_tls and not self._handshake():
                return

    def _read(self):
        while self.peer.running():
            try:
                data = self.conn.recv(65536)
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            return data or None
        return None

    def _answer(self, text, step=None):
        if self.silent:
            return
        if text is CLOSE:
            self.pending.append(CLOSE)
            self.done = True
            return
        self.pending.append(text.encode("latin-1") + b"\r\n")
        if step in self.peer.early:
            self.pending.append(self.peer.early[step].encode("latin-1") + b"\r\n")

    def _flush(self):
        if self.flight:
            self.session.flights.append((bytes(self.flight), self.secure, self.flight_lines))
            self.flight, self.flight_lines = bytearray(), []
        closing = CLOSE in self.pending
        out = b"".join(p for p in self.pending if p is not CLOSE)
        self.pending = []
        if out:
            self.conn.sendall(out)
        return not closing

    switch_to_tls = False

    def _handshake(self):
        self.switch_to_tls = False
        if self.buffer:
            return False  # bytes sent before the handshake: no server would go on
        self.conn.settimeout(10)
        self.conn = self.peer.context.wrap_socket(self.conn, server_side=True)
        self.conn.settimeout(0.2)
        self.secure = True
        return True

    # ---- states: each takes one whole unit from the buffer, or returns False ----
    def _line(self):
        index = self.buffer.find(b"\r\n")
        if index < 0:
            return None
        line = bytes(self.buffer[:index]).decode("latin-1")
        del self.buffer[:index + 2]
        self.session.commands.append(line)
        self.flight_lines.append(line)
        return line

    def _command(self):
        line = self._line()
        if line is None:
            return False
        if self.awaiting_login is not None:
            return self._login_step(line)
        verb = line.split(":")[0].split(" ")[0].upper()
        handler = getattr(self, "_on_" + verb, None)
        if handler is None:
            self._answer("502 5.5.2 Error: command not recognized")
        else:
            handler(line)
        return True

    def _step(self, step, numbered=None):
        if numbered and numbered in self.peer.answers:
            return self.peer.answers[numbered]
        return self.peer.answers[step]

    def _on_EHLO(self, line):
        offered = list(self.peer.extensions)
        if self.peer.tls == "starttls" and not self.secure:
            offered.append("STARTTLS")
        if self.peer.login and (self.secure or not self.peer.tls):
            offered.append("AUTH PLAIN LOGIN")
        if "EHLO" in self.peer.answers:
            lines = [self.peer.answers["EHLO"]]
        elif offered:
            lines = ["250-flights.test"] + ["250-" + o for o in offered[:-1]] + ["250 " + offered[-1]]
        else:
            lines = ["250 flights.test"]
        self._new_transaction()
        self._answer("\r\n".join(lines), "EHLO")

    def _on_HELO(self, line):
        self._new_transaction()
        self._answer(self.peer.answers["HELO"], "HELO")

    def _on_STARTTLS(self, line):
        answer = self.peer.answers["STARTTLS"]
        self._answer(answer, "STARTTLS")
        if answer is not CLOSE and answer.startswith("220"):
            self.switch_to_tls = True
            self.done = False

    def _on_AUTH(self, line):
        words = line.split(" ")
        mechanism = words[1].upper() if len(words) > 1 else ""
        if mechanism == "PLAIN" and len(words) > 2:
            self._check_plain(words[2])
        elif mechanism == "PLAIN":
            self.awaiting_login = ("PLAIN",)
            self._answer("334 ")
        elif mechanism == "LOGIN":
            self.awaiting_login = ("LOGIN",)
            self._answer("334 VXNlcm5hbWU6")
        else:
            self._answer("504 5.5.4 Unrecognized authentication type")

    def _login_step(self, line):
        kind = self.awaiting_login
        self.awaiting_login = None
        if kind[0] == "PLAIN":
            self._check_plain(line)
        elif len(kind) == 1:
            self.awaiting_login = ("LOGIN", base64.b64decode(line).decode("utf-8", "replace"))
            self._answer("334 UGFzc3dvcmQ6")
        else:
            self._check(kind[1], base64.b64decode(line).decode("utf-8", "replace"))
        return True

    def _check_plain(self, blob):
        try:
            _, user, password = base64.b64decode(blob).decode("utf-8").split("\0")
        except ValueError:
            user, password = None, None
        self._check(user, password)

    def _check(self, user, password):
        good = self.peer.login in (None, ANY_LOGIN) or "%s:%s" % (user, password) == self.peer.login
        self._answer(self.peer.answers["AUTH"] if good else AUTH_FAILED, "AUTH")

    def _on_MAIL(self, line):
        self._new_transaction()
        answer = self.peer.answers["MAIL"]
        self.mail = answer is not CLOSE and answer.startswith("2")
        self._answer(answer, "MAIL")

    def _on_RCPT(self, line):
        self.rcpt_count += 1
        answer = self._step("RCPT", "RCPT#%d" % self.rcpt_count) if self.mail else NO_MAIL
        if answer is not CLOSE and answer.startswith("2") and self.mail:
            self.accepted += 1
        self._answer(answer, "RCPT")

    def _on_DATA(self, line):
        answer = self.peer.answers["DATA"] if self.accepted else NO_RECIPIENTS
        self._answer(answer, "DATA")
        if answer is not CLOSE and answer.startswith("354"):
            self.buffer[:0] = b"\r\n"  # the CR LF before the end marker belongs to it
            self.state = self._data
        else:
            self._new_transaction()

    def _data(self):
        index = self.buffer.find(b"\r\n.\r\n")
        if index < 0:
            return False
        body = bytes(self.buffer[2:index + 2]) if index else b""
        del self.buffer[:index + 5]
        self.flight_lines.append(DATA_SECTION)
        self.state = self._command
        answer = self.peer.answers["EOD"]
        if answer is not CLOSE and answer.startswith("2"):
            if not self.silent:  # a server that hangs takes nothing more
                self.session.messages.append(unstuff(body))
        self._new_transaction()
        self._answer(answer, "EOD")
        self._after_mail(answer)
        return True

    def _on_BDAT(self, line):
        words = line.split(" ")
        try:
            self.chunk_size = int(words[1])
        except (IndexError, ValueError):
            self._answer("501 5.5.4 Syntax: BDAT count [LAST]")
            return
        self.chunk_last = len(words) > 2 and words[2].upper() == "LAST"
        self.state = self._chunk

    def _chunk(self):
        if len(self.buffer) < self.chunk_size:
            return False
        self.content += self.buffer[:self.chunk_size]
        del self.buffer[:self.chunk_size]
        self.state = self._command
        self.bdat_count += 1
        if self.chunk_refused:
            self._answer(AFTER_REFUSED_CHUNK, "BDAT")
        elif not self.accepted:
            self.chunk_refused = True
            self._answer(NO_RECIPIENTS, "BDAT")
        else:
            answer = self._chunk_answer()
            refused = answer is CLOSE or not answer.startswith("2")
            if refused:
                self.chunk_refused = True
            elif self.chunk_last:
                if not self.silent:  # a server that hangs takes nothing more
                    self.session.messages.append(bytes(self.content))
            self._answer(answer, "BDAT")
            if self.chunk_last:
                self._after_mail(answer)
        if self.chunk_last:
            self._new_transaction()
        return True

    def _after_mail(self, answer):
        if self.peer.close_after_mail and answer is not CLOSE and answer.startswith("2"):
            self.pending.append(CLOSE)
            self.done = True
        if self.peer.silent_after_mail and answer is not CLOSE and answer.startswith("2"):
            self.silent = True

    def _chunk_answer(self):
        script = self.peer.script
        numbered = "BDAT#%d" % self.bdat_count
        if numbered in script:
            return script[numbered]
        if self.chunk_last:
            return script.get("BDAT-LAST", script.get("BDAT", LAST_CHUNK))
        return self.peer.answers["BDAT"]

    def _on_RSET(self, line):
        self._new_transaction()
        self._answer(self.peer.answers["RSET"], "RSET")

    def _on_NOOP(self, line):
        self._answer(self.peer.answers["NOOP"], "NOOP")

    def _on_QUIT(self, line):
        answer = self.peer.answers["QUIT"]
        self._answer(answer, "QUIT")
        if answer is not CLOSE and answer.startswith("221"):
            self.session.closed_by_quit = True
            self.done = True


def main():
    parser = argparse.ArgumentParser(description="the benchmark's pipelining server")
    parser.add_argument("port", type=int)
    parser.add_argument("--no-pipelining", action="store_true")
    parser.add_argument("--no-chunking", action="store_true")
    parser.add_argument("--tls", choices=("starttls", "implicit"))
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()
    peer = _ListeningOn(args.port, pipelining=not args.no_pipelining, chunking=not args.no_chunking,
                        tls=args.tls, certfile=args.cert, keyfile=args.key, login=args.login,
                        lifetime_seconds=args.lifetime)
    while peer.running():
        time.sleep(0.2)


class _ListeningOn(FlightPeer):
    """The program's server: a port of the caller's choice, each connection on a thread of its own."""

    def __init__(self, port, **options):
        self.fixed_port = port
        FlightPeer.__init__(self, **options)

    def _serve(self):
        self.listener.close()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.fixed_port))
        self.listener.listen(64)
        self.listener.settimeout(0.2)
        while self.running():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._serve_one, args=(conn,), daemon=True).start()

    def _serve_one(self, conn):
        try:
            session = Session()
            _Conversation(self, session, conn).run()
        except self.session_errors:
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
