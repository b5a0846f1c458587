"""The envelope as the caller's values make it, through xprun: an address that
would add SMTP parameters, recipients the header does not show, or more than
RFC 5321 allows is refused before any server is asked; blank entries name
nobody, and a mail left with nobody to send to is not sent. Messages stay
readable in a session code page that converts nothing."""
import email
import email.policy
import unittest

import harness
from scripted_smtp import ScriptedSmtp

INJECTED = "a@example.com> SIZE=1 BODY=8BITMIME AUTH=<x@y"
# RFC 5321: a path of at most 256 octets with its brackets, so an address of 254.
LONGEST = "l" * 242 + "@example.com"
TOO_LONG = "l" + LONGEST


class EnvelopeAddresses(unittest.TestCase):
    def run_call(self, params, options=()):
        with ScriptedSmtp() as server:
            args = list(options) + ["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % server.port] + params
            code, out, _ = harness.run_xprun(args)
            server.stop()
            return code, harness.output_lines(out), server

    def assert_refused_unsent(self, params, lines):
        code, got, server = self.run_call(params)
        self.assertEqual((code, got), (1, lines))
        self.assertEqual(server.connections, 0)

    def test_addresses_that_would_change_the_envelope_are_refused_before_connecting(self):
        to = ["@to=t@example.com"]
        cases = [
            ("a sender that adds parameters", ["@from=" + INJECTED] + to, "@FROM"),
            ("a sender with a space", ["@from=a@example.com NOTIFY=SUCCESS"] + to, "@FROM"),
            ("a sender with a tab", ["@from=a@example.com\tSIZE=1"] + to, "@FROM"),
            ("a sender of 255 bytes", ["@from=" + TOO_LONG] + to, "@FROM"),
            ("a recipient that adds parameters", ["@from=f@example.com", "@to=" + INJECTED], "@to"),
            ("a space inside the brackets", ["@from=f@example.com", "@to=<a@example.com NOTIFY=SUCCESS>"], "@to"),
            ("a name after the address", ["@from=f@example.com", "@to=<a@x> Name"], "@to"),
            ("a recipient of 255 bytes", ["@from=f@example.com", "@to=Long <%s>" % TOO_LONG], "@to"),
            ("a copy with a name after it", ["@from=f@example.com"] + to + ["@cc=c@x> NOTIFY=NEVER"], "@cc"),
            ("a blind copy with a tab", ["@from=f@example.com"] + to + ["@bcc=b@x\tSIZE=1"], "@bcc"),
            ("a reply-to with a space", ["@from=f@example.com", "@replyto=r@x ORCPT=rfc822;e@y"] + to, "@replyto"),
        ]
        for what, params, name in cases:
            with self.subTest(what):
                self.assert_refused_unsent(params, ["Error: setting %s parameter" % name])

    def test_blank_entries_name_nobody(self):
        sender = ["@from=f@example.com"]
        not_specified = ["Error: parameter @to is not specified"]
        for what, params in [
            ("@to of blanks between separators", ["@to= ; , ;\t"]),
            ("@to, @cc and @bcc all blank", ["@to= ;", "@cc= , ", "@bcc=;;"]),
            ("a reply-to is no recipient", ["@replyto=r@example.com", "@to= ; "]),
            ("empty brackets", ["@to=<>; < >"]),
        ]:
            with self.subTest(what):
                self.assert_refused_unsent(sender + params, not_specified)

        # The entries that name someone still go out, and only they.
        code, lines, server = self.run_call(sender + ["@to=a@example.com; ;b@example.com, ", "@message=hi"])
        self.assertEqual((code, lines), (0, []))
        self.assertEqual(server.commands[1:4], ["MAIL FROM:<f@example.com>", "RCPT TO:<a@example.com>",
                                                "RCPT TO:<b@example.com>"])
        self.assertEqual(server.commands[4], "DATA")
        headers = email.message_from_bytes(server.messages[0], policy=email.policy.default)
        self.assertEqual([a.addr_spec for a in headers["To"].addresses], ["a@example.com", "b@example.com"])

        # A blank To with a blind copy: the blind copy is the only recipient.
        code, lines, server = self.run_call(sender + ["@to= ; ", "@bcc=hidden@example.com", "@message=hi"])
        self.assertEqual((code, lines), (0, []))
        self.assertEqual(server.commands[1:4], ["MAIL FROM:<f@example.com>", "RCPT TO:<hidden@example.com>", "DATA"])

    def test_the_longest_addresses_and_names_with_spaces_go_out(self):
        code, lines, server = self.run_call(["@from=" + LONGEST, "@from_name=The Night Batch",
                                             "@to=John Q. Public <%s>" % LONGEST, "@message=hi"])
        self.assertEqual((code, lines), (0, []))
        self.assertEqual(server.commands[1:4], ["MAIL FROM:<%s>" % LONGEST, "RCPT TO:<%s>" % LONGEST, "DATA"])
        headers = email.message_from_bytes(server.messages[0], policy=email.policy.default)
        self.assertEqual([(a.display_name, a.addr_spec) for a in headers["To"].addresses], [("John Q. Public", LONGEST)])
        self.assertEqual([a.addr_spec for a in headers["From"].addresses], [LONGEST])

    def test_messages_are_readable_in_a_session_code_page_that_converts_nothing(self):
        for code_page in ["99999", "1200", "-1"]:
            with self.subTest(code_page):
                # The parameter's name cannot be converted in that code page
                # either, so the call stops at the first one; what matters is
                # that the administrator reads why.
                code, lines, server = self.run_call(["@from=f@example.com"], options=["--codepage", code_page])
                self.assertEqual(code, 1)
                self.assertEqual(lines, ["Error: unknown string parameter (1) with name  specified"])
                self.assertEqual(server.connections, 0)


if __name__ == "__main__":
    harness.main()
