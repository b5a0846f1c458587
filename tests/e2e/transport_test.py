"""The connection's bounds and outcomes through xprun, on both platforms: a
reply that never ends, reply codes with a fourth digit, an empty server, a time-out
of 0 or NULL, a failed QUIT after the mail was accepted, readers that are slow but
steady against readers that stop, and a name service that never answers (in a
network namespace of the test's own, where 127.0.0.1 holds a resolver that reads
and never answers: nothing leaves this machine).

Each row checks the return code, the caller's messages, the time the call took
against its @timeout (with loose slack: Wine starts in about a second and the
machine is loaded) and what the server received.
"""
import json
import os
import shutil
import subprocess
import time
import unittest

import harness
from scripted_smtp import CLOSE, ENDLESS, SILENT, ScriptedSmtp

CONNECT_ERROR = "Error: connecting to server 127.0.0.1"
SEND_ERROR = "Error: sending message"
QUIT_ERROR = "Error: disconnecting from server 127.0.0.1 failed"
SLACK_SECONDS = 6.0
# Wine 8 gives no count of the bytes the peer acknowledged (SIO_TCP_INFO), which
# real Windows 10 1703 and later do.
WINDOWS_COUNTS_ACKNOWLEDGED_BYTES = False
MAIL = ["@from=sender@example.com", "@to=first@example.com", "@message=body"]


def call(port, params, server="127.0.0.1"):
    """Runs one call; returns (return code, message lines, seconds)."""
    started = time.monotonic()
    code, out, _ = harness.run_xprun(["quillpost_sendmail", "@server=" + server, "@port:int=%d" % port] + params,
                                     timeout=900)
    return code, harness.output_lines(out), time.monotonic() - started


