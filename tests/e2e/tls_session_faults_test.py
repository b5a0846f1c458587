"""The secure session against servers that misbehave after TLS is up, through
xprun natively and under Wine: an EHLO reply of many lines, and one past the
reply limit; a server that echoes the credentials in its refusal; the polite
end of a refused session (QUIT and the close notification) against scripted
peers and against Postfix's smtpd with Cyrus SASL in a configuration of the
test's own; a fatal TLS alert after EHLO and during the data; and a port that
speaks TLS from the first byte, asked for STARTTLS."""
import base64
import os
import shutil
import subprocess
import unittest

import harness
import tls_session_test as base
from tls_alert_peer import TlsAlertPeer

USER, PASSWORD, TOKEN = harness.TLS_USER, harness.TLS_PASSWORD, harness.TLS_TOKEN


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


def b64(text):
    return base64.b64encode(text.encode()).decode()


# Everything of the credentials that went out, in each form a server could send back.
SENT_FORMS = (PASSWORD, TOKEN, b64("\0%s\0%s" % (USER, PASSWORD)), b64(PASSWORD),
              b64("user=%s\x01auth=Bearer %s\x01\x01" % (USER, TOKEN)))

FILLER = ["250-X-QUILLPOST-FILLER-%02d PARAMETERS THIS CLIENT DOES NOT USE" % i for i in range(38)]


def ehlo_reply(last, filler=FILLER):
    return "\r\n".join(["250-scripted.test"] + filler + [last])


def scripted_call(testcase, params, **options):
    with base.scripted(**options) as peer:
        call = base.Call(testcase, params, peer.port)
        peer.stop()
    return call, peer


class WholeEhloReply(unittest.TestCase):
    def test_forty_lines_with_starttls_and_auth_last(self):
        answers = {"EHLO": ehlo_reply("250 STARTTLS"), "EHLO-TLS": ehlo_reply("250 AUTH PLAIN LOGIN")}
        self.assertGreater(len(answers["EHLO"]), 2000, "well past the 1000 bytes a reply is kept to")
        for label, credentials, auth in (("may upgrades", [], []), ("AUTH is found", base.login(), ["AUTH"])):
            with self.subTest(label):
                call, peer = scripted_call(self, base.mail_params(tls="may") + credentials + base.trust(),
                                           answers=answers)
                self.assertEqual((call.code, call.lines), (0, []))
                self.assertEqual(peer.handshakes, 1)
                secure = [line.split(" ")[0].split(":")[0] for line, under_tls in peer.commands if under_tls]
                self.assertEqual(secure, ["EHLO"] + auth + ["MAIL", "RCPT", "DATA", "QUIT"])
                self.assertEqual(len(peer.messages), 1)

    def test_a_reply_past_the_limit_fails_clearly(self):
        filler = ["250-X-QUILLPOST-FILLER-%04d %s" % (i, "P" * 40) for i in range(1200)]  # about 80 KB
        call, peer = scripted_call(self, base.mail_params(tls="may") + base.trust(),
                                   answers={"EHLO": ehlo_reply("250 STARTTLS", filler)})
        self.assertEqual((call.code, call.lines), (1, ["Error: server localhost sent a reply longer than 65536 "
                                                       "bytes"]))
        self.assertEqual([line.split(" ")[0] for line in peer.lines()], ["EHLO"], "nothing after the cut")


class SecretsEchoed(unittest.TestCase):
    """A server that quotes what it was sent in its refusal: the message holds no form of a secret, and the
    refused session ends with QUIT and the close notification."""

    def test_each_mechanism(self):
        login_questions = ["334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"]
        cases = [
            ("PLAIN", "250 AUTH PLAIN", base.login(), ["535 5.7.8 rejected: {lines}"],
             "535 5.7.8 rejected: AUTH PLAIN ***"),
            ("LOGIN's two lines", "250 AUTH LOGIN", base.login(), login_questions + ["535 5.7.8 rejected: {lines}"],
             "535 5.7.8 rejected: AUTH LOGIN *** ***"),
            ("XOAUTH2", "250 AUTH XOAUTH2", base.login("token"), ["535 5.7.8 rejected: {lines}"],
             "535 5.7.8 rejected: AUTH XOAUTH2 ***"),
            ("the password decoded", "250 AUTH PLAIN", base.login(),
             ["535 5.7.8 the password %s is wrong" % PASSWORD], "535 5.7.8 the password *** is wrong"),
        ]
        for label, offered, credentials, auth, shown in cases:
            with self.subTest(label):
                answers = {"EHLO-TLS": "250-scripted.test\r\n" + offered, "AUTH": auth}
                call, peer = scripted_call(self, base.mail_params() + credentials + base.trust(), answers=answers)
                self.assertEqual((call.code, call.lines), (1, ["Error: authentication with server localhost failed",
                                                               "Server response: " + shown]))
                for form in SENT_FORMS:
                    self.assertNotIn(form, "\n".join(call.lines))
                self.assertEqual(peer.lines()[-1], "QUIT")
                self.assertTrue(peer.close_notify)


