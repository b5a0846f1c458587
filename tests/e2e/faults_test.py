"""Servers that refuse, hang up or fall silent, through xprun: Postfix's
smtp-sink with its own fault options, and scripted peers for what smtp-sink
cannot do. Every call ends within a loose bound of its time-out with the
caller's messages in order and return code 1, or 0 when only QUIT failed (the
server had accepted the mail), and a message that could not be written whole
is never ended: the server gets no end of data and discards it.

Calls run one after the other (Wine is slow to start several processes at
once), each with a server of its own.
"""
import os
import socket
import threading
import time
import unittest

import harness
from loopback_server import LoopbackServer
from scripted_smtp import CLOSE, SILENT, ScriptedSmtp

TIMEOUT = ["@timeout:int=1000"]
BOUND_SECONDS = 8.0  # loose: the time-out is 1 s, a read may wait twice, Wine starts in about a second
MAIL = ["@from=sender@example.com", "@to=first@example.com, second@example.com", "@message=body"] + TIMEOUT
CONNECT_ERROR = "Error: connecting to server 127.0.0.1"
SEND_ERROR = "Error: sending message"
QUIT_ERROR = "Error: disconnecting from server 127.0.0.1 failed"
HARD = "554 5.7.1 refused by the test"
SOFT = "451 4.7.1 try again later"
REFUSED_RCPT = "550 5.1.1 no such user"
CLOSING = "421 4.3.2 closing down"

# smtp-sink's names of the steps, and the caller's first message when that step fails.
SINK_STEPS = [("CONNECT", CONNECT_ERROR), ("HELO", CONNECT_ERROR), ("MAIL", SEND_ERROR), ("RCPT", SEND_ERROR),
              ("DATA", SEND_ERROR), (".", SEND_ERROR), ("QUIT", QUIT_ERROR)]


