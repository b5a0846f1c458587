"""The fewest round trips, through xprun: commands in groups where the server
offers PIPELINING, the message as BDAT chunks where it offers CHUNKING, and
QUIT in the last flight, counted from the flights that a scripted pipelining
peer records (every read it answered is one flight); the refusals inside a
group, each handled from its own reply; and mails through Postfix's own
smtpd, which offers both, arriving byte for byte. A plain HELO session is the
one-command-per-flight dialogue of old, whatever the server offers.
"""
import email
import email.policy
import os
import re
import unittest

import harness
from flight_peer import CLOSE, DATA_SECTION, FlightPeer

SENDER = "sender@example.com"
THREE = ["first@example.com", "second@example.com", "third@example.com"]
SEND_ERROR = "Error: sending message"
QUIT_ERROR = "Error: disconnecting from server 127.0.0.1 failed"
REFUSED_RCPT = "550 5.1.1 no such user"
HARD = "554 5.7.1 refused by the test"
EHLO = "EHLO [127.0.0.1]"
HELO = "HELO [127.0.0.1]"
MAIL = "MAIL FROM:<%s>" % SENDER
LAST = "BDAT n LAST"  # a BDAT line with its size left out: the sizes are checked apart
AUTH = "AUTH PLAIN"   # the AUTH line without its credentials

CA = None
DIR = None


def setUpModule():
    global CA, DIR
    DIR = harness.temp_dir()
    CA = harness.TestCa(DIR.name)


def tearDownModule():
    DIR.cleanup()


def rcpt(address):
    return "RCPT TO:<%s>" % address


def shape(flights):
    """The peer's flights with BDAT sizes and AUTH credentials left out."""
    def line(text):
        text = re.sub(r"^BDAT \d+", "BDAT n", text)
        return AUTH if text.startswith(AUTH) else text
    return [[line(text) for text in flight] for flight in flights]


def tls_options(mode):
    cert, key = CA.server_files("leaf")
    return {"tls": mode, "certfile": cert, "keyfile": key, "login": "%s:%s" % (harness.TLS_USER, harness.TLS_PASSWORD)}


def tls_params(mode):
    return ["@tls=" + mode, "@tls_cafile=" + harness.host_path(CA.path("root.pem")),
            "@username=" + harness.TLS_USER, "@password=" + harness.TLS_PASSWORD]


def call(peer, recipients, params=("@tls=may",), message="The nightly job finished."):
    options = [p for p in params if p.startswith("--")]
    params = [p for p in params if not p.startswith("--")]
    args = options + ["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % peer.port, "@from=" + SENDER,
            "@to=" + ", ".join(recipients), "@message=" + message, "@timeout:int=5000"] + list(params)
    code, out, _ = harness.run_xprun(args)
    return code, harness.output_lines(out)


class Flights(unittest.TestCase):
    """One flight for MAIL, RCPT and the data with QUIT where the protocol allows it."""

    def test_flights_of_each_kind_of_session(self):
        one = THREE[:1]
        rows = [
            # what, the peer's options, the call's parameters, recipients, the flights after the greeting
            ("PIPELINING and CHUNKING, one recipient", {}, ["@tls=may"], one,
             [[EHLO], [MAIL, rcpt(one[0]), LAST, "QUIT"]]),
            # With several recipients the chunks wait for their replies: a refused one
            # must not let the mail reach the others.
            ("PIPELINING and CHUNKING, three recipients", {}, ["@tls=may"], THREE,
             [[EHLO], [MAIL] + [rcpt(a) for a in THREE], [LAST, "QUIT"]]),
            ("PIPELINING alone, one recipient", {"chunking": False}, ["@tls=may"], one,
             [[EHLO], [MAIL, rcpt(one[0]), "DATA"], [DATA_SECTION, "QUIT"]]),
            ("PIPELINING alone, three recipients", {"chunking": False}, ["@tls=may"], THREE,
             [[EHLO], [MAIL] + [rcpt(a) for a in THREE] + ["DATA"], [DATA_SECTION, "QUIT"]]),
            ("CHUNKING alone", {"pipelining": False}, ["@tls=may"], one,
             [[EHLO], [MAIL], [rcpt(one[0])], [LAST], ["QUIT"]]),
            ("neither", {"pipelining": False, "chunking": False}, ["@tls=may"], one,
             [[EHLO], [MAIL], [rcpt(one[0])], ["DATA"], [DATA_SECTION], ["QUIT"]]),
            ("a plain HELO session, both offered", {}, [], one,
             [[HELO], [MAIL], [rcpt(one[0])], ["DATA"], [DATA_SECTION], ["QUIT"]]),
            ("STARTTLS and AUTH, both offered", tls_options("starttls"), tls_params("starttls"), one,
             [[EHLO], ["STARTTLS"], [EHLO], [AUTH], [MAIL, rcpt(one[0]), LAST, "QUIT"]]),
            ("TLS from the first byte and AUTH, both offered", tls_options("implicit"), tls_params("implicit"), one,
             [[EHLO], [AUTH], [MAIL, rcpt(one[0]), LAST, "QUIT"]]),
        ]
        for what, options, params, recipients, flights in rows:
            with self.subTest(what):
                with FlightPeer(**options) as peer:
                    self.assertEqual(call(peer, recipients, params), (0, []))
                    session = peer.last()
                self.assertEqual(shape(session.flight_lines()), flights)
                self.assertEqual(len(session.messages), 1)
                self.assertTrue(session.closed_by_quit)
                if options.get("tls"):
                    self.assertTrue(all(secure for _, secure, lines in session.flights if MAIL in lines))


