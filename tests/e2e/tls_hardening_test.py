"""What a careful TLS client refuses, through xprun, natively and under Wine:
certificates that our own policy refuses on both platforms alike, CA files that
are not regular files or are too large, values that could break a line, the
messages a server may send after the handshake (a HelloRequest, a KeyUpdate),
and waits that must end at @timeout, not twice it.

Every server here is on 127.0.0.1 and stops by itself."""
import os
import socket
import subprocess
import threading
import time
import unittest

import harness
from loopback_server import LoopbackServer
from tls_scripted import TlsScripted

CA = None
DIR = None
# Slack on a time bound: the host's start (Wine takes about a second) and a loaded machine.
# The bound of the sessions with openssl's server: far above what a refusal at once takes.
TIMEOUT_MS = 12000
SLACK_SECONDS = 2.5 if harness.PLATFORM == "windows" else 1.5


def setUpModule():
    global CA, DIR
    DIR = harness.temp_dir()
    CA = harness.TestCa(DIR.name)
    for name, chain in (("md5leaf", "intermediate"), ("sha1leaf", "intermediate"), ("rsa1024leaf", "intermediate"),
                        ("tldwildcard", "intermediate"), ("wildcard", "intermediate"), ("eccleaf", "intermediate"),
                        ("clientcaleaf", "clientca"), ("strangercaleaf", "strangerca")):
        CA.ca.concat(name + "chain.pem", name + ".pem", chain + ".pem")
    CA.ca.concat("leafbyleafchain.pem", "leafbyleaf.pem", "leaf.pem", "intermediate.pem")


def tearDownModule():
    DIR.cleanup()


def cafile(name="root.pem"):
    return "@tls_cafile=" + harness.host_path(CA.path(name))


def run(params, port, server="localhost"):
    started = time.monotonic()
    code, out, _ = harness.run_xprun(["quillpost_sendmail", "@server=" + server, "@port:int=%d" % port] + params)
    return code, harness.output_lines(out), time.monotonic() - started


class CountingListener(LoopbackServer):
    """Takes connections and counts them; says nothing."""

    def __init__(self):
        self.connections = 0
        LoopbackServer.__init__(self, lifetime_seconds=60)

    def _handle(self, conn):
        self.connections += 1


class Certificates(unittest.TestCase):
    """Our policy's refusals name the fault and the certificate in the same words on both platforms."""

    def ping(self, certificate, server="localhost", tls_name=None, ca="root.pem"):
        cert, key = CA.path(certificate + "chain.pem"), CA.path(certificate + ".key")
        extra = ["@tls_name=" + tls_name] if tls_name else []
        with TlsScripted(cert, key, implicit=True, weak=True) as peer:
            outcome = run(["@ping:int=1", "@tls=implicit", cafile(ca)] + extra, peer.port, server)
            peer.stop()
        return outcome, peer

    def test_refused_and_accepted_chains(self):
        refused = "Error: certificate of server localhost was refused: the certificate "
        cases = [
            ("md5leaf", None, 1, [refused + '"CN=md5 leaf" is signed with MD5, which is no longer safe']),
            ("sha1leaf", None, 1, [refused + '"CN=sha1 leaf" is signed with SHA-1, which is no longer safe']),
            ("rsa1024leaf", None, 1, [refused + '"CN=rsa1024 leaf" has a 1024-bit RSA key, fewer than the 2048 bits '
                                                'required']),
            ("tldwildcard", "example.test", 1, [
                "Error: certificate of server localhost is not valid for the name example.test checked (set "
                "@tls_name to the name the certificate holds): the certificate \"CN=tld wildcard\" matches "
                "example.test only by the wildcard \"*.test\"; a wildcard must be the whole left-most label with "
                "at least two labels to its right"]),
            ("clientcaleaf", None, 1, [refused + '"CN=client-only intermediate" has an extended key usage without '
                                                 'server authentication']),
            ("leafbyleaf", None, 1, [refused + '"CN=localhost" issued "CN=leaf signed by a leaf" but is not a '
                                               'certificate authority']),
            ("eccleaf", None, 0, []),
            ("wildcard", "smtp.example.test", 0, []),
        ]
        for certificate, tls_name, code, lines in cases:
            with self.subTest(certificate=certificate):
                (got_code, got_lines, _), peer = self.ping(certificate, tls_name=tls_name)
                self.assertEqual((got_code, got_lines), (code, lines))
                if code:
                    self.assertEqual(peer.commands, [], "nothing sent over a refused channel")

    def test_an_intermediate_under_an_untrusted_root_is_not_trusted(self):
        (code, lines, _), _ = self.ping("strangercaleaf")
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Error: certificate of server localhost is not trusted (checked against "
                                            "@tls_cafile %s): " % harness.host_path(CA.path("root.pem"))), lines[0])
        self.assertTrue(lines[0].endswith(': the chain ends in "CN=a root nobody trusts", which is not trusted'),
                        lines[0])

    def test_a_bundle_of_15_mib_with_the_root_at_its_end_is_read_whole(self):
        (code, lines, _), peer = self.ping("leaf", ca="bigroot.pem")
        self.assertEqual((code, lines), (0, []))


