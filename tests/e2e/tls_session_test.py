"""The secure session through xprun, natively and under Wine: mail through a
real relay that requires TLS and AUTH (aiosmtpd: STARTTLS or TLS from the first
byte; PLAIN, LOGIN, XOAUTH2), the certificate checks against the test CA, and
the faults of scripted TLS peers. The password and the token appear nowhere
in what the caller sees, nor in the dump."""
import email
import email.policy
import glob
import json
import os
import time
import unittest

import harness
from tls_scripted import TlsScripted

CA = None
DIR = None


def setUpModule():
    global CA, DIR
    DIR = harness.temp_dir()
    CA = harness.TestCa(DIR.name)


def tearDownModule():
    DIR.cleanup()


BODY = "Grüße aus der Datenbank.\r\nZeile zwei."
SECRETS = (harness.TLS_PASSWORD, harness.TLS_TOKEN)


def mail_params(**extra):
    params = ["@from=dba@example.test", "@to=ops@example.test", "@subject=über TLS", "@message=" + BODY,
              "@codepage:int=65001"]
    return params + ["@%s=%s" % (k, v) for k, v in extra.items()]


def login(secret="password"):
    value = harness.TLS_PASSWORD if secret == "password" else harness.TLS_TOKEN
    return ["@username=" + harness.TLS_USER, "@%s=%s" % ("password" if secret == "password" else "oauth_token", value)]


def trust(name="root.pem"):
    return ["@tls_cafile=" + harness.host_path(CA.path(name))]


class Call:
    def __init__(self, testcase, params, port, server="localhost", options=()):
        args = list(options) + ["quillpost_sendmail", "@server=" + server, "@port:int=%d" % port] + params
        started = time.monotonic()
        self.code, out, err = harness.run_xprun(args)
        self.seconds = time.monotonic() - started
        self.lines = harness.output_lines(out)
        for secret in SECRETS:
            testcase.assertNotIn(secret, out + err, "a secret in xprun's output")