class Transport(unittest.TestCase):
    def setUp(self):
        self.holder = harness.temp_dir()
        self.addCleanup(self.holder.cleanup)

    def attachment(self, size):
        path = os.path.join(self.holder.name, "attachment-%d.bin" % size)
        with open(path, "wb") as out:
            out.write(os.urandom(size))
        return harness.host_path(path)

    def scripted(self, params, timeout_ms, **peer_options):
        answers = peer_options.pop("answers", None)
        peer = ScriptedSmtp(answers, lifetime_seconds=900, **peer_options)
        with peer:
            outcome = call(peer.port, params + ["@timeout:int=%d" % timeout_ms])
            peer.stop()
        return outcome, peer

    def assert_outcome(self, outcome, code, lines, bound_seconds):
        got_code, got_lines, seconds = outcome
        self.assertEqual((got_code, got_lines), (code, lines))
        self.assertLess(seconds, bound_seconds)

    def test_a_reply_that_never_ends_is_given_up_within_the_time_out(self):
        rows = [
            # the step whose reply never ends, the return code, the caller's messages
            ("greeting", 1, [CONNECT_ERROR]),
            ("HELO", 1, [CONNECT_ERROR]),
            ("MAIL", 1, [SEND_ERROR]),
            ("RCPT", 1, [SEND_ERROR]),
            ("EOD", 1, [SEND_ERROR]),
            ("QUIT", 0, [QUIT_ERROR]),  # the mail was accepted before
        ]
        timeout_ms = 2000
        for step, code, lines in rows:
            with self.subTest(step):
                outcome, peer = self.scripted(MAIL, timeout_ms, answers={step: ENDLESS})
                got_code, got_lines, seconds = outcome
                # The part of the reply that arrived may follow as the server's response, cut at
                # 1000 characters: a run of "250-x" lines.
                self.assertEqual((got_code, got_lines[:1]), (code, lines))
                kept = "\n".join(got_lines[1:])
                self.assertTrue(kept == "" or kept.startswith("Server response: 250-x"), kept[:80])
                self.assertEqual(kept.replace("Server response: ", "").replace("250-x", "").strip("\n 25-x"), "")
                self.assertLess(seconds, timeout_ms / 1000 + SLACK_SECONDS)
                self.assertGreaterEqual(seconds, timeout_ms / 1000 * 0.9)
                # The client went no further than the step that never ended.
                last = {"greeting": None, "HELO": "HELO", "MAIL": "MAIL", "RCPT": "RCPT", "EOD": "DATA",
                        "QUIT": "QUIT"}[step]
                verbs = [c.split(" ")[0].split(":")[0] for c in peer.commands]
                self.assertEqual(verbs[-1] if verbs else None, last)
                self.assertEqual(len(peer.messages), 1 if step in ("EOD", "QUIT") else 0)

    def test_a_reply_code_is_three_digits_and_a_separator(self):
        rows = [
            # the step, the server's answer, the return code, the caller's messages
            ("greeting", "2200 ready", 1, [CONNECT_ERROR, "Server response: 2200 ready"]),
            ("HELO", "2500 hello", 1, [CONNECT_ERROR, "Server response: 2500 hello"]),
            ("MAIL", "2500 ok", 1, [SEND_ERROR, "Server response: 2500 ok"]),
            ("RCPT", "2510 forwarded", 1, [SEND_ERROR, "Server response: 2510 forwarded"]),
            ("DATA", "3540 go ahead", 1, [SEND_ERROR, "Server response: 3540 go ahead"]),
            ("EOD", "2500 queued", 1, [SEND_ERROR, "Server response: 2500 queued"]),
            ("QUIT", "2210 bye", 0, [QUIT_ERROR]),
            # the forms that are a reply code: a space, a "-" line before the last, the end of the line
            ("MAIL", "250", 0, []),
            ("EOD", "250-first\r\n250 queued", 0, []),
            ("RCPT", "251 forwarded", 0, []),
        ]
        for step, answer, code, lines in rows:
            with self.subTest("%s %r" % (step, answer)):
                outcome, peer = self.scripted(MAIL, 2000, answers={step: answer})
                self.assert_outcome(outcome, code, lines, 2 + SLACK_SECONDS)
                # The data section reaches the server when DATA was answered 354.
                self.assertEqual(len(peer.messages), 1 if step in ("EOD", "QUIT") or code == 0 else 0)

    def test_an_empty_server_is_no_server(self):
        # GetAddrInfoW would take an empty name for the local machine: the call must fail before any lookup.
        code, lines, _ = call(25, MAIL, server="")
        self.assertEqual((code, lines), (1, ["Error: connecting to server "]))

    def test_a_time_out_of_0_or_null_takes_the_default(self):
        for value in ("0", "NULL"):
            with self.subTest(value):
                peer = ScriptedSmtp(lifetime_seconds=60)
                with peer:
                    outcome = call(peer.port, MAIL + ["@timeout:int=" + value])
                    peer.stop()
                self.assert_outcome(outcome, 0, [], 10 + SLACK_SECONDS)
                self.assertEqual(len(peer.messages), 1)
                self.assertEqual(peer.commands[-1], "QUIT")
        # The default bounds the wait: a silent greeting is given up after about ten seconds.
        peer = ScriptedSmtp({"greeting": SILENT}, lifetime_seconds=60)
        with peer:
            outcome = call(peer.port, MAIL + ["@timeout:int=0"])
            peer.stop()
        self.assert_outcome(outcome, 1, [CONNECT_ERROR], 10 + SLACK_SECONDS)
        self.assertGreaterEqual(outcome[2], 9.0)

    def test_the_mail_is_delivered_when_only_quit_fails(self):
        rows = [("refused", "500 5.5.1 what"), ("unanswered", SILENT), ("closed", CLOSE)]
        for what, answer in rows:
            with self.subTest(what):
                outcome, peer = self.scripted(MAIL, 1000, answers={"QUIT": answer})
                self.assert_outcome(outcome, 0, [QUIT_ERROR], 1 + SLACK_SECONDS)
                self.assertEqual(len(peer.messages), 1)
                self.assertIn(b"\r\n\r\nbody", peer.messages[0])

    def test_slow_steady_readers_succeed_and_one_that_stops_fails_within_the_bound(self):
        timeout_ms = 2000
        rows = [
            # what the server does, its read rate (bytes/s), where it stops reading, the
            # attachment's size, the return code, the caller's messages, the bound on the call
            ("reads 500 kB/s", 500000, None, 5 << 20, 0, [], 60),
            ("reads 20 kB/s", 20000, None, 192 << 10, 0, [], 60),
            ("stops reading after 1 MB", None, 1000000, 5 << 20, 1, [SEND_ERROR], timeout_ms / 1000 + SLACK_SECONDS),
            ("stops reading after 100 kB at 20 kB/s", 20000, 100000, 1 << 20, 1, [SEND_ERROR],
             5 + 2 * timeout_ms / 1000 + SLACK_SECONDS),
        ]
        for what, rate, limit, size, code, lines, bound in rows:
            with self.subTest(what):
                if code == 0 and harness.PLATFORM == "windows" and not WINDOWS_COUNTS_ACKNOWLEDGED_BYTES:
                    self.skipTest("Wine does not answer SIO_TCP_INFO: the wait for the reply to the end of "
                                  "data cannot see the server still reading what the send buffer holds")
                outcome, peer = self.scripted(MAIL + ["@attachment=" + self.attachment(size)], timeout_ms,
                                              read_rate=rate, read_limit=limit)
                self.assert_outcome(outcome, code, lines, bound)
                if code == 0:
                    self.assertEqual(len(peer.messages), 1)
                    self.assertGreater(len(peer.messages[0]), size * 4 // 3)
                    self.assertEqual(peer.commands[-1], "QUIT")
                else:
                    # The unfinished message is never ended.
                    self.assertEqual(peer.messages, [])


RESOLVER_STAND_IN = os.path.join(harness.HERE, "silent_resolver.py")


@unittest.skipUnless(shutil.which("unshare"), "needs unshare for a network namespace of the test's own")
class SilentNameService(unittest.TestCase):
    def run_in_namespace(self, params):
        """Runs xprun in a network and mount namespace whose only resolver never answers."""
        command = ["unshare", "-rn", "--mount", "/usr/bin/python3", RESOLVER_STAND_IN, "--"]
        command += harness.xprun_command(["quillpost_sendmail"] + params)
        done = subprocess.run(command, capture_output=True, timeout=300, env=dict(os.environ, WINEDEBUG="-all"))
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        return json.loads(done.stdout.decode().splitlines()[-1])

    def test_a_lookup_that_is_never_answered_is_given_up_within_the_time_out(self):
        timeout_ms = 2000
        rows = [
            # the call, its return code and messages
            ("send", MAIL, 1, ["Error: connecting to server mail.example.test"]),
            ("ping", ["@ping:int=1"], 1, []),
        ]
        for what, params, code, lines in rows:
            with self.subTest(what):
                result = self.run_in_namespace(params + ["@server=mail.example.test", "@timeout:int=%d" % timeout_ms])
                self.assertEqual((result["code"], harness.output_lines(result["stdout"])), (code, lines))
                self.assertGreater(result["queries"], 0, "the lookup never reached the resolver stand-in")
                self.assertLess(result["seconds"], timeout_ms / 1000 + SLACK_SECONDS)
                self.assertGreaterEqual(result["seconds"], timeout_ms / 1000 * 0.9)


if __name__ == "__main__":
    harness.main()