class Refusals(unittest.TestCase):
    """Refused before any connection: a CA file that is no regular file or is too large, and values that
    could break a line."""

    def refused(self, params):
        with CountingListener() as listener:
            code, lines, seconds = run(["@ping:int=1", "@tls=starttls"] + params, listener.port)
            listener.stop()
        self.assertEqual(listener.connections, 0, "no connection")
        self.assertLess(seconds, 30)
        return code, lines

    def test_ca_files(self):
        not_regular = 'Error: @tls_cafile file "%s" is not a regular file'
        # Wine shows neither a FIFO nor a device node of the machine through Z: (no attributes, as for a
        # path that is not there): refused as a file that does not exist, as an attachment is.
        unseen = 'Error:  @tls_cafile file "%s" does not exist' if harness.PLATFORM == "windows" else not_regular
        cases = [
            (harness.host_path(CA.path("fifo.pem")), unseen),
            (harness.host_path(DIR.name), not_regular),
            (harness.host_path(CA.path("hugeroot.pem")),
             'Error: @tls_cafile file "%s" is larger than the allowed 16777216 bytes'),
            (harness.host_path("/dev/zero"), unseen),
        ]
        if harness.PLATFORM == "windows":
            cases += [("COM1", not_regular), ("CON", not_regular)]
        for path, message in cases:
            with self.subTest(path=path):
                self.assertEqual(self.refused(["@tls_cafile=" + path]), (1, [message % path]))

    def test_values_with_control_characters(self):
        cases = [
            (["@username=\x01auth=Bearer X", "@oauth_token=" + harness.TLS_TOKEN], "@username"),
            (["@username=" + harness.TLS_USER, "@oauth_token=tok\r\nen"], "@oauth_token"),
            (["@tls_name=mail.example.test\r\nRSET"], "@tls_name"),
            (["@tls_name=mail example.test"], "@tls_name"),
        ]
        for params, parameter in cases:
            with self.subTest(parameter=parameter):
                self.assertEqual(self.refused(params), (1, ["Error: setting %s parameter" % parameter]))


def openssl_smtp(port, cert, key, chain, protocol, after_ehlo):
    """An SMTP server over `openssl s_server` (TLS from the first byte) that answers from a script and,
    when the EHLO comes, gives s_server the command `after_ehlo` ("r": a HelloRequest in TLS 1.2,
    "k": a KeyUpdate in TLS 1.3). s_server prints what the client sends among its own lines, and sends
    what it reads from its input, a line at a time, with CR LF. Returns (process, thread, the client's lines)."""
    command = ["timeout", "60", "openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-naccept", "1",
               "-cert", cert, "-key", key, "-cert_chain", chain, protocol, "-crlf", "-ign_eof",
               "-no-CAfile", "-no-CApath", "-no-CAstore"]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = []
    answers = {"EHLO": "250-openssl.test\n250 AUTH PLAIN", "AUTH": "235 2.7.0 Authentication successful",
               "QUIT": "221 2.0.0 Bye"}

    def say(text):
        process.stdin.write(text.encode() + b"\n")
        process.stdin.flush()

    def serve():
        try:
            for raw in process.stdout:
                line = raw.decode("latin-1").rstrip("\r\n")
                verb = line.split(" ")[0].upper()
                if verb not in answers:
                    continue  # s_server's own report
                lines.append(line)
                if verb == "EHLO":
                    # Before the reply, while the client waits for it and sends nothing: a command is a
                    # line of its own in a read of its own, and s_server drops a reply given on its heels.
                    say(after_ehlo)
                    time.sleep(0.3)
                say(answers[verb])
                if verb == "QUIT":
                    return
        except (OSError, ValueError):
            pass

    # Read once the connection is taken: the greeting goes right after the handshake.
    say("220 openssl.test ESMTP")
    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    return process, thread, lines


