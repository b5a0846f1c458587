"""The walk over a relay's addresses and over a list of relays, through xprun on
both platforms, in a network namespace of the test's own (netns.py) with the
resolver stand-in: loopback addresses the test adds stand for the relays'
addresses, aiosmtpd for the relay that takes the mail, walk_peer.py for the
ones that refuse, fall silent or answer 421, and tls_relay.py for a relay that
requires TLS and AUTH. Nothing leaves the machine.

Every address the test adds to the loopback device keeps the resolver's order
the order of the records (the address selection of RFC 6724 finds nothing to
choose between them).
"""
import json
import os
import unittest

import harness
import netns

PORT = 2525
HOSTNAME = "relayclient"
SENDER, RECIPIENT = "sender@example.com", "first@example.com"
MAIL = ["@from=" + SENDER, "@to=" + RECIPIENT, "@message=body"]
TIMEOUT_MS = 8000
SLACK_SECONDS = 20.0
WINE = harness.PLATFORM == "windows"
HERE = os.path.dirname(os.path.abspath(__file__))
CA = None
DIR = None


def setUpModule():
    global CA, DIR
    DIR = harness.temp_dir()
    CA = harness.TestCa(DIR.name)


def tearDownModule():
    DIR.cleanup()


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def stored(maildir):
    """The envelopes of the messages aiosmtpd stored, in order."""
    names = sorted(n for n in os.listdir(maildir) if n.endswith(".json")) if os.path.isdir(maildir) else []
    envelopes = []
    for name in names:
        with open(os.path.join(maildir, name)) as f:
            envelopes.append(json.load(f))
    return envelopes