class RefusalsInAGroup(unittest.TestCase):
    """Each reply of a group is matched to its own command; nothing is delivered unless
    every recipient was taken, and a session that can go on gets RSET as before."""

    def test_refusals(self):
        envelope = [MAIL] + [rcpt(a) for a in THREE]
        rows = [
            # what, peer options, recipients, the caller's lines, the flights after the greeting,
            # whether the session ended with QUIT
            ("one of three refused, DATA", {"chunking": False, "answers": {"RCPT#2": REFUSED_RCPT}}, THREE,
             [SEND_ERROR, "Server response: " + REFUSED_RCPT],
             # DATA got its 354 for the other two: the data cannot be taken back, so the
             # connection is closed and the server drops the transaction.
             [[EHLO], envelope + ["DATA"]], False),
            ("all refused, DATA", {"chunking": False, "answers": {"RCPT": REFUSED_RCPT}}, THREE,
             [SEND_ERROR, "Server response: " + REFUSED_RCPT],
             [[EHLO], envelope + ["DATA"], ["RSET"], ["QUIT"]], True),
            ("DATA refused", {"chunking": False, "answers": {"DATA": HARD}}, THREE,
             [SEND_ERROR, "Server response: " + HARD], [[EHLO], envelope + ["DATA"], ["RSET"], ["QUIT"]], True),
            ("MAIL refused", {"chunking": False, "answers": {"MAIL": "553 5.7.1 sender refused"}}, THREE,
             [SEND_ERROR, "Server response: 553 5.7.1 sender refused"], [[EHLO], envelope + ["DATA"], ["QUIT"]],
             True),
            ("one of three refused, CHUNKING", {"answers": {"RCPT#2": REFUSED_RCPT}}, THREE,
             [SEND_ERROR, "Server response: " + REFUSED_RCPT], [[EHLO], envelope, ["RSET"], ["QUIT"]], True),
            ("the only recipient refused, CHUNKING", {"answers": {"RCPT": REFUSED_RCPT}}, THREE[:1],
             [SEND_ERROR, "Server response: " + REFUSED_RCPT], [[EHLO], [MAIL, rcpt(THREE[0]), LAST, "QUIT"]],
             True),
            ("the last chunk refused", {"answers": {"BDAT": HARD}}, THREE[:1],
             [SEND_ERROR, "Server response: " + HARD], [[EHLO], [MAIL, rcpt(THREE[0]), LAST, "QUIT"]], True),
            ("the end of data refused", {"chunking": False, "answers": {"EOD": HARD}}, THREE[:1],
             [SEND_ERROR, "Server response: " + HARD],
             [[EHLO], [MAIL, rcpt(THREE[0]), "DATA"], [DATA_SECTION, "QUIT"]], True),
        ]
        for what, options, recipients, lines, flights, quit in rows:
            with self.subTest(what):
                with FlightPeer(**options) as peer:
                    self.assertEqual(call(peer, recipients), (1, lines))
                    session = peer.last()
                self.assertEqual(shape(session.flight_lines()), flights)
                self.assertEqual(session.messages, [])
                self.assertEqual(session.closed_by_quit, quit)

    def test_partial_delivery_goes_on_to_the_accepted_recipients(self):
        # With @partial the refused recipient is passed over from its own reply, and the
        # mail goes to the other two: in the same flight as the envelope where chunks
        # can go, since a refusal no longer keeps the mail from the others.
        envelope = [MAIL] + [rcpt(a) for a in THREE]
        passed_over = ["Error: server 127.0.0.1 refused recipient second@example.com",
                       "Server response: " + REFUSED_RCPT]
        rows = [
            ("DATA", {"chunking": False}, [[EHLO], envelope + ["DATA"], [DATA_SECTION, "QUIT"]]),
            ("CHUNKING", {}, [[EHLO], envelope + [LAST, "QUIT"]]),
        ]
        for what, options, flights in rows:
            with self.subTest(what):
                with FlightPeer(answers={"RCPT#2": REFUSED_RCPT}, **options) as peer:
                    self.assertEqual(call(peer, THREE, ["@tls=may", "@partial:int=1"]), (0, passed_over))
                    session = peer.last()
                self.assertEqual(shape(session.flight_lines()), flights)
                self.assertEqual(len(session.messages), 1)
                self.assertTrue(session.closed_by_quit)

    def test_partial_delivery_with_every_recipient_refused_fails_as_before(self):
        envelope = [MAIL] + [rcpt(a) for a in THREE]
        with FlightPeer(chunking=False, answers={"RCPT": REFUSED_RCPT}) as peer:
            code, lines = call(peer, THREE, ["@tls=may", "@partial:int=1"])
            session = peer.last()
        # Each refusal is reported with its recipient; the pipelined DATA was refused too
        # (no valid recipients), and its reply is the one that failed the transaction.
        self.assertEqual(code, 1)
        self.assertEqual(lines[-2], SEND_ERROR)
        self.assertRegex(lines[-1], r"^Server response: 554 ")
        self.assertEqual(lines.count("Server response: " + REFUSED_RCPT), 3)
        self.assertEqual(shape(session.flight_lines()), [[EHLO], envelope + ["DATA"], ["RSET"], ["QUIT"]])
        self.assertEqual(session.messages, [])

    def test_refused_first_chunk_of_many(self):
        # A mail of several chunks goes out whole before any reply is read; the first
        # chunk's refusal is the one the caller sees, and the later 503s are read past.
        attachment = os.path.join(harness.temp_dir_path(self), "big.bin")
        with open(attachment, "wb") as out:
            out.write(os.urandom(700000))
        with FlightPeer(answers={"BDAT#1": HARD}) as peer:
            self.assertEqual(call(peer, THREE[:1], ["@tls=may", "@attachment=" + harness.host_path(attachment)]),
                             (1, [SEND_ERROR, "Server response: " + HARD]))
            session = peer.last()
        chunks = [line for line in session.commands if line.startswith("BDAT")]
        self.assertGreater(len(chunks), 2)
        self.assertTrue(chunks[-1].endswith(" LAST"))
        self.assertEqual(session.commands[-1], "QUIT")
        self.assertTrue(session.closed_by_quit)
        self.assertEqual(session.messages, [])

    def test_quit_refused_or_unanswered_after_the_mail_was_taken(self):
        for what, answer in (("refused", "500 5.5.1 no"), ("closed instead", CLOSE)):
            with self.subTest(what):
                with FlightPeer(answers={"QUIT": answer}) as peer:
                    self.assertEqual(call(peer, THREE[:1]), (0, [QUIT_ERROR]))
                    self.assertEqual(len(peer.last().messages), 1)

    def test_a_reply_ahead_of_its_command_is_no_reply(self):
        # A refusal sent right after the EHLO reply, before MAIL FROM went out,
        # must not be taken as MAIL's reply, nor one sent after the group's
        # replies as the answer to the data.
        for what, early in (("after EHLO", {"EHLO": "554 5.7.1 too early"}),
                            ("after DATA's 354", {"DATA": "554 5.7.1 too early"})):
            with self.subTest(what):
                with FlightPeer(chunking=False, early=early) as peer:
                    self.assertEqual(call(peer, THREE[:1]), (0, []))
                    self.assertEqual(len(peer.last().messages), 1)


