"""A session kept between calls (@keep_session), through a host of the tests' own
that makes its calls one after another in one process (xpcalls), against the
scripted pipelining peer, which records every read it answered as one flight:
the second call of a batch goes straight to MAIL FROM on the kept connection;
one that the server closed in between is replaced by a new connection; other
credentials or TLS settings get a session of their own; an expired one is
ended with QUIT; and none outlives the library.
"""
import json
import os
import re
import shutil
import subprocess
import time
import unittest

import harness
from flight_peer import ANY_LOGIN, DATA_SECTION, FlightPeer

SENDER = "sender@example.com"
RECIPIENT = "first@example.com"
EHLO = "EHLO [127.0.0.1]"
HELO = "HELO [127.0.0.1]"
MAIL = "MAIL FROM:<%s>" % SENDER
RCPT = "RCPT TO:<%s>" % RECIPIENT
LAST = "BDAT n LAST"
AUTH = "AUTH PLAIN"
KEEP = "@keep_session:int=30"

CA = None
DIR = None


def setUpModule():
    global CA, DIR
    DIR = harness.temp_dir()
    CA = harness.TestCa(DIR.name)


def tearDownModule():
    DIR.cleanup()


def shape(flights):
    def line(text):
        text = re.sub(r"^BDAT \d+", "BDAT n", text)
        return AUTH if text.startswith(AUTH) else text
    return [[line(text) for text in flight] for flight in flights]


def tls_options(mode, login="%s:%s" % (harness.TLS_USER, harness.TLS_PASSWORD)):
    cert, key = CA.server_files("leaf")
    return {"tls": mode, "certfile": cert, "keyfile": key, "login": login}


def tls_params(mode, cafile=None, user=harness.TLS_USER, password=harness.TLS_PASSWORD):
    return ["@tls=" + mode, "@tls_cafile=" + harness.host_path(cafile or CA.path("root.pem")),
            "@username=" + user, "@password=" + password]


def xpcalls(options, peer, params):
    command = [os.path.join(harness.BIN, "xpcalls")]
    if harness.PLATFORM == "windows":
        command = ["wine", command[0] + ".exe"]
    args = list(options) + ["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % peer.port,
                            "@from=" + SENDER, "@to=" + RECIPIENT, "@message=Mail {call} of the batch.",
                            "@timeout:int=5000"] + list(params)
    env = dict(os.environ, WINEDEBUG="-all")
    for attempt in range(3):
        done = subprocess.run(command + args, capture_output=True, timeout=120, env=env)
        out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
        # Wine under load now and then fails a process while it loads its DLLs.
        if not (harness.PLATFORM == "windows" and "cannot load" in err and "(error 1114)" in err):
            break
    return done.returncode, harness.output_lines(out), err


def bodies(session):
    return [re.search(rb"Mail (\d+) of the batch", m).group(1).decode() for m in session.messages]


