"""A result for every recipient, through xprun and its --rows file, natively and
under Wine: the status of each envelope recipient against a scripted server and
a real one (aiosmtpd), partial delivery that passes over a refused recipient,
the ping's row, the server's replies as they came (every line, cut at 1000
characters, in the session's code page), and no result set at all unless the
caller asks for one."""
import email
import email.policy
import glob
import json
import os
import unittest

import harness
from flight_peer import FlightPeer
from scripted_smtp import CLOSE, ScriptedSmtp

COLUMNS = ["recipient", "kind", "status", "smtp_code", "enhanced_code", "reply", "message_id", "queue_reply",
           "server", "address", "tls", "auth", "elapsed_ms"]

ANN, BOB, CY = "ann@example.org", "bob@example.org", "cy@example.org"
# Two To recipients and a copy: the envelope is ann, bob, cy.
MAIL = ["@from=dba@example.org", "@to=Ann <%s>; %s" % (ANN, BOB), "@cc=" + CY, "@subject=Nightly",
        "@message=All done."]
QUEUED = "250 2.0.0 Ok: queued as 4F2A1C"
BOB_UNKNOWN = "550 5.1.1 <bob@example.org>: Recipient address rejected: User unknown"


def rows_of(path):
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    return [json.loads(line) for line in data.split("\n") if line]


def outcome(row):
    """What the recipient's row says became of it, without the columns every row shares."""
    return (row["recipient"], row["kind"], row["status"], row["smtp_code"], row["enhanced_code"], row["reply"],
            row["queue_reply"])