class RealRelay(unittest.TestCase):
    """aiosmtpd requiring TLS, then AUTH: the mail arrives whole, by each mechanism."""

    def setUp(self):
        self.maildir = os.path.join(harness.temp_dir_path(self), "mail")

    def arrived(self):
        with open(os.path.join(self.maildir, "1.json")) as f:
            session = json.load(f)
        with open(os.path.join(self.maildir, "1.eml"), "rb") as f:
            message = email.message_from_bytes(f.read(), policy=email.policy.default)
        return session, message

    def send(self, mode, params, **relay):
        with harness.start_tls_relay(mode, self.maildir, CA, **relay) as server:
            call = Call(self, params, server.port)
        return call

    def assert_arrived(self, call, mechanism):
        self.assertEqual((call.code, call.lines), (0, []))
        session, message = self.arrived()
        self.assertEqual(session["auth"], mechanism)
        self.assertEqual(session["login"], harness.TLS_USER)
        self.assertIn(session["tls"], ("TLSv1.2", "TLSv1.3"))
        self.assertEqual(session["rcpt_tos"], ["ops@example.test"])
        # The text holds 8-bit bytes and the relay offers 8BITMIME.
        self.assertEqual(session["mail_options"], ["BODY=8BITMIME"])
        self.assertEqual(message["Subject"], "über TLS")
        self.assertEqual(message.get_content().replace("\r\n", "\n").rstrip("\n"), BODY.replace("\r\n", "\n"))

    def test_starttls_by_each_mechanism(self):
        cases = [("PLAIN", "LOGIN,PLAIN,XOAUTH2", login()), ("LOGIN", "LOGIN", login()),
                 ("XOAUTH2", "LOGIN,PLAIN,XOAUTH2", login("token"))]
        for mechanism, offered, credentials in cases:
            with self.subTest(mechanism=mechanism):
                self.setUp()
                # Without @tls, credentials ask for STARTTLS.
                call = self.send("starttls", mail_params() + credentials + trust(), mechanisms=offered)
                self.assert_arrived(call, mechanism)

    def test_implicit_tls(self):
        call = self.send("implicit", mail_params(tls="implicit") + login() + trust())
        self.assert_arrived(call, "PLAIN")

    def test_long_token_goes_after_an_empty_challenge(self):
        token = "ya29." + "x" * 3000
        with harness.start_tls_relay("starttls", self.maildir, CA, token=token) as server:
            call = Call(self, mail_params() + ["@username=" + harness.TLS_USER, "@oauth_token=" + token] + trust(),
                        server.port)
        self.assertNotIn(token, "\n".join(call.lines))
        self.assert_arrived(call, "XOAUTH2")

    def test_refused_credentials(self):
        cases = [
            ("wrong password", ["@username=" + harness.TLS_USER, "@password=not-" + harness.TLS_PASSWORD], "PLAIN"),
            ("wrong token", ["@username=" + harness.TLS_USER, "@oauth_token=not-" + harness.TLS_TOKEN], "XOAUTH2"),
        ]
        for what, credentials, _ in cases:
            with self.subTest(what):
                self.setUp()
                call = self.send("starttls", mail_params() + credentials + trust())
                self.assertEqual(call.code, 1)
                self.assertEqual(call.lines, ["Error: authentication with server localhost failed",
                                              "Server response: 535 5.7.8 Authentication credentials invalid"])
                self.assertEqual(glob.glob(os.path.join(self.maildir, "*.eml")), [])

    def test_ping_runs_up_to_auth(self):
        with harness.start_tls_relay("starttls", self.maildir, CA) as server:
            good = Call(self, ["@ping:int=1"] + login() + trust(), server.port)
            bad = Call(self, ["@ping:int=1", "@username=" + harness.TLS_USER, "@password=wrong"] + trust(),
                       server.port)
        self.assertEqual((good.code, good.lines), (0, []))
        self.assertEqual(bad.code, 1)
        self.assertEqual(bad.lines[0], "Error: authentication with server localhost failed")

    def test_secrets_not_in_the_dump(self):
        dump = os.path.join(harness.temp_dir_path(self), "dump.eml")
        with harness.start_tls_relay("starttls", self.maildir, CA) as server:
            call = Call(self, mail_params(dumpmsg=harness.host_path(dump)) + login() + trust(), server.port,
                        options=["--sysadmin"])
        self.assertEqual((call.code, call.lines), (0, []))
        with open(dump, "rb") as f:
            dumped = f.read()
        self.assertIn(b"Subject:", dumped)
        for secret in SECRETS:
            self.assertNotIn(secret.encode(), dumped)


def scripted(certificate="leaf", **options):
    cert, key = CA.server_files(certificate)
    return TlsScripted(cert, key, **options)