class KeptSession(unittest.TestCase):
    """The second call within @keep_session sends its MAIL FROM at once, in the one flight
    that the first call's transaction took, with no greeting, EHLO, STARTTLS or AUTH."""

    def test_second_call_on_the_kept_session(self):
        rows = [
            # what, the peer's options, the call's parameters, the first call's flights, the second's
            ("EHLO session", {}, ["@tls=may"], [[EHLO], [MAIL, RCPT, LAST]], [[MAIL, RCPT, LAST]]),
            ("PIPELINING alone", {"chunking": False}, ["@tls=may"],
             [[EHLO], [MAIL, RCPT, "DATA"], [DATA_SECTION]], [[MAIL, RCPT, "DATA"], [DATA_SECTION]]),
            ("neither offered", {"pipelining": False, "chunking": False}, ["@tls=may"],
             [[EHLO], [MAIL], [RCPT], ["DATA"], [DATA_SECTION]], [[MAIL], [RCPT], ["DATA"], [DATA_SECTION]]),
            ("STARTTLS and AUTH", tls_options("starttls"), tls_params("starttls"),
             [[EHLO], ["STARTTLS"], [EHLO], [AUTH], [MAIL, RCPT, LAST]], [[MAIL, RCPT, LAST]]),
            ("TLS from the first byte and AUTH", tls_options("implicit"), tls_params("implicit"),
             [[EHLO], [AUTH], [MAIL, RCPT, LAST]], [[MAIL, RCPT, LAST]]),
        ]
        for what, options, params, first, second in rows:
            with self.subTest(what):
                with FlightPeer(**options) as peer:
                    self.assertEqual(xpcalls([], peer, params + [KEEP])[:2], (0, ["call 1: 0", "call 2: 0"]))
                    sessions = list(peer.sessions)
                self.assertEqual(len(sessions), 1)
                self.assertEqual(shape(sessions[0].flight_lines()), first + second)
                self.assertEqual(bodies(sessions[0]), ["1", "2"])
                # The host's end closed the kept connection without a word.
                self.assertFalse(sessions[0].closed_by_quit)

    def test_the_rows_of_a_call_on_the_kept_session_name_its_tls_login_and_address(self):
        # The second call made no handshake and no AUTH of its own, yet its mail went
        # over the kept session's TLS and login, and its rows say so as the first's do.
        with FlightPeer(**tls_options("starttls")) as peer:
            code, lines, _ = xpcalls([], peer, tls_params("starttls") + [KEEP, "@results:int=1"])
        self.assertEqual(code, 0)
        rows = [json.loads(line) for line in lines if line.startswith("{")]
        self.assertEqual(len(rows), 2)
        for row in rows:
            self.assertEqual((row["recipient"], row["status"], row["address"], row["auth"]),
                             (RECIPIENT, "sent", "127.0.0.1", "PLAIN"))
            self.assertRegex(row["tls"], r"^TLSv1\.[23]$")

    def test_without_the_parameter_or_in_a_helo_session_nothing_is_kept(self):
        rows = [
            ("EHLO session, no @keep_session", {}, ["@tls=may"], [[EHLO], [MAIL, RCPT, LAST, "QUIT"]]),
            ("EHLO session, @keep_session 0", {}, ["@tls=may", "@keep_session:int=0"],
             [[EHLO], [MAIL, RCPT, LAST, "QUIT"]]),
            ("HELO session", {}, [KEEP], [[HELO], [MAIL], [RCPT], ["DATA"], [DATA_SECTION], ["QUIT"]]),
        ]
        for what, options, params, flights in rows:
            with self.subTest(what):
                with FlightPeer(**options) as peer:
                    self.assertEqual(xpcalls([], peer, params)[:2], (0, ["call 1: 0", "call 2: 0"]))
                    sessions = list(peer.sessions)
                self.assertEqual([shape(s.flight_lines()) for s in sessions], [flights, flights])
                self.assertTrue(all(s.closed_by_quit for s in sessions))

    def test_a_dead_kept_session_gives_way_to_a_new_connection(self):
        rows = [
            ("closed after the mail", {"close_after_mail": True}),
            # The 421 may come with the mail's reply (the session is not kept) or be
            # read by the next call's MAIL FROM (the session is dropped there).
            ("421 after the mail, then closed", {"close_after_mail": True,
                                                 "early": {"BDAT": "421 4.4.2 flights.test closing"}}),
        ]
        for what, options in rows:
            with self.subTest(what):
                with FlightPeer(**options) as peer:
                    code, lines, _ = xpcalls([], peer, ["@tls=may", KEEP])
                    sessions = list(peer.sessions)
                # Where the 421 came with the mail's reply, QUIT found the
                # server closing: the mail was taken, the call succeeds with a message.
                self.assertEqual((code, [line for line in lines if line.startswith("call")]),
                                 (0, ["call 1: 0", "call 2: 0"]))
                self.assertEqual([bodies(s) for s in sessions], [["1"], ["2"]])
                self.assertEqual(sessions[1].flight_lines()[0], [EHLO])

    def test_a_kept_server_gone_silent_leaves_time_for_a_new_connection(self):
        # The kept session's first reply is waited for with half the call's bound;
        # the new connection gets what is left, and the call delivers within its bound.
        with FlightPeer(silent_after_mail=True, concurrent=True) as peer:
            started = time.monotonic()
            code, lines, _ = xpcalls(["--calls", "2"], peer, ["@tls=may", KEEP])
            seconds = time.monotonic() - started
            sessions = list(peer.sessions)
        self.assertEqual((code, [line for line in lines if line.startswith("call")]), (0, ["call 1: 0", "call 2: 0"]))
        self.assertEqual([bodies(s) for s in sessions], [["1"], ["2"]])
        self.assertEqual(sessions[1].flight_lines()[0], [EHLO])
        self.assertLess(seconds, 5.0 + 4.0)  # the second call's bound, and the host's start and first call

    def test_other_credentials_or_tls_settings_never_share_a_session(self):
        second_root = os.path.join(DIR.name, "root2.pem")
        shutil.copyfile(CA.path("root.pem"), second_root)
        shutil.copyfile(CA.path("root.pem"), os.path.join(DIR.name, "root1.pem"))
        rows = [
            ("another password", tls_params("starttls", password="secret-{call}")),
            ("another user name", tls_params("starttls", user="user{call}@example.test")),
            ("another CA file", tls_params("starttls", cafile=os.path.join(DIR.name, "root{call}.pem"))),
        ]
        for what, params in rows:
            with self.subTest(what):
                with FlightPeer(concurrent=True, **tls_options("starttls", login=ANY_LOGIN)) as peer:
                    self.assertEqual(xpcalls([], peer, params + [KEEP])[:2], (0, ["call 1: 0", "call 2: 0"]))
                    sessions = list(peer.sessions)
                self.assertEqual([bodies(s) for s in sessions], [["1"], ["2"]])
                for session in sessions:
                    self.assertEqual(shape(session.flight_lines())[:4], [[EHLO], ["STARTTLS"], [EHLO], [AUTH]])

    def test_an_expired_session_is_ended_with_quit_by_the_next_call(self):
        with FlightPeer() as peer:
            self.assertEqual(xpcalls(["--pause", "2500"], peer, ["@tls=may", "@keep_session:int=1"])[:2],
                             (0, ["call 1: 0", "call 2: 0"]))
            sessions = list(peer.sessions)
        self.assertEqual(len(sessions), 2)
        self.assertEqual(shape(sessions[0].flight_lines()), [[EHLO], [MAIL, RCPT, LAST], ["QUIT"]])
        self.assertTrue(sessions[0].closed_by_quit)
        self.assertEqual(shape(sessions[1].flight_lines()), [[EHLO], [MAIL, RCPT, LAST]])

    def test_no_session_outlives_the_library(self):
        with FlightPeer(concurrent=True) as peer:
            code, lines, _ = xpcalls(["--reload", "--calls", "4"], peer, ["@tls=may", "@keep_session:int=300"])
            sessions = list(peer.sessions)
        self.assertEqual(code, 0, lines)
        self.assertEqual([line for line in lines if line.startswith("call")], ["call %d: 0" % n for n in range(1, 5)])
        unloads = [line.split() for line in lines if line.startswith("open")]
        self.assertEqual(len(unloads), 4)
        # A load that follows a true unload starts with an empty pool, and so a
        # new connection; where the library stayed (a thread's own objects may
        # hold it until the thread ends) the kept session goes on.
        expected, batch = [], ["1"]
        for n in range(2, 5):
            if unloads[n - 2][3] == "no":
                expected.append(batch)
                batch = []
            batch.append(str(n))
        expected.append(batch)
        self.assertEqual([bodies(s) for s in sessions], expected, unloads)
        # Whatever stayed open, no session was ended with QUIT: the unload
        # closes without a word.
        self.assertFalse(any(s.closed_by_quit for s in sessions))
        if harness.PLATFORM == "linux":
            # No descriptor is left behind by a load, a kept session and an unload.
            self.assertEqual(len(set(u[1] for u in unloads)), 1, unloads)


class Parameter(unittest.TestCase):
    def test_values_outside_0_to_300_are_refused(self):
        with FlightPeer() as peer:
            for value, lines in ((-1, ["Error: setting @keep_session parameter"]),
                                 (301, ["Error: setting @keep_session parameter"]),
                                 (2 ** 31, ["Error: setting @keep_session parameter"])):
                with self.subTest(value):
                    code, out, _ = xpcalls(["--calls", "1"], peer, ["@tls=may", "@keep_session:int=%d" % value])
                    self.assertEqual((code, out), (1, ["call 1: 1"] + lines))
            self.assertEqual(peer.sessions, [])
            code, out, _ = xpcalls(["--calls", "1"], peer, ["@tls=may", "@keep_session:int=300"])
            self.assertEqual((code, out), (0, ["call 1: 0"]))


if __name__ == "__main__":
    harness.main()