def call(port, params):
    """Runs one call against 127.0.0.1:port; returns (return code, message lines, seconds)."""
    started = time.monotonic()
    code, out, _ = harness.run_xprun(["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % port] + params,
                                     timeout=60)
    return code, harness.output_lines(out), time.monotonic() - started


class ActsAt(ScriptedSmtp):
    """A scripted peer that runs an action of the test before it answers one step."""

    def __init__(self, step, action, answers=None):
        self.acting_step, self.action = step, action
        super().__init__(answers)

    def _send(self, conn, step):
        if step == self.acting_step:
            self.action()
        return super()._send(conn, step)


class Relay(LoopbackServer):
    """Forwards one connection at a time to a real server on 127.0.0.1 and runs an action
    of the test when the client's bytes first hold `trigger`; stops by itself."""

    def __init__(self, target_port, trigger, action, lifetime_seconds=60):
        self.target_port, self.trigger, self.action = target_port, trigger, action
        LoopbackServer.__init__(self, lifetime_seconds)

    def _handle(self, client):
        with socket.create_connection(("127.0.0.1", self.target_port), timeout=10) as server:
            back = threading.Thread(target=self._pump, args=(server, client, None), daemon=True)
            back.start()
            self._pump(client, server, bytearray())
            back.join(timeout=10)

    def _pump(self, source, sink, seen):
        source.settimeout(0.2)
        while not self.stopping and time.time() < self.deadline:
            try:
                data = source.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                data = b""
            if seen is not None and self.trigger not in seen:
                seen += data
                if self.trigger in seen:
                    self.action()
            try:
                if not data:
                    sink.shutdown(socket.SHUT_WR)
                    return
                sink.sendall(data)
            except OSError:
                return


class ClosesAfter(ScriptedSmtp):
    """A scripted peer that gives its answer to one step and then closes the connection at once."""

    def __init__(self, step, answers=None):
        self.closing_step = step
        super().__init__(answers)

    def _send(self, conn, step):
        return super()._send(conn, step) and step != self.closing_step


class FaultsTest(unittest.TestCase):
    def setUp(self):
        self.holder = harness.temp_dir()
        self.addCleanup(self.holder.cleanup)
        self.directory = self.holder.name
        # smtp-sink drops its privileges to nobody when run as root and must reach its dump folder.
        os.chmod(self.directory, 0o755)

    def file(self, name, size):
        path = os.path.join(self.directory, name)
        with open(path, "wb") as out:
            out.write(os.urandom(size))
        return harness.host_path(path)

    def unreadable(self):
        """An attachment that passes the checks when it is added and cannot be read when the
        message is written: the file, and the action that turns it into a directory once
        the call has reached the server."""
        path = os.path.join(self.directory, "a-folder.bin")
        if os.path.isdir(path):
            os.rmdir(path)  # left by an earlier call
        with open(path, "wb") as out:
            out.write(b"readable when added")

        def turn_into_a_folder():
            if os.path.isfile(path):
                os.remove(path)
                os.mkdir(path)
        return harness.host_path(path), turn_into_a_folder

    def assert_outcome(self, outcome, lines, code=1):
        got_code, got_lines, seconds = outcome
        self.assertEqual(got_code, code)
        self.assertEqual(got_lines, lines)
        self.assertLess(seconds, BOUND_SECONDS)


class SmtpSinkFaults(FaultsTest):
    def sink_call(self, options, params=MAIL):
        with harness.start_smtp_sink(options, lifetime_seconds=60) as server:
            return call(server.port, params)

    def test_each_step_refused_dropped_or_left_unanswered(self):
        faults = [
            # what smtp-sink does at the step, its options, the reply the caller then sees
            ("hard reject", lambda step: ["-B", HARD, "-f", step], "Server response: " + HARD),
            ("soft reject", lambda step: ["-b", SOFT, "-r", step], "Server response: " + SOFT),
            ("421 and disconnect", lambda step: ["-Q", step], "Server response: 421 4.0.0 Server closing connection"),
            ("disconnect without a reply", lambda step: ["-q", step], None),
            ("reply long after the time-out", lambda step: ["-W", step + ":20"], None),
        ]
        for fault, options, response in faults:
            for step, first in SINK_STEPS:
                with self.subTest("%s at %s" % (fault, step)):
                    # A refused QUIT has a message of its own and no server response.
                    lines = [first] + ([response] if response and step != "QUIT" else [])
                    # After an accepted end of data the mail is the server's: the call succeeds.
                    self.assert_outcome(self.sink_call(options(step)), lines, 0 if step == "QUIT" else 1)

    def test_refused_recipient_then_refused_reset_keeps_the_first_reply(self):
        outcome = self.sink_call(["-B", HARD, "-f", "RCPT,RSET"])
        self.assert_outcome(outcome, [SEND_ERROR, "Server response: " + HARD])

    def test_abort_after_data_while_the_message_is_written(self):
        # smtp-sink answers DATA, then sends 550 and stops reading: the writes fail, or the
        # 550 is read in place of the reply to the end of data.
        params = MAIL + ["@attachment=" + self.file("large.bin", 300000)]
        for delay in ("0", "1"):
            with self.subTest(delay=delay):
                code, lines, seconds = self.sink_call(["-A", delay], params)
                self.assertEqual(code, 1)
                self.assertEqual(lines[0], SEND_ERROR)
                self.assertTrue(all(line.startswith("Server response: 5") for line in lines[1:]), lines)
                self.assertLessEqual(len(lines), 2)
                self.assertLess(seconds, BOUND_SECONDS)

    def test_real_servers_discard_a_message_that_was_not_written_whole(self):
        large = self.file("large.bin", 100000)
        sink_dir = os.path.join(self.directory, "smtp-sink")
        os.mkdir(sink_dir)
        with harness.start_smtp_sink(dump_dir=sink_dir, lifetime_seconds=60) as server:
            folder, turn_into_a_folder = self.unreadable()
            with Relay(server.port, b"MAIL FROM", turn_into_a_folder) as relay:
                self.assert_outcome(call(relay.port, MAIL + ["@attachments=%s;%s" % (large, folder)]), [SEND_ERROR])
            # smtp-sink opens its capture file at MAIL and removes it once it sees the session end
            # unfinished, which may come a moment after the client has gone: wait for that while
            # the server still runs.
            deadline = time.time() + 10
            while os.listdir(sink_dir) and time.time() < deadline:
                time.sleep(0.05)
        self.assertEqual(os.listdir(sink_dir), [])
        maildir = os.path.join(self.directory, "aiosmtpd")
        with harness.start_aiosmtpd(maildir, lifetime_seconds=60) as server:
            folder, turn_into_a_folder = self.unreadable()
            with Relay(server.port, b"MAIL FROM", turn_into_a_folder) as relay:
                self.assert_outcome(call(relay.port, MAIL + ["@attachments=%s;%s" % (large, folder)]), [SEND_ERROR])
            # The server still takes the next mail.
            self.assertEqual(call(server.port, MAIL)[:2], (0, []))
        self.assertEqual(sorted(os.listdir(maildir)), ["1.eml", "1.json"])


class ScriptedFaults(FaultsTest):
    def scripted_call(self, peer, params=MAIL):
        with peer:
            outcome = call(peer.port, params)
            peer.stop()
        return outcome

    def test_silence_hang_ups_and_421_where_smtp_sink_cannot_put_them(self):
        refused_rcpt = {"RCPT#1": REFUSED_RCPT}
        closing = "Server response: " + CLOSING
        rows = [
            # what the peer does, its answers, the caller's messages, and where the client must
            # stop: nothing before a greeting, and no RSET or QUIT after a 421 (None: not checked)
            ("silent greeting", {"greeting": SILENT}, [CONNECT_ERROR], ""),
            ("421 greeting", {"greeting": CLOSING}, [CONNECT_ERROR, closing], ""),
            ("silent at HELO", {"HELO": SILENT}, [CONNECT_ERROR], None),
            ("close at HELO", {"HELO": CLOSE}, [CONNECT_ERROR], None),
            ("421 to MAIL", {"MAIL": CLOSING}, [SEND_ERROR, closing], "MAIL FROM:<sender@example.com>\r\n"),
            ("421 to the second RCPT", {"RCPT#2": CLOSING}, [SEND_ERROR, closing], "RCPT TO:<second@example.com>\r\n"),
            ("421 to DATA", {"DATA": CLOSING}, [SEND_ERROR, closing], "\r\nDATA\r\n"),
            ("421 to the end of data", {"EOD": CLOSING}, [SEND_ERROR, closing], "\r\nbody\r\n.\r\n"),
            ("silent at RSET", dict(refused_rcpt, RSET=SILENT), [SEND_ERROR, "Server response: " + REFUSED_RCPT],
             None),
            ("close at RSET", dict(refused_rcpt, RSET=CLOSE), [SEND_ERROR, "Server response: " + REFUSED_RCPT],
             None),
            ("silent at QUIT", {"QUIT": SILENT}, [QUIT_ERROR], None),
            ("close at QUIT", {"QUIT": CLOSE}, [QUIT_ERROR], None),
        ]
        for what, answers, lines, last in rows:
            with self.subTest(what):
                peer = ScriptedSmtp(answers)
                # Only a failed QUIT leaves the mail with the server, and the call then succeeds.
                delivered = "QUIT" in answers
                self.assert_outcome(self.scripted_call(peer), lines, 0 if delivered else 1)
                if delivered:
                    self.assertEqual(len(peer.messages), 1)
                sent = peer.text()
                if last == "":
                    self.assertEqual(sent, "")
                elif last is not None:
                    self.assertTrue(sent.endswith(last), sent[-80:])

    def test_no_second_quit_after_a_421_to_quit(self):
        peer = ScriptedSmtp({"QUIT": CLOSING})
        self.assert_outcome(self.scripted_call(peer), [QUIT_ERROR], 0)
        self.assertEqual(peer.commands.count("QUIT"), 1)

    def test_peer_closes_right_after_354(self):
        for what, params in (("text only", MAIL),
                             ("with a large attachment", MAIL + ["@attachment=" + self.file("l.bin", 2000000)])):
            with self.subTest(what):
                peer = ClosesAfter("DATA")
                self.assert_outcome(self.scripted_call(peer, params), [SEND_ERROR])
                self.assertEqual(peer.commands[-1], "DATA")

    def test_unfinished_message_is_never_ended(self):
        large = self.file("large.bin", 100000)
        rows = [
            # where the attachment that cannot be read stands, and how much of the message goes out before it
            ("the only attachment", ["@attachment=FOLDER"], 0),
            ("after a large attachment", ["@attachments=%s;FOLDER" % large], 100000 * 4 // 3),
            ("before a large attachment", ["@attachments=FOLDER;%s" % large], 0),
        ]
        for what, params, at_least in rows:
            with self.subTest(what):
                path, turn_into_a_folder = self.unreadable()
                params = [param.replace("FOLDER", path) for param in params]
                peer = ActsAt("MAIL", turn_into_a_folder)
                self.assert_outcome(self.scripted_call(peer, MAIL + params), [SEND_ERROR])
                received = bytes(peer.received)
                data = received.index(b"\r\nDATA\r\n") + len(b"\r\nDATA\r\n")
                self.assertIn(b"\r\nX-Priority: 3\r\n", received[data:])
                self.assertGreater(len(received) - data, at_least)
                # No end of data, and no command after it: the connection was closed instead.
                # A command could only follow the message, so it would end what was
                # received; the words alone also turn up inside random base64 text.
                self.assertNotIn(b"\r\n.\r\n", received[data:])
                self.assertFalse(received.endswith((b"QUIT\r\n", b"RSET\r\n")), received[-80:])
                self.assertEqual(peer.messages, [])
                self.assertEqual(peer.commands[-1], "DATA")


if __name__ == "__main__":
    harness.main()
