"""A relay reached over IPv6 and IPv4 by name and by literal, through xprun on
both platforms, in a network namespace of the test's own (netns.py): the
resolver stand-in answers the names the test gives, Debian's aiosmtpd listens
on ::1 or on a loopback address the test adds, and nothing leaves the machine.

The machine's host name in the namespace is a single label that no resolver
knows, so the HELO name is the literal of the connection's local end.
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
TIMEOUT_MS = 10000
SLACK_SECONDS = 20.0
WINE = harness.PLATFORM == "windows"


def stored(maildir):
    """The envelopes of the messages aiosmtpd stored, in order."""
    names = sorted(n for n in os.listdir(maildir) if n.endswith(".json")) if os.path.isdir(maildir) else []
    envelopes = []
    for name in names:
        with open(os.path.join(maildir, name)) as f:
            envelopes.append(json.load(f))
    return envelopes


@unittest.skipUnless(netns.available(), "needs unshare for a network namespace of the test's own")
class AddressFamilies(unittest.TestCase):
    def send(self, server, listen, records=None, addresses=(), params=MAIL):
        """One call to `server` with aiosmtpd on `listen`:PORT; (result, stored envelopes)."""
        maildir = os.path.join(harness.temp_dir_path(self), "mail")
        command = harness.xprun_command(["quillpost_sendmail", "@server=" + server, "@port:int=%d" % PORT,
                                         "@timeout:int=%d" % TIMEOUT_MS] + list(params))
        result = netns.run(command, records=records, addresses=addresses, hostname=HOSTNAME,
                           servers=[netns.aiosmtpd(listen, PORT, maildir)], wine=WINE)
        return result, stored(maildir)

    def assert_delivered(self, result, envelopes, helo):
        self.assertEqual((result["code"], harness.output_lines(result["stdout"])), (0, []), result["stderr"])
        self.assertEqual([(e["mail_from"], e["rcpt_tos"]) for e in envelopes], [(SENDER, [RECIPIENT])])
        if helo:
            self.assertEqual(envelopes[0]["helo"], helo)
        self.assertLess(result["seconds"], TIMEOUT_MS / 1000 + SLACK_SECONDS)

    def server_queries(self, result):
        """The queries that were not for the machine's own name (which the HELO name asks)."""
        return [tuple(q) for q in result["queries"] if q[0] != HOSTNAME]

    def test_an_ipv6_literal_is_reached_without_a_lookup(self):
        for server in ("::1", "[::1]", "0:0:0:0:0:0:0:1"):
            with self.subTest(server):
                result, envelopes = self.send(server, "::1")
                # RFC 5321, 4.1.3: the full form of the IPv6 literal.
                self.assert_delivered(result, envelopes, "[IPv6:0:0:0:0:0:0:0:1]")
                self.assertEqual(self.server_queries(result), [])

    def test_a_name_with_only_an_ipv6_address_is_reached_over_it(self):
        records = {"v6.example.test": {"AAAA": ["::1"]}}
        result, envelopes = self.send("v6.example.test", "::1", records)
        self.assert_delivered(result, envelopes, "[IPv6:0:0:0:0:0:0:0:1]")
        self.assertEqual(sorted(set(self.server_queries(result))), [("v6.example.test", "A"),
                                                                    ("v6.example.test", "AAAA")])

    def test_a_name_with_ipv4_addresses_is_reached_over_ipv4_as_before(self):
        rows = [
            # the records of the name, the address aiosmtpd listens on
            ({"A": ["127.0.0.3"]}, "127.0.0.3"),
            # Until every address is tried in turn, the first IPv4 address is the one, whatever comes first.
            ({"AAAA": ["::2"], "A": ["127.0.0.2", "127.0.0.3"]}, "127.0.0.2"),
        ]
        for records, listen in rows:
            with self.subTest(listen=listen, records=records):
                result, envelopes = self.send("relay.example.test", listen, {"relay.example.test": records},
                                              addresses=["127.0.0.2", "127.0.0.3", "::2"])
                self.assert_delivered(result, envelopes, None)
                self.assertIn(envelopes[0]["helo"], ("[127.0.0.1]", "[%s]" % listen))

    def test_an_ipv4_literal_is_reached_without_a_lookup(self):
        result, envelopes = self.send("127.0.0.2", "127.0.0.2", addresses=["127.0.0.2"])
        self.assert_delivered(result, envelopes, None)
        self.assertEqual(self.server_queries(result), [])

    def test_a_name_the_resolver_does_not_know_is_no_server(self):
        result, envelopes = self.send("nothere.example.test", "::1", {})
        self.assertEqual((result["code"], harness.output_lines(result["stdout"])),
                         (1, ["Error: connecting to server nothere.example.test"]))
        self.assertEqual(envelopes, [])
        self.assertIn(("nothere.example.test", "AAAA"), self.server_queries(result))


if __name__ == "__main__":
    harness.main()
