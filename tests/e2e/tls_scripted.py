"""A scripted SMTP peer that speaks TLS where its script says so, for the
faults a real relay does not make: no STARTTLS offered, STARTTLS refused,
bytes sent after the 220 of STARTTLS and before the handshake, silence in the
middle of the handshake, AUTH answered as the script says. It records every
command line with whether it came under TLS, and stops by itself.

Script steps (answers are reply texts, CR LF added; several lines with "\\r\\n"
inside): "greeting", "EHLO" (before TLS), "EHLO-TLS" (after it), "HELO",
"STARTTLS", "AUTH" (a list: the first answers the AUTH line, each later one
the client's next line, as long as the one before began with 334; "{lines}"
in one stands for the client's lines of that AUTH, joined by spaces), "MAIL",
"RCPT", "DATA", "EOD", "QUIT". Options: implicit=True (TLS from the first
byte), inject=b"..." (sent right after the 220 of STARTTLS), handshake="silent"
(reads the client hello and answers nothing), old_protocol=True (TLS 1.1 and
nothing newer), weak=True (a certificate with a weak key or signature is served).
"""
import socket
import ssl
import time
import warnings

from loopback_server import LoopbackServer

DEFAULTS = {
    "greeting": "220 scripted.test ESMTP ready",
    "EHLO": "250-scripted.test\r\n250-8BITMIME\r\n250 STARTTLS",
    "EHLO-TLS": "250-scripted.test\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN XOAUTH2",
    "HELO": "250 scripted.test",
    "STARTTLS": "220 2.0.0 Ready to start TLS",
    "AUTH": ["235 2.7.0 Authentication successful"],
    "MAIL": "250 2.1.0 Ok",
    "RCPT": "250 2.1.5 Ok",
    "DATA": "354 End data with <CR><LF>.<CR><LF>",
    "EOD": "250 2.0.0 Ok: queued",
    "RSET": "250 2.0.0 Ok",
    "QUIT": "221 2.0.0 Bye",
}


class TlsScripted(LoopbackServer):
    session_errors = (OSError, ssl.SSLError)

    def __init__(self, certfile, keyfile, answers=None, implicit=False, inject=None, handshake="tls",
                 old_protocol=False, weak=False, lifetime_seconds=60):
        self.answers = dict(DEFAULTS)
        self.answers.update(answers or {})
        self.implicit = implicit
        self.inject = inject
        self.handshake = handshake
        self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        if weak:
            # A certificate that the client must refuse: the server's library must take it first.
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
        self.context.load_cert_chain(certfile, keyfile)
        if old_protocol:
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                self.context.minimum_version = ssl.TLSVersion.TLSv1_1
                self.context.maximum_version = ssl.TLSVersion.TLSv1_1
        self.commands = []  # (line, under TLS)
        self.messages = []
        self.handshakes = 0
        self.close_notify = False
        LoopbackServer.__init__(self, lifetime_seconds)

    def lines(self):
        return [line for line, _ in self.commands]

    def _handle(self, conn):
        self._session(conn)

    def _wrap(self, conn):
        if self.handshake == "silent":
            # Takes the client hello and whatever follows, and answers nothing.
            while not self.stopping and time.time() < self.deadline:
                try:
                    if not conn.recv(65536):
                        return None
                except socket.timeout:
                    continue
            return None
        conn.settimeout(10)
        wrapped = self.context.wrap_socket(conn, server_side=True)
        wrapped.settimeout(0.2)
        self.handshakes += 1
        return wrapped

    def _session(self, conn):
        conn.settimeout(0.2)
        secure = False
        if self.implicit:
            conn = self._wrap(conn)
            if conn is None:
                return
            secure = True
        buffer = bytearray()

        def read_line():
            while b"\r\n" not in buffer:
                if self.stopping or time.time() > self.deadline:
                    return None
                try:
                    data = conn.recv(65536)
                except socket.timeout:
                    continue
                except ssl.SSLWantReadError:
                    continue
                if not data:
                    return None
                buffer.extend(data)
            index = buffer.index(b"\r\n")
            line = bytes(buffer[:index]).decode("latin-1")
            del buffer[:index + 2]
            return line

        def send(text):
            conn.sendall(text.encode("latin-1") + b"\r\n")

        send(self.answers["greeting"])
        while True:
            line = read_line()
            if line is None:
                return
            self.commands.append((line, secure))
            verb = line.split(":")[0].split(" ")[0].upper()
            if verb == "EHLO":
                send(self.answers["EHLO-TLS" if secure else "EHLO"])
            elif verb == "STARTTLS":
                answer = self.answers["STARTTLS"]
                send(answer)
                if not answer.startswith("220"):
                    continue
                if self.inject:
                    conn.sendall(self.inject)
                if buffer:
                    return  # the client sent more before the handshake: no server would go on
                conn = self._wrap(conn)
                if conn is None:
                    return
                secure = True
            elif verb == "AUTH":
                said = [line]
                for answer in self.answers["AUTH"]:
                    # "{lines}" echoes what the client said in this AUTH so far, as some servers do.
                    send(answer.replace("{lines}", " ".join(said)))
                    if not answer.startswith("334"):
                        break
                    response = read_line()
                    if response is None:
                        return
                    said.append(response)
                    self.commands.append((response, secure))
            elif verb == "DATA":
                send(self.answers["DATA"])
                body = bytearray()
                while True:
                    line = read_line()
                    if line is None:
                        return
                    if line == ".":
                        break
                    body += line.encode("latin-1") + b"\r\n"
                self.messages.append(bytes(body))
                send(self.answers["EOD"])
            elif verb in self.answers and verb not in ("greeting", "EHLO-TLS"):
                send(self.answers[verb])
                if verb == "QUIT":
                    if secure:
                        # The client's close notification ends its side cleanly.
                        conn.settimeout(5)
                        try:
                            conn.unwrap()
                            self.close_notify = True
                        except (OSError, ssl.SSLError):
                            pass
                    return
            else:
                send("502 5.5.2 Error: command not recognized")