class ChunksByteForByte(unittest.TestCase):
    """What a server keeps from BDAT is what it keeps from DATA: the dump's data
    section with the doubled dots undone and the last line's CR LF, whatever the size."""

    def test_every_size(self):
        directory = harness.temp_dir_path(self)
        dots = ".\r\n..\r\n.leading dot\r\nmiddle . dot\r\n. spaced\r\n"
        rows = [
            ("one line", "x", 0),
            ("only dots", dots, 0),
            ("dots at the end", "text\r\n" + dots + ".", 0),
            # Some 23 KB: a Windows command line holds at most 32767 characters.
            ("long text with dots", (dots + "y" * 70 + "\r\n") * 200, 0),
            ("text and an attachment of one chunk", dots, 100000),
            ("text and an attachment of several chunks", dots * 50, 1500000),
        ]
        for what, text, attachment_size in rows:
            with self.subTest(what):
                params = ["--sysadmin", "@tls=may"]
                if attachment_size:
                    path = os.path.join(directory, "a.bin")
                    with open(path, "wb") as out:
                        out.write(os.urandom(attachment_size))
                    params.append("@attachment=" + harness.host_path(path))
                dump = os.path.join(directory, "dump.eml")
                with FlightPeer() as peer:
                    code, lines = call(peer, THREE[:1], params + ["@dumpmsg=" + harness.host_path(dump)], text)
                    session = peer.last()
                self.assertEqual((code, lines), (0, []))
                with open(dump, "rb") as f:
                    data = f.read()
                self.assertTrue(data.startswith(b"DATA\r\n"))
                expected = unstuff(data[len(b"DATA\r\n"):]) + b"\r\n"
                self.assertEqual(len(session.messages), 1)
                self.assertEqual(masked(session.messages[0]), masked(expected))
                sizes = [int(line.split()[1]) for line in session.commands if line.startswith("BDAT")]
                self.assertEqual(sum(sizes), len(session.messages[0]))
                # One chunk for each piece the output makes: at most its 256 KiB
                # buffer (the last one with the CR LF that ends the message).
                self.assertLessEqual(max(sizes), 256 * 1024 + 2)
                self.assertGreaterEqual(len(sizes), -(-len(expected) // (256 * 1024)))
                body = email.message_from_bytes(session.messages[0], policy=email.policy.default)
                part = body if not body.is_multipart() else body.get_payload(0)
                # The CR LF before DATA's end line ends the text's last line.
                self.assertEqual(part.get_payload(decode=True).decode("latin-1"), text + "\r\n")


def masked(message):
    """The message with its boundary masked: the dump is a serialisation of its own."""
    found = re.search(rb'boundary="([^"]+)"', message)
    return message.replace(found.group(1), b"BOUNDARY") if found else message


def unstuff(data):
    """RFC 5321 4.5.2: the receiver drops the first "." of a line that begins with one."""
    return b"\r\n".join(line[1:] if line.startswith(b".") else line for line in data.split(b"\r\n"))


@unittest.skipUnless(harness.can_run_postfix(), "needs root and Postfix to run a smtpd of its own")
class ThroughPostfix(unittest.TestCase):
    """Postfix's smtpd offers PIPELINING and CHUNKING: the mail goes as chunks, pipelined,
    and arrives as the dump says."""

    def test_chunks_to_postfix(self):
        root = harness.temp_dir_path(self)
        maildir = os.path.join(root, "mail")
        dump = os.path.join(root, "dump.eml")
        with harness.PostfixSmtpd(os.path.join(root, "postfix"), maildir, lifetime_seconds=120) as postfix:
            for n, recipients in enumerate((THREE[:1], THREE), 1):
                code, out, err = harness.run_xprun(
                    ["--sysadmin", "quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % postfix.port,
                     "@from=" + SENDER, "@to=" + ", ".join(recipients), "@tls=may", "@timeout:int=20000",
                     "@message=.leading dot\r\nthe rest", "@dumpmsg=" + harness.host_path(dump)])
                self.assertEqual((code, out), (0, ""), err + postfix.log_text()[-2000:])
                with open(dump, "rb") as f:
                    expected = unstuff(f.read()[len(b"DATA\r\n"):]) + b"\r\n"
                with open(os.path.join(maildir, "%d.eml" % n), "rb") as f:
                    self.assertEqual(without_received(f.read()), expected)
            log = postfix.log_text()
        # Postfix counts each command of a session in its disconnect line.
        sessions = re.findall(r"disconnect from \S+ (.*)", log)
        self.assertEqual(len([s for s in sessions if "bdat=1" in s and "quit=1" in s and "data=" not in s]), 2,
                         sessions)


def without_received(mail):
    """The message as the client sent it: Postfix puts its Received field first."""
    lines = mail.split(b"\r\n")
    at = 0
    while at < len(lines) and (lines[at].startswith(b"Received:") or (at and lines[at][:1] in (b" ", b"\t")
                                                                      and lines[at - 1] != b"")):
        at += 1
    return b"\r\n".join(lines[at:])


if __name__ == "__main__":
    harness.main()