class Certificates(unittest.TestCase):
    """Each bad certificate is refused with its own message, at TLS from the first byte."""

    def ping(self, certificate, server="localhost", extra=(), cafile="root.pem"):
        with scripted(certificate, implicit=True) as peer:
            call = Call(self, ["@ping:int=1", "@tls=implicit"] + list(extra) + trust(cafile), peer.port, server=server)
            peer.stop()
        return call, peer

    def test_bad_certificates(self):
        cafile = harness.host_path(CA.path("root.pem"))
        cases = [
            ("wrongname", "localhost", [], "Error: certificate of server localhost is not valid for the name "
             "localhost checked (set @tls_name to the name the certificate holds): "),
            ("expired", "localhost", [], "Error: certificate of server localhost has expired or is not yet valid: "),
            ("selfsigned", "localhost", [], "Error: certificate of server localhost is not trusted (checked against "
             "@tls_cafile %s): " % cafile),
            ("strangerleaf", "localhost", [], "Error: certificate of server localhost is not trusted (checked against "
             "@tls_cafile %s): " % cafile),
            ("leafalone", "localhost", [], "Error: certificate chain of server localhost is incomplete, an issuer "
             "is missing: "),
            ("wrongname", "127.0.0.1", ["@tls_name=mail.example.org"], "Error: certificate of server 127.0.0.1 is not "
             "valid for the name mail.example.org checked (set @tls_name to the name the certificate holds): "),
        ]
        for certificate, server, extra, message in cases:
            with self.subTest(certificate=certificate, server=server):
                call, peer = self.ping(certificate, server, extra)
                self.assertEqual(call.code, 1)
                self.assertEqual(len(call.lines), 1, call.lines)
                self.assertTrue(call.lines[0].startswith(message), call.lines[0])
                self.assertGreater(len(call.lines[0]), len(message), "the library's reason follows")
                self.assertEqual(peer.commands, [], "nothing sent over a refused channel")

    def test_good_certificates_and_names(self):
        cases = [
            ("leaf", "localhost", []),
            ("leaf", "127.0.0.1", []),  # the certificate holds the address
            ("wrongname", "127.0.0.1", ["@tls_name=mail.example.com"]),
        ]
        for certificate, server, extra in cases:
            with self.subTest(certificate=certificate, server=server):
                call, peer = self.ping(certificate, server, extra)
                self.assertEqual((call.code, call.lines), (0, []))
                self.assertEqual([line.split(" ")[0] for line in peer.lines()], ["EHLO", "QUIT"])

    def test_unreadable_ca_file(self):
        call, _ = self.ping("leaf", cafile="empty.pem")
        self.assertEqual(call.code, 1)
        self.assertTrue(call.lines[0].startswith("Error: setting up TLS for server localhost failed: "), call.lines)