class PostHandshake(unittest.TestCase):
    """A server's handshake messages after the handshake: delivered, or refused with the TLS library's reason."""

    def session(self, protocol, command):
        port = harness.free_port()
        process, thread, lines = openssl_smtp(port, CA.path("leaf.pem"), CA.path("leaf.key"), CA.path("chain.pem"),
                                              protocol, command)
        try:
            time.sleep(1.0)  # a probe connection would use up the server's one accept
            started = time.monotonic()
            code, out, _ = harness.run_xprun(["quillpost_sendmail", "@server=localhost", "@port:int=%d" % port,
                                              "@ping:int=1", "@tls=implicit", "@timeout:int=%d" % TIMEOUT_MS, cafile(),
                                              "@username=" + harness.TLS_USER, "@password=" + harness.TLS_PASSWORD])
            seconds = time.monotonic() - started
        finally:
            process.kill()
            process.wait()
            thread.join(timeout=5)
        return code, harness.output_lines(out), [line.split(" ")[0] for line in lines], seconds

    def assert_delivered_or_refused_with_a_reason(self, outcome, refused):
        code, lines, verbs, seconds = outcome
        if not refused:
            self.assertEqual((code, lines), (0, []))
            self.assertEqual(verbs, ["EHLO", "AUTH", "QUIT"])
            return
        # Refused at once, not at the end of the time-out, with the TLS channel's reason (the library's, and
        # that the server asked to renegotiate), then the step that failed.
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^Error: TLS connection with server localhost failed: .*renegotiate.*$")
        self.assertEqual(lines[1], "Error: connecting to server localhost")
        self.assertLess(seconds, TIMEOUT_MS / 1000)
        self.assertEqual(verbs, ["EHLO"])

    def test_hello_request_in_tls_12_is_refused(self):
        self.assert_delivered_or_refused_with_a_reason(self.session("-tls1_2", "r"), refused=True)

    @unittest.skipIf(harness.PLATFORM == "windows", "Wine's Schannel negotiates no TLS 1.3")
    def test_key_updates_in_tls_13_are_followed(self):
        for command in ("k", "K"):  # a key update, and one that asks for ours
            with self.subTest(command=command):
                self.assert_delivered_or_refused_with_a_reason(self.session("-tls1_3", command), refused=False)


class NeverReads(LoopbackServer):
    """Answers like a plain server up to its 354, then reads nothing more and stays silent."""

    def __init__(self):
        LoopbackServer.__init__(self, lifetime_seconds=120, receive_buffer=8192)

    def _handle(self, conn):
        conn.settimeout(0.2)
        conn.sendall(b"220 never-reads.test ESMTP\r\n")
        buffer = b""
        while self.running():
            try:
                data = conn.recv(4096)
            except socket.timeout:
                continue
            if not data:
                return
            buffer += data
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                verb = line.split(b" ")[0].split(b":")[0].upper()
                if verb == b"DATA":
                    conn.sendall(b"354 go ahead\r\n")
                    while self.running():
                        time.sleep(0.05)
                    return
                conn.sendall(b"250 ok\r\n")


class Bounds(unittest.TestCase):
    """A wait ends at @timeout after the last byte the peer took, not twice @timeout."""

    def test_a_server_that_never_reads_the_data(self):
        holder = harness.temp_dir()
        self.addCleanup(holder.cleanup)
        attachment = os.path.join(holder.name, "four-mib.bin")
        with open(attachment, "wb") as out:
            out.write(os.urandom(4 << 20))
        for timeout_ms in (1000, 3000, 6000):
            with self.subTest(timeout_ms=timeout_ms):
                with NeverReads() as server:
                    code, lines, seconds = run(["@from=a@example.test", "@to=b@example.test", "@message=x",
                                                "@attachment=" + harness.host_path(attachment),
                                                "@timeout:int=%d" % timeout_ms], server.port, "127.0.0.1")
                    server.stop()
                self.assertEqual((code, lines), (1, ["Error: sending message"]))
                self.assertLess(seconds, timeout_ms / 1000 + SLACK_SECONDS)

    def test_a_server_silent_during_the_handshake(self):
        cert, key = CA.server_files("leaf")
        for timeout_ms in (2000, 4000):
            with self.subTest(timeout_ms=timeout_ms):
                with TlsScripted(cert, key, handshake="silent", implicit=True) as peer:
                    code, lines, seconds = run(["@ping:int=1", "@tls=implicit", cafile(),
                                                "@timeout:int=%d" % timeout_ms], peer.port)
                    peer.stop()
                self.assertEqual((code, lines), (1, ["Error: TLS handshake with server localhost failed: no answer "
                                                     "within the time-out"]))
                self.assertLess(seconds, timeout_ms / 1000 + SLACK_SECONDS)


if __name__ == "__main__":
    harness.main()
