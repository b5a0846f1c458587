"""Tokens obtained inside the call, through xprun and xpstress, natively and
under Wine: the tests' token endpoint (HTTPS with the test CA, checking every
field and verifying every RS256 assertion) issues the tokens, and aiosmtpd
requiring STARTTLS and XOAUTH2 (or OAUTHBEARER) takes only those.

Each grant delivers; the endpoint's refusal is shown and no SMTP connection is
made; a refused endpoint certificate gets no HTTP byte; bad settings are
refused before anything is sent; a silent, trickling, huge or broken endpoint
ends the call within @timeout; a CONNECT proxy sees nothing but the CONNECT;
calls in one process share one token, and a revoked one is fetched again.
No secret and no token appears in what the caller sees.
"""
import json
import os
import socket
import sys
import time
import unittest

import harness
import token_endpoint
from connect_proxy import ConnectProxy

sys.path.insert(0, os.path.join(harness.HERE, "..", "oauth"))
import endpoint_driver  # noqa: E402

D = None
CA = None
ENDPOINT = None
PORTS = None
STOP = None
PROXY = None
REFUSING = None
USER = endpoint_driver.SUBJECT
SECRETS = (endpoint_driver.CLIENT_SECRET, endpoint_driver.REFRESH_TOKEN)


def path(name):
    return os.path.join(D.name, name)


def setUpModule():
    global D, CA, PORTS, STOP, PROXY, REFUSING
    D = harness.temp_dir()
    CA = harness.TestCa(D.name)
    endpoint_driver.make_keys(D.name)
    os.mkfifo(path("key-fifo.pem"))
    config = {
        "listeners": {"good": list(CA.server_files("leaf")), "stranger": list(CA.server_files("strangerleaf")),
                      "expired": list(CA.server_files("expired")), "wrongname": list(CA.server_files("wrongname"))},
        "client_id": endpoint_driver.CLIENT_ID, "client_secret": endpoint_driver.CLIENT_SECRET,
        "refresh_token": endpoint_driver.REFRESH_TOKEN, "scope": endpoint_driver.SCOPE,
        "assertion_cert": path("assertion.crt"), "service_key": path("service.pem"),
        "service_client": endpoint_driver.SERVICE_CLIENT, "subject": USER,
        "log": path("endpoint.log"), "tokens": path("tokens.txt"), "lifetime": 850, "idle_seconds": 30,
    }
    open(path("tokens.txt"), "w").close()
    PORTS, STOP = token_endpoint.serve(config)
    PROXY = ConnectProxy(path("proxy.log"), lifetime_seconds=850)
    REFUSING = ConnectProxy(path("refusing.log"), refuse=True, lifetime_seconds=850)


def tearDownModule():
    STOP()
    PROXY.stop()
    REFUSING.stop()
    D.cleanup()


def endpoint_log():
    return token_endpoint.read_log(path("endpoint.log"))


def issued():
    with open(path("tokens.txt")) as f:
        return f.read().split()


def token_url(mode="good", listener="good"):
    return "https://localhost:%d/%s/token" % (PORTS[listener], mode)


GRANTS = {
    "client_credentials": ["@oauth_client_id=" + endpoint_driver.CLIENT_ID,
                           "@oauth_client_secret=" + endpoint_driver.CLIENT_SECRET,
                           "@oauth_scope=" + endpoint_driver.SCOPE],
    "refresh_token": ["@oauth_client_id=" + endpoint_driver.CLIENT_ID,
                      "@oauth_refresh_token=" + endpoint_driver.REFRESH_TOKEN],
    "client_assertion": ["@oauth_client_id=" + endpoint_driver.CLIENT_ID,
                         "@oauth_scope=" + endpoint_driver.SCOPE],
    token_endpoint.JWT_BEARER: ["@oauth_client_id=" + endpoint_driver.SERVICE_CLIENT,
                                "@oauth_scope=" + endpoint_driver.SCOPE],
}
KEY_FILES = {"client_assertion": "assertion.pem", token_endpoint.JWT_BEARER: "service.pem"}


def grant_params(grant, mode="good", listener="good"):
    params = ["@oauth_token_url=" + token_url(mode, listener)] + GRANTS[grant]
    if grant in KEY_FILES:
        params.append("@oauth_key_file=" + harness.host_path(path(KEY_FILES[grant])))
    return params


def mail_params(subject="token inside the call"):
    return ["@from=dba@example.test", "@to=ops@example.test", "@subject=" + subject, "@message=Hallo.",
            "@codepage:int=65001", "@username=" + USER, "@tls_cafile=" + harness.host_path(CA.path("root.pem"))]