class Faults(unittest.TestCase):
    """Scripted peers for what a real relay does not do."""

    def call(self, params, **options):
        with scripted(**options) as peer:
            call = Call(self, params, peer.port)
            peer.stop()
        return call, peer

    def test_without_starttls(self):
        plain = {"EHLO": "250-scripted.test\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN"}
        # may: on in plain text, and the message goes.
        call, peer = self.call(mail_params(tls="may") + trust(), answers=plain)
        self.assertEqual((call.code, call.lines), (0, []))
        self.assertEqual([l.split(" ")[0].split(":")[0] for l in peer.lines()], ["EHLO", "MAIL", "RCPT", "DATA", "QUIT"])
        self.assertEqual(peer.handshakes, 0)
        # starttls: refused before any mail command.
        call, peer = self.call(mail_params(tls="starttls") + trust(), answers=plain)
        self.assertEqual((call.code, call.lines), (1, ["Error: server localhost does not offer STARTTLS, and @tls "
                                                       "starttls requires TLS"]))
        self.assertEqual([l.split(" ")[0] for l in peer.lines()], ["EHLO"])
        # credentials are never sent without TLS, whatever the level.
        for level in ("may", "none"):
            with self.subTest(level=level):
                call, peer = self.call(mail_params(tls=level) + login() + trust(), answers=plain)
                self.assertEqual((call.code, call.lines),
                                 (1, ["Error: credentials for server localhost are not sent without TLS"]))
                self.assertEqual([l.split(" ")[0] for l in peer.lines()], ["EHLO"])

    def test_helo_only_where_plain_text_would_do(self):
        refused = {"EHLO": "502 5.5.2 Error: command not recognized"}
        call, peer = self.call(mail_params(tls="may"), answers=refused)
        self.assertEqual((call.code, call.lines), (0, []))
        self.assertEqual([l.split(" ")[0].split(":")[0] for l in peer.lines()][:3], ["EHLO", "HELO", "MAIL"])
        # HELO carries no extension: no BODY parameter for the 8-bit text either.
        self.assertEqual(peer.lines()[2], "MAIL FROM:<dba@example.test>")
        call, peer = self.call(mail_params(tls="starttls"), answers=refused)
        self.assertEqual(call.code, 1)
        self.assertEqual([l.split(" ")[0] for l in peer.lines()], ["EHLO"])

    def test_starttls_refused(self):
        call, peer = self.call(mail_params() + login() + trust(), answers={"STARTTLS": "454 4.7.0 TLS not available"})
        self.assertEqual((call.code, call.lines), (1, ["Error: server localhost refused STARTTLS",
                                                       "Server response: 454 4.7.0 TLS not available"]))
        self.assertNotIn("AUTH", " ".join(peer.lines()))

    def test_bytes_injected_after_the_220(self):
        call, peer = self.call(mail_params() + login() + trust(), inject=b"250-injected\r\n250 AUTH PLAIN\r\n")
        self.assertEqual(call.code, 1)
        self.assertEqual(call.lines, ["Error: server localhost sent data after its STARTTLS reply and before the TLS "
                                      "handshake, connection dropped"])
        self.assertEqual([l for l, secure in peer.commands if secure], [])
        self.assertNotIn("AUTH", " ".join(peer.lines()))

    def test_silence_during_the_handshake_ends_within_the_timeout(self):
        call, _ = self.call(mail_params() + ["@timeout:int=2000"] + login() + trust(), handshake="silent")
        self.assertEqual(call.code, 1)
        self.assertEqual(call.lines, ["Error: TLS handshake with server localhost failed: no answer within the "
                                      "time-out"])
        self.assertLess(call.seconds, 2 + 8, "bounded by @timeout, with slack for a loaded machine")

    def test_protocol_below_tls_12(self):
        # Refused in the handshake where the TLS library leaves the old protocols out, or after
        # it where the library negotiated one all the same.
        call, peer = self.call(["@ping:int=1", "@tls=implicit"] + login() + trust(), implicit=True, old_protocol=True)
        self.assertEqual(call.code, 1)
        self.assertEqual(len(call.lines), 1, call.lines)
        self.assertRegex(call.lines[0], r"^Error: (TLS handshake with server localhost failed: .+"
                                        r"|TLS with server localhost negotiated TLS 1\.[01], lower than the "
                                        r"required TLS 1\.2)$")
        self.assertEqual(peer.commands, [])

    def test_capabilities_before_the_handshake_are_forgotten(self):
        # Before TLS the peer offers PLAIN; after it only LOGIN, and no 8BITMIME.
        answers = {"EHLO": "250-scripted.test\r\n250-AUTH PLAIN\r\n250-8BITMIME\r\n250 STARTTLS",
                   "EHLO-TLS": "250-scripted.test\r\n250 AUTH LOGIN",
                   "AUTH": ["334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 2.7.0 Authentication successful"]}
        call, peer = self.call(mail_params() + login() + trust(), answers=answers)
        self.assertEqual((call.code, call.lines), (0, []))
        secure = [line for line, under_tls in peer.commands if under_tls]
        self.assertEqual(secure[0].split(" ")[0], "EHLO")
        self.assertEqual(secure[1], "AUTH LOGIN")
        self.assertEqual(secure[2:4], ["bWFpbGVyQGV4YW1wbGUudGVzdA==", "czNjcmV0LVBhNTV3b3Jk"])
        self.assertEqual(secure[4], "MAIL FROM:<dba@example.test>")
        self.assertEqual([line for line, under_tls in peer.commands if not under_tls][-1], "STARTTLS")
        self.assertTrue(peer.close_notify, "the healthy close sends the close notification")

    def test_seven_bit_message_without_body_parameter(self):
        params = ["@from=dba@example.test", "@to=ops@example.test", "@subject=plain", "@message=ascii only"]
        call, peer = self.call(params + ["@tls=starttls"] + trust())
        self.assertEqual((call.code, call.lines), (0, []))
        self.assertIn("MAIL FROM:<dba@example.test>", peer.lines())


if __name__ == "__main__":
    unittest.main()