class PoliteEnd(unittest.TestCase):
    """Inside a verified TLS session every refusal ends as a healthy session does; an untrusted state gets
    nothing more."""

    def test_refusals_after_the_certificate_was_verified(self):
        cases = [
            ("wrong password", {"AUTH": ["535 5.7.8 Authentication credentials invalid"]},
             ["Error: authentication with server localhost failed",
              "Server response: 535 5.7.8 Authentication credentials invalid"]),
            ("authentication required", {"AUTH": ["530 5.7.0 Must issue a STARTTLS command first"]},
             ["Error: authentication with server localhost failed",
              "Server response: 530 5.7.0 Must issue a STARTTLS command first"]),
            ("temporary failure", {"AUTH": ["454 4.7.0 Temporary authentication failure"]},
             ["Error: authentication with server localhost failed",
              "Server response: 454 4.7.0 Temporary authentication failure"]),
            ("no mechanism in common", {"EHLO-TLS": "250-scripted.test\r\n250 AUTH CRAM-MD5"},
             ["Error: server localhost offers no AUTH mechanism in common (the server offers: CRAM-MD5; usable: "
              "PLAIN LOGIN)"]),
        ]
        for label, answers, lines in cases:
            with self.subTest(label):
                call, peer = scripted_call(self, base.mail_params() + base.login() + base.trust(), answers=answers)
                self.assertEqual((call.code, call.lines), (1, lines))
                self.assertEqual(peer.lines()[-1], "QUIT")
                self.assertTrue(peer.close_notify, "the close notification after QUIT")

    def test_untrusted_states_are_dropped(self):
        call, peer = scripted_call(self, base.mail_params() + base.login() + base.trust(),
                                   inject=b"250 AUTH PLAIN\r\n")
        self.assertEqual(call.code, 1)
        self.assertEqual([line.split(" ")[0] for line in peer.lines()], ["EHLO", "STARTTLS"])
        call, peer = scripted_call(self, base.mail_params() + base.login() + base.trust(), certificate="expired")
        self.assertEqual(call.code, 1)
        self.assertEqual([line.split(" ")[0] for line in peer.lines()], ["EHLO", "STARTTLS"])
        self.assertFalse(peer.close_notify)


class AlertAfterTheHandshake(unittest.TestCase):
    def test_alert_reported_with_its_reason_then_the_step(self):
        cases = [("after-ehlo", base.login(), "Error: connecting to server localhost"),
                 ("in-data", [], "Error: sending message")]
        for point, credentials, step in cases:
            with self.subTest(point):
                cert, key = base.CA.server_files("leaf")
                with TlsAlertPeer(cert, key, point) as peer:
                    call = base.Call(self, base.mail_params(tls="implicit") + credentials + base.trust(), peer.port)
                    peer.stop()
                self.assertTrue(peer.alert_sent)
                self.assertEqual(call.code, 1)
                self.assertEqual(len(call.lines), 2, call.lines)
                self.assertRegex(call.lines[0], r"^Error: TLS connection with server localhost failed: \S.*$")
                self.assertEqual(call.lines[1], step)

    def test_close_without_close_notification_in_the_middle_of_a_reply(self):
        # The first line of the EHLO reply alone is no reply to go on with; it is shown as the part that came.
        cert, key = base.CA.server_files("leaf")
        with TlsAlertPeer(cert, key, "cut-ehlo") as peer:
            call = base.Call(self, base.mail_params(tls="implicit") + base.login() + base.trust(), peer.port)
            peer.stop()
        self.assertEqual((call.code, call.lines), (1, [
            "Error: TLS connection with server localhost failed: the server closed the connection without a TLS "
            "close notification", "Error: connecting to server localhost", "Server response: 250-alert.test"]))


