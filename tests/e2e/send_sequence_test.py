"""The send sequence through xprun: which step fails first, which messages the
caller gets in which order, the return code, and what reached the server."""
import os
import unittest

import harness
from scripted_smtp import CLOSE, SILENT, ScriptedSmtp

SERVER_ARGS = ["@server=127.0.0.1"]


class SendSequence(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_dir()
        self.addCleanup(self.dir.cleanup)

    def file(self, name, content):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as out:
            out.write(content)
        return harness.host_path(path)

    def run_call(self, params, answers=None, options=()):
        with ScriptedSmtp(answers) as server:
            args = list(options) + ["quillpost_sendmail"] + SERVER_ARGS + ["@port:int=%d" % server.port] + params
            code, out, _ = harness.run_xprun(args)
            server.stop()
            return code, harness.output_lines(out), server

    def assert_call(self, params, code, lines, answers=None, options=(), contacted=None):
        got_code, got_lines, server = self.run_call(params, answers, options)
        self.assertEqual((got_code, got_lines), (code, lines))
        if contacted is not None:
            self.assertEqual(server.connections > 0, contacted)
        return server

    def test_success_sends_the_whole_transaction(self):
        server = self.assert_call(["@from=dba@example.com", "@to=Ops <ops@example.com>, b@example.com",
                                   "@cc=c@example.com", "@bcc=hidden@example.com", "@subject=Nightly",
                                   "@message=All done."], 0, [])
        self.assertEqual(server.commands[0].split(" ")[0], "HELO")
        self.assertEqual(server.commands[1:], ["MAIL FROM:<dba@example.com>", "RCPT TO:<ops@example.com>",
                                               "RCPT TO:<b@example.com>", "RCPT TO:<c@example.com>",
                                               "RCPT TO:<hidden@example.com>", "DATA", "QUIT"])
        message = server.messages[0].decode("latin-1")
        self.assertIn("\r\nSubject: Nightly\r\n", message)
        self.assertNotIn("hidden", message)
        self.assertTrue(message.endswith("All done."), message[-40:])

    def test_building_steps_in_order(self):
        unknown_code_page = "@codepage:int=12345"
        cases = [
            ("no sender, no recipient", [], ["Error: parameter @from is not specified"]),
            ("sender refused", ["@from=a\nb@x", "@to=t@x"], ["Error: setting @FROM parameter"]),
            ("display name refused", ["@from=f@x", "@from_name=Name", unknown_code_page, "@to=t@x"],
             ["Error: setting @from_name parameter"]),
            ("reply-to refused", ["@from=f@x", "@replyto=r\r@x"], ["Error: setting @replyto parameter"]),
            ("reply-to taken, then no @to", ["@from=f@x", "@replyto=r@x"], ["Error: parameter @to is not specified"]),
            ("recipient refused", ["@from=f@x", "@to=a@x;b\nc@x"], ["Error: setting @to parameter"]),
            ("copy refused", ["@from=f@x", "@to=t@x", "@cc=c\n@x"], ["Error: setting @cc parameter"]),
            ("blind copy refused", ["@from=f@x", "@to=t@x", "@bcc=b\r@x"], ["Error: setting @bcc parameter"]),
            ("content type refused", ["@from=f@x", "@to=t@x", "@type=text/xml"], ["Error: setting @type parameter"]),
            ("subject refused", ["@from=f@x", "@to=t@x", "@subject=S", unknown_code_page],
             ["Error: setting @subject parameter"]),
            ("body refused", ["@from=f@x", "@to=t@x", "@message=M", unknown_code_page],
             ["Error: setting @message parameter"]),
        ]
        for what, params, lines in cases:
            with self.subTest(what):
                self.assert_call(params, 1, lines, contacted=False)

    def test_files(self):
        body = self.file("body.txt", b"from the file")
        too_big = self.file("big.txt", b"x" * 65537)
        attachment = self.file("a.bin", b"\x00\x01\x02")
        missing = harness.host_path(os.path.join(self.dir.name, "missing.txt"))
        base = ["@from=f@x", "@to=t@x"]
        cases = [
            ("missing body file", ["@messagefile=" + missing],
             ['Error:  @messagefile file "%s" does not exist' % missing]),
            ("body file too large", ["@messagefile=" + too_big],
             ['Error: @messagefile "%s" file size is larger then allowed max size of 65536 bytes' % too_big]),
            ("body file text refused", ["@messagefile=" + body, "@codepage:int=12345"],
             ["Error: setting @messagefile parameter"]),
            ("missing attachment", ["@attachment=" + missing], ['Error:  @attachment file "%s" does not exist' % missing]),
            ("attachment refused", ["@attachment=" + attachment, "@codepage:int=12345"],
             ["Error: setting @attachment parameter"]),
            ("blank after the semicolon of @attachments", ["@attachments=%s; %s" % (attachment, attachment)],
             ['Error:  @attachments file " %s" does not exist' % attachment]),
        ]
        for what, params, lines in cases:
            with self.subTest(what):
                self.assert_call(base + params, 1, lines, contacted=False)

    def test_text_without_a_text_type_is_plain_text(self):
        import email
        import email.policy
        for given in (["@type="], ["@type:nvarchar=NULL"]):
            with self.subTest(given[0]):
                server = self.assert_call(["@from=f@example.com", "@to=t@example.com", "@message=hello"] + given,
                                          0, [])
                message = server.messages[0]
                self.assertNotIn(b"Content-Type: ;", message)
                parsed = email.message_from_bytes(message, policy=email.policy.default)
                self.assertEqual(parsed.get_content_type(), "text/plain")
                self.assertEqual(parsed.get_content().rstrip("\r\n"), "hello")

    def test_body_file_comes_before_the_message_text(self):
        body = self.file("body.txt", b"FILE TEXT")
        server = self.assert_call(["@from=f@x", "@to=t@x", "@message=PARAMETER TEXT", "@messagefile=" + body], 0, [])
        message = server.messages[0].decode("latin-1")
        self.assertLess(message.index("FILE TEXT"), message.index("PARAMETER TEXT"))

    def test_priority(self):
        for value, expected in (("low", 5), ("High", 1), ("NORMAL", 3), ("urgent", 3), ("", 3)):
            with self.subTest(value):
                server = self.assert_call(["@from=f@x", "@to=t@x", "@priority=" + value], 0, [])
                self.assertIn("\r\nX-Priority: %d\r\n" % expected, server.messages[0].decode("latin-1"))

    def test_dump(self):
        dump = os.path.join(self.dir.name, "dump.eml")
        params = ["@from=f@x", "@to=t@x", "@message=hello", "@attachment=" + self.file("a.txt", b"x"),
                  "@dumpmsg=" + harness.host_path(dump)]
        self.assert_call(params, 1, ["Error: @dumpmsg can only be used by sysadmin role members"], contacted=False)
        self.assertFalse(os.path.exists(dump))

        server = self.assert_call(params, 0, [], options=["--sysadmin"])
        with open(dump, "rb") as f:
            dumped = f.read()
        self.assertTrue(dumped.startswith(b"DATA\r\n"))
        for absent in (b"MAIL FROM", b"RCPT TO", b"\r\n.\r\n"):
            self.assertNotIn(absent, dumped)
        sent = server.messages[0]
        boundary = lambda text: text.split(b'boundary="', 1)[1].split(b'"', 1)[0]
        self.assertNotEqual(boundary(dumped), boundary(sent))

        bad = harness.host_path(os.path.join(self.dir.name, "no-such-dir", "dump.eml"))
        self.assert_call(params[:-1] + ["@dumpmsg=" + bad], 1,
                         ["Error: dumping message content to @dumpmsg %s failed" % bad], options=["--sysadmin"],
                         contacted=False)

    def test_server_steps(self):
        base = ["@from=f@x", "@to=a@x, b@x", "@message=m"]
        cases = [
            # what the server does, its answers, the return code and the caller's messages: once
            # the end of data was accepted the mail is the server's, so a refused QUIT returns 0
            ("greeting refused", {"greeting": "554 5.3.2 go away"},
             1, ["Error: connecting to server 127.0.0.1", "Server response: 554 5.3.2 go away"]),
            ("HELO refused", {"HELO": "501 5.5.2 bad HELO"},
             1, ["Error: connecting to server 127.0.0.1", "Server response: 501 5.5.2 bad HELO"]),
            ("sender refused", {"MAIL": "553 5.1.8 sender rejected"},
             1, ["Error: sending message", "Server response: 553 5.1.8 sender rejected"]),
            ("second recipient refused", {"RCPT#2": "550 5.1.1 no such user"},
             1, ["Error: sending message", "Server response: 550 5.1.1 no such user"]),
            ("DATA refused", {"DATA": "554 5.5.1 no valid recipients"},
             1, ["Error: sending message", "Server response: 554 5.5.1 no valid recipients"]),
            ("message refused", {"EOD": "552 5.3.4 too big"},
             1, ["Error: sending message", "Server response: 552 5.3.4 too big"]),
            ("QUIT refused", {"QUIT": "500 5.5.1 what"}, 0, ["Error: disconnecting from server 127.0.0.1 failed"]),
        ]
        for what, answers, code, lines in cases:
            with self.subTest(what):
                self.assert_call(base, code, lines, answers=answers)

    def test_refused_recipient_resets_and_quits(self):
        server = self.assert_call(["@from=f@x", "@to=a@x, b@x"], 1,
                                  ["Error: sending message", "Server response: 550 no"], answers={"RCPT#2": "550 no"})
        self.assertEqual(server.commands[-3:], ["RCPT TO:<b@x>", "RSET", "QUIT"])

    def test_connection_failures(self):
        code, lines, _ = harness.run_xprun(["quillpost_sendmail", "@from=f@x", "@to=t@x", "@server=127.0.0.1",
                                            "@port:int=%d" % harness.closed_port()])
        self.assertEqual((code, harness.output_lines(lines)), (1, ["Error: connecting to server 127.0.0.1"]))

    def test_server_that_closes_or_falls_silent_ends_the_call_within_the_time_out(self):
        import time
        base = ["@from=f@x", "@to=t@x", "@message=m", "@timeout:int=700"]
        for step in ("MAIL", "RCPT", "DATA", "EOD"):
            for answer in (SILENT, CLOSE):
                with self.subTest(step=step, answer="silent" if answer is SILENT else "close"):
                    started = time.time()
                    code, lines, server = self.run_call(base, {step: answer})
                    elapsed = time.time() - started
                    self.assertEqual(code, 1)
                    self.assertEqual(lines[0], "Error: sending message")
                    self.assertLess(elapsed, 6.0)
                    # Nothing after the failing step: no RSET, no QUIT on a dead connection.
                    self.assertNotIn("QUIT", server.commands)
                    self.assertNotIn("RSET", server.commands)

    def test_ping(self):
        with ScriptedSmtp() as server:
            code, out, _ = harness.run_xprun(["quillpost_sendmail", "@ping:int=1", "@server=127.0.0.1",
                                              "@port:int=%d" % server.port])
        self.assertEqual((code, out), (0, ""))
        # An empty @server makes @ping ineffective: the sequence runs and wants a sender.
        code, out, _ = harness.run_xprun(["quillpost_sendmail", "@ping:int=1", "@server="])
        self.assertEqual((code, harness.output_lines(out)), (1, ["Error: parameter @from is not specified"]))

    def test_version_first_goes_to_the_send_sequence(self):
        code, out, _ = harness.run_xprun(["quillpost_sendmail", "@version:int=1", "@nosuch=x"])
        self.assertEqual((code, harness.output_lines(out)), (1, ["Error: parameter @from is not specified"]))


if __name__ == "__main__":
    harness.main()