class ResultCase(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_dir_path(self)
        self.rows_path = os.path.join(self.dir, "rows.jsonl")

    def xprun(self, params, options=()):
        """Runs the call; returns (return code, the messages, the rows, stdout's lines)."""
        if os.path.exists(self.rows_path):
            os.remove(self.rows_path)
        args = ["--rows", harness.host_path(self.rows_path)] + list(options) + ["quillpost_sendmail"] + params
        code, out, err = harness.run_xprun(args)
        self.assertEqual(err, "")
        lines = harness.output_lines(out)
        # The messages come first; a result set starts after an empty line.
        messages = lines[:lines.index("")] if "" in lines else lines
        return code, messages, rows_of(self.rows_path), lines

    def scripted(self, params, answers=None, options=()):
        with ScriptedSmtp(answers) as server:
            result = self.xprun(["@server=127.0.0.1", "@port:int=%d" % server.port] + params, options)
            server.stop()
        return result + (server,)

    def assert_shared_columns(self, rows, message_id, address="127.0.0.1", elapsed_bound_ms=60000):
        for row in rows:
            self.assertEqual(list(row), COLUMNS)
            self.assertEqual(row["message_id"], message_id)
            self.assertEqual(row["server"], "127.0.0.1")
            self.assertEqual(row["address"], address)
            self.assertEqual((row["tls"], row["auth"]), (None, None))
            self.assertTrue(0 <= row["elapsed_ms"] <= elapsed_bound_ms, row["elapsed_ms"])
        # One call, one time: every row says the same.
        self.assertEqual(len({row["elapsed_ms"] for row in rows}), 1)


def message_id_of(data):
    return email.message_from_bytes(bytes(data), policy=email.policy.default)["Message-ID"]


class EveryStatus(ResultCase):
    """A scripted server answers each step as the case says."""

    def test_statuses_from_the_replies(self):
        refused = ("refused", 550, "5.1.1", BOB_UNKNOWN, None)
        not_tried = ("not_tried", None, None, None, None)
        lost = ("failed", None, None, None, None)
        too_big = ("failed", 554, "5.3.4", "554 5.3.4 Message too big for system", None)
        full = ("failed", 552, "5.2.2", "552 5.2.2 Mailbox full", None)
        sent = ("sent", 250, "2.0.0", QUEUED, QUEUED)
        failed_by_bob = ("failed", 550, "5.1.1", BOB_UNKNOWN, None)
        cases = [
            # what, answers, partial, return code, statuses of ann, bob, cy, commands after MAIL FROM
            ("all accepted", {}, 0, 0, [sent, sent, sent], ["RCPT", "RCPT", "RCPT", "DATA", "QUIT"]),
            ("one refused, the transaction ends", {"RCPT#2": BOB_UNKNOWN}, 0, 1,
             [failed_by_bob, refused, not_tried], ["RCPT", "RCPT", "RSET", "QUIT"]),
            ("one refused, the mail goes on", {"RCPT#2": BOB_UNKNOWN}, 1, 0, [sent, refused, sent],
             ["RCPT", "RCPT", "RCPT", "DATA", "QUIT"]),
            ("all refused", {"RCPT": BOB_UNKNOWN}, 1, 1, [refused, refused, refused],
             ["RCPT", "RCPT", "RCPT", "RSET", "QUIT"]),
            ("DATA refused", {"DATA": too_big[3]}, 0, 1, [too_big] * 3, ["RCPT", "RCPT", "RCPT", "DATA", "RSET", "QUIT"]),
            ("end of data refused", {"EOD": full[3]}, 1, 1, [full] * 3, ["RCPT", "RCPT", "RCPT", "DATA", "QUIT"]),
            ("connection lost at the end of the data", {"RCPT#2": BOB_UNKNOWN, "EOD": CLOSE}, 1, 1,
             [lost, refused, lost], ["RCPT", "RCPT", "RCPT", "DATA"]),
            ("connection lost at a recipient", {"RCPT#2": CLOSE}, 0, 1, [lost, lost, not_tried], ["RCPT", "RCPT"]),
            ("recipient refused with a closing", {"RCPT#2": "421 4.3.0 shutting down"}, 1, 1,
             [("failed", 421, "4.3.0", "421 4.3.0 shutting down", None),
              ("refused", 421, "4.3.0", "421 4.3.0 shutting down", None), not_tried], ["RCPT", "RCPT"]),
        ]
        for what, answers, partial, code, statuses, commands in cases:
            with self.subTest(what):
                answers = dict(answers, EOD=answers.get("EOD", QUEUED))
                got_code, _, rows, _, server = self.scripted(MAIL + ["@results:int=1", "@partial:int=%d" % partial],
                                                             answers)
                self.assertEqual(got_code, code)
                expected = [(address, kind) + status for (address, kind), status
                            in zip([(ANN, "to"), (BOB, "to"), (CY, "cc")], statuses)]
                self.assertEqual([outcome(row) for row in rows], expected)
                self.assertEqual([c.split(" ")[0].split(":")[0] for c in server.commands[2:]], commands)
                self.assertEqual(server.commands[1], "MAIL FROM:<dba@example.org>")
                if server.messages:
                    self.assert_shared_columns(rows, message_id_of(server.messages[0]))

    def test_the_mail_goes_on_once_to_the_accepted_ones(self):
        code, messages, rows, _, server = self.scripted(
            MAIL + ["@results:int=1", "@partial:int=1"], {"RCPT#2": BOB_UNKNOWN, "EOD": QUEUED})
        self.assertEqual(code, 0)
        self.assertEqual(messages, ["Error: server 127.0.0.1 refused recipient bob@example.org",
                                    "Server response: " + BOB_UNKNOWN])
        self.assertEqual(server.commands[2:], ["RCPT TO:<ann@example.org>", "RCPT TO:<bob@example.org>",
                                               "RCPT TO:<cy@example.org>", "DATA", "QUIT"])
        self.assertEqual(len(server.messages), 1)
        self.assertEqual([row["status"] for row in rows], ["sent", "refused", "sent"])

    def test_messages_when_every_recipient_is_refused(self):
        code, messages, _, _, _ = self.scripted(MAIL + ["@partial:int=1"], {"RCPT": "550 5.7.1 relaying denied"})
        self.assertEqual(code, 1)
        expected = []
        for address in (ANN, BOB, CY):
            expected += ["Error: server 127.0.0.1 refused recipient " + address,
                         "Server response: 550 5.7.1 relaying denied"]
        self.assertEqual(messages, expected + ["Error: sending message"])

    def test_a_bad_parameter_after_the_recipients_tries_none(self):
        code, messages, rows, _, server = self.scripted(MAIL + ["@results:int=1", "@type=text/xml"])
        self.assertEqual((code, messages), (1, ["Error: setting @type parameter"]))
        self.assertEqual(server.connections, 0)
        self.assertEqual([outcome(row)[:3] for row in rows],
                         [(ANN, "to", "not_tried"), (BOB, "to", "not_tried"), (CY, "cc", "not_tried")])
        for row in rows:
            self.assertEqual([row[c] for c in ("smtp_code", "enhanced_code", "reply", "queue_reply", "address")],
                             [None] * 5)
            self.assertRegex(row["message_id"], r"^<[^<>@]+@[^<>@]+>$")

    def test_a_failure_before_the_recipients_are_known_has_no_row(self):
        # The lists are refused as a whole, so no envelope was ever made.
        for what, params, message in [
                ("no sender", MAIL[1:], "Error: parameter @from is not specified"),
                ("a list refused", MAIL + ["@bcc=x\ny@example.org"], "Error: setting @bcc parameter")]:
            with self.subTest(what):
                code, messages, rows, lines, server = self.scripted(params + ["@results:int=1"])
                self.assertEqual((code, messages, rows, server.connections), (1, [message], [], 0))
                self.assertEqual(lines[-1], "(0 rows)")

    def test_the_flags_take_0_or_1_only(self):
        for name in ("@results", "@PARTIAL"):
            for value in ("2", "-1", "NULL"):
                with self.subTest(name=name, value=value):
                    code, messages, rows, lines, server = self.scripted(MAIL + ["%s:int=%s" % (name, value)])
                    if value == "NULL":  # read as 0
                        self.assertEqual((code, messages), (0, []))
                    else:
                        self.assertEqual((code, messages, server.connections),
                                         (1, ["Error: setting %s parameter" % name], 0))
                    self.assertEqual((rows, "" in lines), ([], False))

    def test_without_results_no_result_set_is_sent(self):
        cases = [("no extension", [], 0, []),
                 ("@results 0", ["@results:int=0"], 0, []),
                 ("@partial alone", ["@partial:int=1"], 0,
                  ["Error: server 127.0.0.1 refused recipient bob@example.org", "Server response: " + BOB_UNKNOWN]),
                 ("a refusal as today", [], 1, ["Error: sending message", "Server response: " + BOB_UNKNOWN])]
        for what, params, code, messages in cases:
            with self.subTest(what):
                answers = {"RCPT#2": BOB_UNKNOWN} if messages else {}
                got = self.scripted(MAIL + params, answers, options=["--verbose"])
                got_code, got_messages, rows, lines, _ = got
                self.assertEqual(got_code, code)
                self.assertEqual([line.split(": ", 1)[1] for line in got_messages], messages)
                self.assertEqual(rows, [])
                self.assertFalse(any(line.startswith("Done:") for line in lines), lines)
                self.assertFalse(any("recipient | kind" in line for line in lines), lines)


class PipelinedSession(ResultCase):
    """The rows of an EHLO session whose commands go out in groups: each recipient's
    status from its own reply, the end of data's as DATA gives it or as the last
    BDAT chunk's reply gives it."""

    def test_rows_of_a_pipelined_session(self):
        envelope_refused = "550 5.1.1 no such user"
        rows_expected = [
            (ANN, "to", "sent", 250, "2.0.0", "250 2.0.0 Ok: queued", "250 2.0.0 Ok: queued"),
            (BOB, "to", "refused", 550, "5.1.1", envelope_refused, None),
            (CY, "cc", "sent", 250, "2.0.0", "250 2.0.0 Ok: queued", "250 2.0.0 Ok: queued"),
        ]
        for what, options in (("DATA", {"chunking": False}), ("CHUNKING", {})):
            with self.subTest(what):
                with FlightPeer(answers={"RCPT#2": envelope_refused}, **options) as peer:
                    code, messages, rows, _ = self.xprun(
                        ["@server=127.0.0.1", "@port:int=%d" % peer.port, "@tls=may", "@results:int=1",
                         "@partial:int=1"] + MAIL)
                self.assertEqual(code, 0)
                self.assertEqual(messages, ["Error: server 127.0.0.1 refused recipient " + BOB,
                                            "Server response: " + envelope_refused])
                self.assertEqual([outcome(row) for row in rows], rows_expected)

    def test_a_refused_last_chunk_fails_every_accepted_recipient(self):
        refusal = "554 5.7.1 refused by the test"
        with FlightPeer(answers={"BDAT": refusal}) as peer:
            code, _, rows, _ = self.xprun(["@server=127.0.0.1", "@port:int=%d" % peer.port, "@tls=may",
                                           "@results:int=1", "@from=dba@example.org", "@to=" + ANN,
                                           "@message=All done."])
        self.assertEqual(code, 1)
        self.assertEqual([outcome(row) for row in rows], [(ANN, "to", "failed", 554, "5.7.1", refusal, None)])


class Replies(ResultCase):
    """Bob's refusal as the server words it, in the row as the session's code page reads it."""

    def refused_reply(self, reply, options=()):
        code, _, rows, _, _ = self.scripted(MAIL + ["@results:int=1", "@partial:int=1"], {"RCPT#2": reply},
                                            options=options)
        self.assertEqual(code, 0)
        self.assertEqual([row["status"] for row in rows], ["sent", "refused", "sent"])
        return rows[1]

    def test_reply_texts(self):
        long_reply = "550 5.1.1 " + "x" * 1200
        cases = [
            ("two lines", "550-5.1.1 <bob@example.org>: unknown\r\n550 5.1.1 try another", "5.1.1",
             "550-5.1.1 <bob@example.org>: unknown\r\n550 5.1.1 try another"),
            ("no enhanced code", "550 No such user here", None, "550 No such user here"),
            ("enhanced code on the second line only", "550-Sorry\r\n550 5.7.1 policy", "5.7.1",
             "550-Sorry\r\n550 5.7.1 policy"),
            # The session keeps the first 1000 bytes of a reply.
            ("longer than 1000 characters", long_reply, "5.1.1", long_reply[:1000]),
        ]
        for what, reply, enhanced, shown in cases:
            with self.subTest(what):
                row = self.refused_reply(reply)
                self.assertEqual((row["smtp_code"], row["enhanced_code"], row["reply"]), (550, enhanced, shown))

    def test_bytes_beyond_ascii_read_in_the_session_code_page(self):
        # The reply's bytes 0xEE and 0xC3 0xA9: one character each in 1252, é and an invalid byte in UTF-8.
        reply = "550 5.2.2 bo\xeete pleine, r\xc3\xa9essayez"
        cases = [("1252", "550 5.2.2 bo\u00eete pleine, r\u00c3\u00a9essayez"),
                 ("65001", "550 5.2.2 bo\ufffdte pleine, r\u00e9essayez")]
        for codepage, shown in cases:
            with self.subTest(codepage=codepage):
                row = self.refused_reply(reply, options=["--codepage", codepage])
                self.assertEqual((row["enhanced_code"], row["reply"]), ("5.2.2", shown))


class RealServer(ResultCase):
    """Debian's aiosmtpd: what arrived, and what the rows say of it."""

    def start(self, refused=None):
        self.maildir = os.path.join(self.dir, "mail")
        if refused is None:
            return harness.start_aiosmtpd(self.maildir)
        port = harness.free_port()
        command = ["/usr/bin/python3", os.path.join(harness.HERE, "aiosmtpd_refusing.py"), str(port), self.maildir,
                   ",".join(refused)]
        return harness.Server(command, port)

    def arrived(self):
        mails = []
        for path in sorted(glob.glob(os.path.join(self.maildir, "*.eml"))):
            with open(path, "rb") as f:
                message = f.read()
            with open(path[:-len(".eml")] + ".json") as f:
                mails.append((json.load(f), message))
        return mails

    def call(self, server, params):
        return self.xprun(["@server=127.0.0.1", "@port:int=%d" % server.port] + params)

    def test_all_accepted(self):
        with self.start() as server:
            code, messages, rows, _ = self.call(server, MAIL + ["@bcc=hidden@example.org", "@results:int=1"])
        self.assertEqual((code, messages), (0, []))
        [(envelope, message)] = self.arrived()
        self.assertEqual(envelope["rcpt_tos"], [ANN, BOB, CY, "hidden@example.org"])
        stored = "250 OK stored as 1"
        self.assertEqual([outcome(row) for row in rows],
                         [(address, kind, "sent", 250, None, stored, stored)
                          for address, kind in ((ANN, "to"), (BOB, "to"), (CY, "cc"), ("hidden@example.org", "bcc"))])
        self.assert_shared_columns(rows, message_id_of(message))

    def test_one_refused_the_others_get_it_once(self):
        with self.start(refused=[BOB]) as server:
            code, messages, rows, _ = self.call(server, MAIL + ["@results:int=1", "@partial:int=1"])
        refusal = "550 5.1.1 <bob@example.org>: Recipient address rejected"
        self.assertEqual((code, messages), (0, ["Error: server 127.0.0.1 refused recipient " + BOB,
                                                "Server response: " + refusal]))
        [(envelope, message)] = self.arrived()
        self.assertEqual(envelope["rcpt_tos"], [ANN, CY])
        self.assertEqual([outcome(row) for row in rows],
                         [(ANN, "to", "sent", 250, None, "250 OK stored as 1", "250 OK stored as 1"),
                          (BOB, "to", "refused", 550, "5.1.1", refusal, None),
                          (CY, "cc", "sent", 250, None, "250 OK stored as 1", "250 OK stored as 1")])
        self.assert_shared_columns(rows, message_id_of(message))

    def test_ping(self):
        shared = {"recipient": None, "kind": None, "message_id": None, "queue_reply": None, "server": "127.0.0.1",
                  "tls": None, "auth": None}
        with self.start() as server:
            code, messages, rows, _ = self.call(server, ["@ping:int=1", "@results:int=1"])
        self.assertEqual((code, messages, len(rows)), (0, [], 1))
        self.assertEqual({k: rows[0][k] for k in shared}, shared)
        self.assertEqual((rows[0]["status"], rows[0]["address"], rows[0]["smtp_code"]), ("reachable", "127.0.0.1", None))
        code, messages, rows, _ = self.xprun(["@server=127.0.0.1", "@port:int=%d" % harness.closed_port(),
                                              "@ping:int=1", "@results:int=1", "@timeout:int=3000"])
        self.assertEqual((code, messages, len(rows)), (1, [], 1))
        self.assertEqual({k: rows[0][k] for k in shared}, shared)
        self.assertEqual((rows[0]["status"], rows[0]["address"], rows[0]["reply"]), ("failed", None, None))

    def test_ping_refused_by_its_greeting(self):
        with ScriptedSmtp({"greeting": "554 5.7.1 no mail from you"}) as server:
            code, _, rows, _ = self.xprun(["@server=127.0.0.1", "@port:int=%d" % server.port, "@ping:int=1",
                                           "@results:int=1"])
        self.assertEqual(code, 1)
        self.assertEqual([outcome(row)[2:6] for row in rows], [("failed", 554, "5.7.1", "554 5.7.1 no mail from you")])


class SecureSession(ResultCase):
    """A relay that takes mail only over STARTTLS and after a login: the row names the protocol
    that the relay saw and the mechanism, and no secret."""

    def test_tls_and_auth_columns(self):
        os.makedirs(os.path.join(self.dir, "ca"))
        ca = harness.TestCa(os.path.join(self.dir, "ca"))
        maildir = os.path.join(self.dir, "mail")
        params = ["@from=dba@example.org", "@to=" + ANN, "@subject=s", "@message=m", "@results:int=1",
                  "@username=" + harness.TLS_USER, "@password=" + harness.TLS_PASSWORD,
                  "@tls_cafile=" + harness.host_path(ca.path("root.pem"))]
        with harness.start_tls_relay("starttls", maildir, ca) as server:
            code, messages, rows, lines = self.xprun(["@server=localhost", "@port:int=%d" % server.port] + params)
        self.assertEqual((code, messages), (0, []))
        with open(os.path.join(maildir, "1.json")) as f:
            session = json.load(f)
        self.assertEqual([(row["status"], row["tls"], row["auth"]) for row in rows], [("sent", session["tls"], "PLAIN")])
        self.assertIn(session["tls"], ("TLSv1.2", "TLSv1.3"))
        self.assertEqual(rows[0]["server"], "localhost")
        self.assertIn(rows[0]["address"], ("127.0.0.1", "::1"))
        with open(self.rows_path, "rb") as f:
            written = f.read().decode("utf-8")
        for secret in (harness.TLS_PASSWORD, harness.TLS_USER):
            self.assertNotIn(secret, written + "\n".join(lines))


if __name__ == "__main__":
    harness.main()