class TlsFromTheFirstByte(unittest.TestCase):
    def test_starttls_against_a_tls_port_names_the_likely_cause(self):
        cases = [
            ("starttls", ["@tls=starttls"] + base.trust(), "Error: connecting to server localhost: no greeting; the port may expect "
                                            "TLS from the first byte (@tls = 'implicit')"),
            # Without any TLS parameter the message is the plain one of old.
            ("plain", [], "Error: connecting to server localhost"),
        ]
        for label, level, message in cases:
            with self.subTest(label):
                params = base.mail_params() + level + ["@timeout:int=2000"]
                call, peer = scripted_call(self, params, implicit=True)
                self.assertEqual((call.code, call.lines), (1, [message]))
                self.assertLess(call.seconds, 2 + 8, "within @timeout, with slack for a loaded machine")


SASL_MAIN_CF = """smtpd_sasl_auth_enable = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
smtpd_sasl_local_domain = test.invalid
smtpd_tls_security_level = encrypt
smtpd_tls_auth_only = yes
smtpd_tls_chain_files = {key}, {chain}
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_relay_restrictions = permit_sasl_authenticated, reject
mynetworks =
"""
SASL_SMTPD_CONF = """pwcheck_method: auxprop
auxprop_plugin: sasldb
sasldb_path: {root}/sasldb2
mech_list: PLAIN LOGIN
"""


@unittest.skipUnless(harness.can_run_postfix() and shutil.which("saslpasswd2"),
                     "needs root, Postfix and saslpasswd2 (sasl2-bin)")
class PostfixWithSasl(unittest.TestCase):
    """A wrong password against Postfix's smtpd with Cyrus SASL (a sasldb of the test's own): 130 with
    Postfix's reply, and Postfix logs the QUIT rather than a lost connection."""

    def test_wrong_password_ends_with_quit(self):
        root = os.path.join(harness.temp_dir_path(self), "postfix")
        # Debian's Postfix has Cyrus look for smtpd.conf in the configuration's own sasl folder.
        os.makedirs(os.path.join(root, "conf", "sasl"))
        with open(os.path.join(root, "conf", "sasl", "smtpd.conf"), "w") as out:
            out.write(SASL_SMTPD_CONF.format(root=root))
        subprocess.run(["saslpasswd2", "-c", "-p", "-f", os.path.join(root, "sasldb2"), "-u", "test.invalid",
                        "mailer"], input=PASSWORD.encode(), check=True, timeout=30)
        shutil.chown(os.path.join(root, "sasldb2"), user="postfix")
        cert, key = base.CA.server_files("leaf")
        extra = SASL_MAIN_CF.format(root=root, key=key, chain=cert)
        maildir = os.path.join(harness.temp_dir_path(self), "mail")
        # smtpd's TLS takes its entropy from tlsmgr.
        with harness.PostfixSmtpd(root, maildir, lifetime_seconds=120, extra_main_cf=extra,
                                  extra_master_cf="tlsmgr unix - - n 1000? 1 tlsmgr\n") as smtpd:
            good = base.Call(self, ["@ping:int=1", "@username=mailer", "@password=" + PASSWORD]
                             + base.trust(), smtpd.port)
            bad = base.Call(self, ["@ping:int=1", "@username=mailer", "@password=not-" + PASSWORD]
                            + base.trust(), smtpd.port)
            log = smtpd.log_text()
        self.assertEqual((good.code, good.lines), (0, []), log)
        self.assertEqual(bad.code, 1)
        self.assertEqual(bad.lines[0], "Error: authentication with server localhost failed")
        self.assertRegex(bad.lines[1], r"^Server response: 535 5\.7\.8 Error: authentication failed")
        self.assertNotIn("lost connection after AUTH", log)
        self.assertRegex(log, r"auth=0/1 quit=1")


if __name__ == "__main__":
    harness.main()