class Relay:
    """The relay that takes the endpoint's tokens, on a free port, for one test."""

    def __init__(self, mechanisms="XOAUTH2", revoke=False):
        self.maildir = path("mail-%d" % time.monotonic_ns())
        self.log = self.maildir + ".auth"
        cert, key = CA.server_files("leaf")
        port = harness.free_port()
        command = ["/usr/bin/python3", os.path.join(harness.HERE, "oauth_relay.py"), str(port), self.maildir, cert,
                   key, USER, path("tokens.txt"), mechanisms, "1" if revoke else "0", self.log]
        self.server = harness.Server(command, port, 600)
        self.port = port

    def mails(self):
        names = sorted(n for n in os.listdir(self.maildir) if n.endswith(".json")) if os.path.isdir(self.maildir) else []
        result = []
        for name in names:
            with open(os.path.join(self.maildir, name)) as f:
                result.append(json.load(f))
        return result

    def auths(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.stop()


class Listener:
    """A port that only counts the connections made to it: where no SMTP connection must come."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.setblocking(False)
        self.port = self.socket.getsockname()[1]

    def connections(self):
        count = 0
        while True:
            try:
                conn, _ = self.socket.accept()
                conn.close()
                count += 1
            except BlockingIOError:
                return count

    def close(self):
        self.socket.close()


class OAuthTestCase(unittest.TestCase):
    def call(self, port, params, timeout=120):
        args = ["quillpost_sendmail", "@server=localhost", "@port:int=%d" % port] + params
        started = time.monotonic()
        code, out, err = harness.run_xprun(args, timeout=timeout)
        self.seconds = time.monotonic() - started
        for secret in list(SECRETS) + issued():
            self.assertNotIn(secret, out + err, "a secret or a token in xprun's output")
        return code, harness.output_lines(out)


class EachGrant(OAuthTestCase):
    def test_each_grant_delivers_and_the_endpoint_saw_its_fields(self):
        expected_fields = {
            "client_credentials": ["client_id", "client_secret", "grant_type", "scope"],
            "refresh_token": ["client_id", "grant_type", "refresh_token"],
            "client_assertion": ["client_assertion", "client_assertion_type", "client_id", "grant_type", "scope"],
            token_endpoint.JWT_BEARER: ["assertion", "grant_type"],
        }
        with Relay() as relay:
            for n, grant in enumerate(GRANTS):
                with self.subTest(grant=grant):
                    before = len(endpoint_log())
                    code, lines = self.call(relay.port, mail_params() + grant_params(grant))
                    self.assertEqual((code, lines), (0, []))
                    requests = [e for e in endpoint_log()[before:] if e.get("method") == "POST"]
                    self.assertEqual(len(requests), 1)
                    self.assertEqual(requests[0]["verdict"], "accepted")
                    self.assertEqual(requests[0]["grant"], grant)
                    self.assertEqual(requests[0]["fields"], expected_fields[grant])
                    self.assertEqual(requests[0]["headers"], ["Accept", "Connection", "Content-Length",
                                                              "Content-Type", "Host"])
                    mails = relay.mails()
                    self.assertEqual(len(mails), n + 1)
                    self.assertEqual((mails[-1]["auth"], mails[-1]["login"]), ("XOAUTH2", USER))

    def test_a_ping_obtains_the_token_and_tests_it_with_auth(self):
        with Relay() as relay:
            before = len(issued())
            code, lines = self.call(relay.port, ["@ping:int=1"] + mail_params() + grant_params("refresh_token"))
            self.assertEqual((code, lines), (0, []))
            self.assertEqual(len(issued()), before + 1)
            self.assertEqual([a["taken"] for a in relay.auths()], [True])
            self.assertEqual(relay.mails(), [])

    def test_oauthbearer_when_the_relay_offers_no_xoauth2(self):
        with Relay(mechanisms="OAUTHBEARER") as relay:
            code, lines = self.call(relay.port, mail_params() + grant_params("client_credentials"))
            self.assertEqual((code, lines), (0, []))
            self.assertEqual(relay.mails()[-1]["auth"], "OAUTHBEARER")


class EndpointFailures(OAuthTestCase):
    def test_a_wrong_secret_is_shown_and_no_smtp_connection_is_made(self):
        relay = Listener()
        try:
            params = mail_params() + ["@oauth_token_url=" + token_url(), "@oauth_client_id=" + endpoint_driver.CLIENT_ID,
                                      "@oauth_client_secret=not the secret", "@oauth_scope=" + endpoint_driver.SCOPE]
            code, lines = self.call(relay.port, params)
            self.assertEqual(code, 1)
            self.assertEqual(lines, ["Error: token endpoint localhost refused the token "
                                     "request with HTTP status 401: invalid_client: AADSTS7000215: Invalid client "
                                     "secret provided."])
            self.assertEqual(relay.connections(), 0)
        finally:
            relay.close()

    def test_slow_large_and_broken_endpoints_end_within_the_time_out(self):
        cases = [
            ("silent", "Error: token request to localhost failed: no answer within the time-out"),
            ("trickle", "Error: token request to localhost failed: no answer within the time-out"),
            ("huge", "Error: token request to localhost failed: the response is larger than 64 KiB"),
            ("html500", "Error: token endpoint localhost answered the token request with HTTP status 500"),
            ("redirect", "Error: token endpoint localhost answered the token request with HTTP status 302"),
            ("notjson", "Error: token request to localhost failed: the response is not JSON"),
            ("notoken", "Error: token request to localhost failed: the response holds no access_token"),
        ]
        relay = Listener()
        try:
            for mode, text in cases:
                with self.subTest(mode=mode):
                    params = mail_params() + grant_params("client_credentials", mode) + ["@timeout:int=3000"]
                    code, lines = self.call(relay.port, params)
                    self.assertEqual(code, 1)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].endswith(text), lines)
                    # @timeout, and slack for the start of xprun (and of Wine) on a busy machine.
                    self.assertLess(self.seconds, 3 + (10 if harness.PLATFORM == "windows" else 5))
            self.assertEqual(relay.connections(), 0)
        finally:
            relay.close()

    def test_json_with_spaces_escapes_and_a_string_expires_in_delivers(self):
        with Relay() as relay:
            code, lines = self.call(relay.port, mail_params() + grant_params("client_credentials", "quirky"))
            self.assertEqual((code, lines), (0, []))
            self.assertEqual(len(relay.mails()), 1)

    def test_refused_certificates_get_no_http_byte(self):
        root = harness.host_path(CA.path("root.pem"))
        cases = [
            ("stranger", "Error: certificate of server localhost is not trusted (checked against @tls_cafile %s)"
             % root),
            ("expired", "Error: certificate of server localhost has expired or is not yet valid"),
            ("wrongname", "Error: certificate of server localhost is not valid for the name localhost checked"),
        ]
        relay = Listener()
        try:
            for listener, start in cases:
                with self.subTest(listener=listener):
                    before = len(endpoint_log())
                    code, lines = self.call(relay.port, mail_params() + grant_params("client_credentials",
                                                                                     listener=listener))
                    self.assertEqual(code, 1)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(start, lines[0])
                    seen = [e for e in endpoint_log()[before:] if e["listener"] == listener]
                    self.assertTrue(seen)
                    self.assertFalse(any(e["http_bytes"] for e in seen))
            self.assertEqual(relay.connections(), 0)
        finally:
            relay.close()


class RefusedBeforeAnythingIsSent(OAuthTestCase):
    def test_bad_settings(self):
        key = lambda name: "@oauth_key_file=" + harness.host_path(path(name))  # noqa: E731
        base = ["@oauth_client_id=" + endpoint_driver.CLIENT_ID, "@oauth_scope=" + endpoint_driver.SCOPE]
        # A path of its own: a request of an earlier test that ends late is not counted.
        url = "@oauth_token_url=" + token_url("refusals")
        fifo = harness.host_path(path("key-fifo.pem"))
        notakey = harness.host_path(path("notakey.pem"))
        cases = [
            ("http", ["@oauth_token_url=http://localhost:%d/good/token" % PORTS["good"],
                      "@oauth_client_secret=x"] + base, "Error: setting @oauth_token_url parameter"),
            ("no url", ["@oauth_client_secret=x"] + base,
             "Error: parameter @oauth_token_url is not specified"),
            ("no scope", [url, "@oauth_client_secret=x", "@oauth_client_id=" + endpoint_driver.CLIENT_ID],
             "Error: parameter @oauth_scope is not specified"),
            ("no credential", [url] + base,
             "Error: parameter @oauth_client_secret is not specified"),
            ("token and url", [url, "@oauth_client_secret=x", "@oauth_token=given"] + base,
             "Error: @oauth_token and @oauth_token_url are both specified: give a token "
             "or the means to get one, not both"),
            ("bad proxy", [url, "@oauth_client_secret=x", "@https_proxy=proxy-without-port"] + base,
             "Error: setting @https_proxy parameter"),
            # Wine shows no file at all for the host's FIFOs: there it is refused as missing.
            ("fifo", [url, key("key-fifo.pem")] + base,
             ('Error:  @oauth_key_file file "%s" does not exist' if harness.PLATFORM == "windows"
              else 'Error: @oauth_key_file file "%s" is not a regular file') % fifo),
            ("not a key", [url, key("notakey.pem")] + base,
             'Error: @oauth_key_file file "%s" cannot be used: it holds no PEM private key'
             % notakey),
            ("too short", [url, key("short.pem")] + base, "the RSA key is shorter than 2048 bits"),
            ("encrypted", [url, key("encrypted.pem")] + base, "the private key is encrypted"),
            ("ec", [url, key("ec.pem")] + base, "the private key is not an RSA key"),
        ]
        relay = Listener()
        try:
            for name, params, expected in cases:
                with self.subTest(case=name):
                    code, lines = self.call(relay.port, mail_params() + params)
                    self.assertEqual(code, 1)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0] == expected or lines[0].endswith(expected), lines)
            self.assertEqual([e for e in endpoint_log() if "/refusals/" in e.get("path", "")], [],
                             "the endpoint was asked")
            self.assertEqual(relay.connections(), 0)
        finally:
            relay.close()


class Proxies(OAuthTestCase):
    def test_through_a_connect_proxy_that_sees_only_the_connect(self):
        with Relay() as relay:
            code, lines = self.call(relay.port, mail_params() + grant_params("client_credentials")
                                    + ["@https_proxy=127.0.0.1:%d" % PROXY.port])
            self.assertEqual((code, lines), (0, []))
        with open(path("proxy.log")) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        self.assertEqual(entries[-1]["request_line"], "CONNECT localhost:%d HTTP/1.1" % PORTS["good"])
        self.assertEqual(entries[-1]["headers"], ["Host"])
        self.assertFalse(entries[-1]["plain_http_seen"])
        self.assertEqual(entries[-1]["extra_bytes"], 0)

    def test_a_proxy_that_refuses_the_tunnel(self):
        relay = Listener()
        try:
            code, lines = self.call(relay.port, mail_params() + grant_params("client_credentials")
                                    + ["@https_proxy=127.0.0.1:%d" % REFUSING.port])
            self.assertEqual(code, 1)
            self.assertEqual(lines, ["Error: proxy 127.0.0.1:%d refused the tunnel to token "
                                     "endpoint localhost with HTTP status 403" % REFUSING.port])
            self.assertEqual(relay.connections(), 0)
        finally:
            relay.close()


def xpstress(threads, calls, params):
    command = ["wine", os.path.join(harness.BIN, "xpstress.exe")] if harness.PLATFORM == "windows" else [
        os.path.join(harness.BIN, "xpstress")]
    import subprocess
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    for attempt in range(3):
        done = subprocess.run(command + ["--threads", str(threads), "--calls", str(calls), "quillpost_sendmail"]
                              + params, capture_output=True, timeout=600, env=env)
        out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
        if not (harness.PLATFORM == "windows" and "cannot load" in err and "(error 1114)" in err):
            break
    return done.returncode, out + err


class OneProcess(OAuthTestCase):
    def test_two_calls_take_one_token(self):
        with Relay() as relay:
            before = len(issued())
            code, out = xpstress(1, 2, ["@server=localhost", "@port:int=%d" % relay.port] + mail_params()
                                 + grant_params("client_assertion"))
            self.assertEqual(code, 0, out)
            self.assertIn("calls 2, failed 0,", out)
            self.assertEqual(len(issued()), before + 1)
            self.assertEqual(len(relay.mails()), 2)

    def test_a_revoked_token_is_fetched_once_more(self):
        with Relay(revoke=True) as relay:
            before = len(issued())
            code, out = xpstress(1, 2, ["@server=localhost", "@port:int=%d" % relay.port] + mail_params()
                                 + grant_params("client_credentials"))
            self.assertEqual(code, 0, out)
            self.assertEqual(len(issued()), before + 2)
            self.assertEqual(len(relay.mails()), 2)
            self.assertEqual([a["taken"] for a in relay.auths()], [True, False, True])

    def test_sixteen_threads_of_ten_calls_take_one_token(self):
        with Relay() as relay:
            before = len(issued())
            code, out = xpstress(16, 10, ["@server=localhost", "@port:int=%d" % relay.port, "@timeout:int=30000"]
                                 + mail_params() + grant_params("client_credentials"))
            self.assertEqual(code, 0, out)
            self.assertIn("calls 160, failed 0,", out)
            self.assertEqual(len(issued()), before + 1)
            self.assertEqual(len(relay.mails()), 160)
            print(out.strip())


if __name__ == "__main__":
    harness.main()