@unittest.skipUnless(netns.available(), "needs unshare for a network namespace of the test's own")
class RelayWalk(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_dir_path(self)
        self.maildir = os.path.join(self.dir, "mail")

    def peer(self, host, mode):
        """A walk_peer.py server entry and the log of its connections."""
        log = os.path.join(self.dir, "%s-%s.log" % (mode, host))
        return netns.server(["/usr/bin/python3", os.path.join(HERE, "walk_peer.py"), host, str(PORT), mode, log],
                            host, PORT), log

    def tls_relay(self):
        """tls_relay.py (STARTTLS, then AUTH) on 127.0.0.1, where it always listens."""
        cert, key = CA.server_files("leaf")
        return netns.server(["/usr/bin/python3", os.path.join(HERE, "tls_relay.py"), "starttls", str(PORT),
                             self.maildir, cert, key, harness.TLS_USER, harness.TLS_PASSWORD, harness.TLS_TOKEN],
                            "127.0.0.1", PORT)

    def send(self, server, records, addresses, servers, params=MAIL, timeout_ms=TIMEOUT_MS):
        command = harness.xprun_command(["quillpost_sendmail", "@server=" + server, "@port:int=%d" % PORT,
                                         "@timeout:int=%d" % timeout_ms] + list(params))
        return netns.run(command, records=records, addresses=addresses, hostname=HOSTNAME, servers=servers,
                         wine=WINE)

    def assert_delivered_once(self, result):
        self.assertEqual((result["code"], harness.output_lines(result["stdout"])), (0, []), result["stderr"])
        self.assertEqual([(e["mail_from"], e["rcpt_tos"]) for e in stored(self.maildir)], [(SENDER, [RECIPIENT])])
        self.assertLess(result["seconds"], TIMEOUT_MS / 1000 + SLACK_SECONDS)

    def assert_no_session(self, log):
        # The namespace's own probe of the server connects and sends nothing.
        self.assertEqual([c["received"] for c in read_json_lines(log) if c["received"]], [])

    def test_the_addresses_of_a_name_are_tried_in_turn(self):
        silent, silent_log = self.peer("127.0.0.3", "silent")
        records = {"relay.example.test": {"A": ["127.0.0.2", "127.0.0.3", "127.0.0.4"]}}
        result = self.send("relay.example.test", records, ["127.0.0.2", "127.0.0.3", "127.0.0.4"],
                           [silent, netns.aiosmtpd("127.0.0.4", PORT, self.maildir)])
        self.assert_delivered_once(result)
        # The silent address held the call for its share (half of what the refusing one left), not for
        # the whole bound; the namespace's probe is the connection of no time at all.
        held = max(c["seconds"] for c in read_json_lines(silent_log))
        self.assertGreaterEqual(held, 1.0)
        self.assertLess(held, TIMEOUT_MS / 1000 * 0.75)

    def test_an_unreachable_or_busy_first_relay_falls_back(self):
        second = {"second.example.test": {"A": ["127.0.0.3"]}}
        busy, _ = self.peer("127.0.0.2", "busy")
        rows = [
            # @server, records besides the second relay's, servers besides aiosmtpd on 127.0.0.3
            ("dual.example.test", {"dual.example.test": {"AAAA": ["::2"], "A": ["127.0.0.3"]}}, []),
            ("[2001:db8::25];second.example.test", {}, []),
            ("first.example.test, second.example.test", {"first.example.test": {"A": ["127.0.0.2"]}}, [busy]),
        ]
        for server, records, servers in rows:
            with self.subTest(server):
                self.setUp()
                result = self.send(server, dict(second, **records), ["127.0.0.2", "127.0.0.3", "::2"],
                                   servers + [netns.aiosmtpd("127.0.0.3", PORT, self.maildir)])
                self.assert_delivered_once(result)

    def test_a_relay_that_took_part_is_never_fallen_back_from(self):
        records = {"first.example.test": {"A": ["127.0.0.2"]}, "second.example.test": {"A": ["127.0.0.3"]}}
        second, second_log = self.peer("127.0.0.3", "plain")
        refusing, _ = self.peer("127.0.0.2", "refuse-rcpt")
        result = self.send("first.example.test;second.example.test", records, ["127.0.0.2", "127.0.0.3"],
                           [refusing, second])
        self.assertEqual((result["code"], harness.output_lines(result["stdout"])),
                         (1, ["Error: sending message", "Server response: 550 5.1.1 no such user here"]))
        self.assert_no_session(second_log)

    def test_a_relay_that_refused_the_certificate_check_or_the_login_is_never_fallen_back_from(self):
        records = {"first.example.test": {"A": ["127.0.0.1"]}, "second.example.test": {"A": ["127.0.0.3"]}}
        trust = ["@tls_cafile=" + harness.host_path(CA.path("root.pem"))]
        rows = [
            # The certificate is checked against the relay's own name, which it does not hold.
            ("@password=" + harness.TLS_PASSWORD, [],
             ["Error: certificate of server first.example.test is not valid for the name first.example.test "
              "checked (set @tls_name to the name the certificate holds): "]),
            ("@password=not-" + harness.TLS_PASSWORD, ["@tls_name=localhost"],
             ["Error: authentication with server first.example.test failed",
              "Server response: 535 5.7.8 Authentication credentials invalid"]),
        ]
        for password, name, expected in rows:
            with self.subTest(expected[0]):
                self.setUp()
                second, second_log = self.peer("127.0.0.3", "plain")
                params = MAIL + trust + name + ["@username=" + harness.TLS_USER, password]
                result = self.send("first.example.test;second.example.test", records, ["127.0.0.3"],
                                   [self.tls_relay(), second], params=params)
                lines = harness.output_lines(result["stdout"])
                self.assertEqual(result["code"], 1, result["stderr"])
                self.assertEqual(len(lines), len(expected), lines)
                for line, start in zip(lines, expected):
                    self.assertTrue(line.startswith(start), line)
                self.assertNotIn(harness.TLS_PASSWORD, result["stdout"] + result["stderr"])
                self.assertEqual(stored(self.maildir), [])
                self.assert_no_session(second_log)

    def test_every_attempt_that_failed_is_named(self):
        busy, _ = self.peer("127.0.0.2", "busy")
        silent, _ = self.peer("127.0.0.3", "silent")
        records = {"busy.example.test": {"A": ["127.0.0.2"]},
                   "multi.example.test": {"A": ["127.0.0.3", "127.0.0.4"]}}
        server = "busy.example.test;multi.example.test;nothere.example.test;127.0.0.9"
        result = self.send(server, records, ["127.0.0.2", "127.0.0.3", "127.0.0.4"], [busy, silent])
        self.assertEqual((result["code"], harness.output_lines(result["stdout"])), (1, [
            "Error: connecting to server " + server,
            "Error: connecting to server busy.example.test at 127.0.0.2 failed: the server greeted with: "
            "421 4.3.2 walk.test busy, try another",
            "Error: connecting to server multi.example.test at 127.0.0.3 failed: no answer within the time-out",
            "Error: connecting to server multi.example.test at 127.0.0.4 failed: the connection was refused",
            "Error: looking up server nothere.example.test failed: the name has no address",
            "Error: connecting to server 127.0.0.9 at 127.0.0.9 failed: the connection was refused",
        ]), result["stderr"])
        self.assertLess(result["seconds"], TIMEOUT_MS / 1000 + SLACK_SECONDS)

    def test_attempts_past_eight_are_counted(self):
        many = ["127.0.0.%d" % n for n in range(10, 20)]
        result = self.send("many.example.test", {"many.example.test": {"A": many}}, many, [])
        expected = ["Error: connecting to server many.example.test"]
        expected += ["Error: connecting to server many.example.test at %s failed: the connection was refused" % a
                     for a in many[:8]]
        expected += ["Error: 2 more connection attempts failed"]
        self.assertEqual((result["code"], harness.output_lines(result["stdout"])), (1, expected), result["stderr"])


if __name__ == "__main__":
    harness.main()
