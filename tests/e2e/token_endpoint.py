"""An OAuth 2.0 token endpoint of the tests' own: Python's http.server over
ssl with a certificate of the test CA, on 127.0.0.1, stopping by itself.

It checks every request as a strict endpoint would: POST, the path, Host,
Content-Type application/x-www-form-urlencoded, Connection: close, no
Authorization header and no query; the form has exactly the fields of its
grant, each once, with the values it was set up with; the RS256 assertions are
verified with the public key (`openssl dgst -verify`) and their claims
checked (issuer, subject, audience = the token URL, lifetime, a jti not seen
before, x5t#S256 = the SHA-256 of the registered certificate). It issues a
fresh token for each request it accepts and appends it to the tokens file,
which the relay of the tests reads.

The path says how the endpoint behaves (/MODE/token):
  good      200 with JSON
  quirky    200, chunked, JSON with spaces, escapes, extra and nested members,
            expires_in as a string
  silent    reads the request and never answers
  trickle   a byte of the response every half second
  huge      200 read-to-close, 10 MB
  html500   500 with an HTML page
  redirect  302 to another URL
  notjson   200 with text
  notoken   200 with JSON without access_token
  short     200 with expires_in 60 (not worth keeping)
A wrong credential gets 400/401 with JSON error and error_description.

The log is one JSON line per connection: the listener, whether any HTTP byte
came, the method and path, the header names, the grant and the form's field
names, the verdict. Never a value of a secret, a token or an assertion.

As a program: token_endpoint.py CONFIG.json; the config names the certificate
files, the clients, the log and tokens files, the lifetime, and a file where
the ports of the listeners are written ("name port" lines).
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CLIENT_ASSERTION_TYPE = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"
JWT_BEARER = "urn:ietf:params:oauth:grant-type:jwt-bearer"

# The fields of each grant: those that must be there, those that may.
GRANT_FIELDS = {
    "refresh_token": ({"grant_type", "refresh_token", "client_id"}, {"client_secret", "scope"}),
    "client_credentials": ({"grant_type", "client_id", "client_secret", "scope"}, set()),
    "client_assertion": ({"grant_type", "client_id", "client_assertion_type", "client_assertion", "scope"}, set()),
    JWT_BEARER: ({"grant_type", "assertion"}, set()),
}


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Refusal(Exception):
    def __init__(self, status, error, description):
        super().__init__(error)
        self.status, self.error, self.description = status, error, description


class Endpoint:
    """The clients, the tokens issued and the log, shared by all listeners."""

    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        self.seen_jti = set()
        self.public_keys = {}
        with open(config["log"], "a"):
            pass
        self.tmp = tempfile.mkdtemp(prefix="qp-endpoint-")

    def log(self, entry):
        with self.lock, open(self.config["log"], "a") as f:
            f.write(json.dumps(entry) + "\n")

    def issue(self):
        token = "qp-" + secrets.token_urlsafe(24)
        with self.lock, open(self.config["tokens"], "a") as f:
            f.write(token + "\n")
        return token

    def public_key(self, pem_file, certificate):
        """The PEM public key of a certificate or key file, made once with openssl."""
        with self.lock:
            if pem_file not in self.public_keys:
                out = os.path.join(self.tmp, "pub%d.pem" % len(self.public_keys))
                command = (["openssl", "x509", "-pubkey", "-noout", "-in", pem_file] if certificate
                           else ["openssl", "pkey", "-pubout", "-in", pem_file])
                with open(out, "wb") as f:
                    subprocess.run(command, stdout=f, check=True, stderr=subprocess.DEVNULL)
                self.public_keys[pem_file] = out
            return self.public_keys[pem_file]

    def verify_jwt(self, token, public_key):
        """The header and claims of an RS256 JWT whose signature the key verifies."""
        parts = token.split(".")
        if len(parts) != 3:
            raise Refusal(400, "invalid_request", "assertion is not a compact JWS")
        header = json.loads(b64url_decode(parts[0]))
        claims = json.loads(b64url_decode(parts[1]))
        if header.get("alg") != "RS256" or header.get("typ") != "JWT":
            raise Refusal(400, "invalid_request", "assertion header is not RS256 JWT")
        signed = (parts[0] + "." + parts[1]).encode()
        with tempfile.NamedTemporaryFile(dir=self.tmp) as data, tempfile.NamedTemporaryFile(dir=self.tmp) as sig:
            data.write(signed)
            data.flush()
            sig.write(b64url_decode(parts[2]))
            sig.flush()
            done = subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_key, "-signature", sig.name,
                                   data.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            raise Refusal(400, "invalid_client", "assertion signature does not verify")
        return header, claims

    def check_times(self, claims, lifetime, with_nbf):
        now = time.time()
        iat, exp = claims.get("iat"), claims.get("exp")
        if not isinstance(iat, int) or not isinstance(exp, int) or abs(iat - now) > 120 or exp - iat != lifetime:
            raise Refusal(400, "invalid_grant", "assertion times are wrong")
        if with_nbf and claims.get("nbf") != iat:
            raise Refusal(400, "invalid_grant", "assertion nbf is wrong")
        if not with_nbf and "nbf" in claims:
            raise Refusal(400, "invalid_grant", "unexpected nbf")

    def check_jti(self, jti):
        with self.lock:
            if not isinstance(jti, str) or len(jti) < 16 or jti in self.seen_jti:
                raise Refusal(400, "invalid_grant", "jti missing or replayed")
            self.seen_jti.add(jti)

    def check_grant(self, grant, form, token_url):
        c = self.config
        if grant == "refresh_token":
            if form["client_id"] != c["client_id"] or form["refresh_token"] != c["refresh_token"]:
                raise Refusal(400, "invalid_grant", "AADSTS70000: The provided refresh token is invalid.")
            if "client_secret" in form and form["client_secret"] != c["client_secret"]:
                raise Refusal(401, "invalid_client", "AADSTS7000215: Invalid client secret provided.")
        elif grant == "client_credentials":
            if form["client_id"] != c["client_id"] or form["client_secret"] != c["client_secret"]:
                raise Refusal(401, "invalid_client", "AADSTS7000215: Invalid client secret provided.")
        elif grant == "client_assertion":
            if form["client_assertion_type"] != CLIENT_ASSERTION_TYPE or form["client_id"] != c["client_id"]:
                raise Refusal(400, "invalid_request", "client assertion type or id is wrong")
            header, claims = self.verify_jwt(form["client_assertion"], self.public_key(c["assertion_cert"], True))
            with open(c["assertion_cert"]) as f:
                der = ssl.PEM_cert_to_DER_cert(f.read())
            if header.get("x5t#S256") != b64url(hashlib.sha256(der).digest()):
                raise Refusal(401, "invalid_client", "x5t#S256 names another certificate")
            if claims.get("iss") != c["client_id"] or claims.get("sub") != c["client_id"] or claims.get("aud") != token_url:
                raise Refusal(401, "invalid_client", "assertion iss, sub or aud is wrong")
            self.check_times(claims, 600, True)
            self.check_jti(claims.get("jti"))
        else:
            header, claims = self.verify_jwt(form["assertion"], self.public_key(c["service_key"], False))
            expected = {"iss": c["service_client"], "sub": c["subject"], "scope": c["scope"], "aud": token_url}
            if any(claims.get(k) != v for k, v in expected.items()) or "x5t#S256" in header:
                raise Refusal(400, "invalid_grant", "service assertion claims are wrong")
            self.check_times(claims, 3600, False)
        if grant != JWT_BEARER and form.get("scope", c["scope"]) != c["scope"]:
            raise Refusal(400, "invalid_scope", "scope is not the one registered")


def grant_of(form):
    grant = form.get("grant_type")
    if grant == "client_credentials" and "client_assertion" in form:
        return "client_assertion"
    return grant


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        self.entry = {"listener": self.server.name, "http_bytes": False}
        self.request.settimeout(self.server.endpoint.config.get("read_timeout", 30))
        try:
            self.request = self.server.context.wrap_socket(self.request, server_side=True)
            self.entry["tls"] = self.request.version()
        except (ssl.SSLError, OSError) as e:
            self.entry["tls_failed"] = type(e).__name__
            self.request = None
        if self.request is None:
            import io
            self.rfile, self.wfile = io.BytesIO(), io.BytesIO()
            return
        super().setup()

    def handle(self):
        if self.request is not None:
            try:
                self.entry["http_bytes"] = bool(self.rfile.peek(1))
            except (OSError, ssl.SSLError):
                pass
            if self.entry["http_bytes"]:
                try:
                    self.handle_one_request()
                except (OSError, ssl.SSLError) as e:
                    self.entry["ended"] = type(e).__name__
        self.server.endpoint.log(self.entry)

    def finish(self):
        if self.request is not None:
            try:
                super().finish()
            except (OSError, ssl.SSLError):
                pass

    def send_json(self, status, value, extra_headers=()):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, v in extra_headers:
            self.send_header(name, v)
        self.end_headers()
        self.wfile.write(body)

    def send_raw(self, status, content_type, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, v in headers:
            self.send_header(name, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.entry.update(method="GET", path=self.path, verdict="refused: not POST")
        self.send_json(405, {"error": "invalid_request", "error_description": "POST only"})

    def read_form(self):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > 65536:
            raise Refusal(411, "invalid_request", "Content-Length missing or too large")
        body = self.rfile.read(int(length)).decode("ascii")
        pairs = urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True)
        form = {}
        for name, value in pairs:
            if name in form:
                raise Refusal(400, "invalid_request", "field %s given twice" % name)
            form[name] = value
        return form

    def check_request(self, mode):
        if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
            raise Refusal(400, "invalid_request", "wrong Content-Type")
        if self.headers.get("Connection", "").lower() != "close":
            raise Refusal(400, "invalid_request", "no Connection: close")
        if self.headers.get("Host") != "localhost:%d" % self.server.server_address[1]:
            raise Refusal(400, "invalid_request", "Host is wrong")
        if "Authorization" in self.headers or "?" in self.path:
            raise Refusal(400, "invalid_request", "credentials outside the body")
        if self.headers.get("Transfer-Encoding") or self.headers.get("Expect"):
            raise Refusal(400, "invalid_request", "unexpected Transfer-Encoding or Expect")
        form = self.read_form()
        grant = grant_of(form)
        self.entry["grant"] = grant
        self.entry["fields"] = sorted(form)
        if grant not in GRANT_FIELDS:
            raise Refusal(400, "unsupported_grant_type", "grant_type is unknown")
        required, optional = GRANT_FIELDS[grant]
        if not required <= set(form) or not set(form) <= required | optional:
            raise Refusal(400, "invalid_request", "fields of the grant are wrong")
        token_url = "https://localhost:%d%s" % (self.server.server_address[1], self.path)
        self.server.endpoint.check_grant(grant, form, token_url)

    def do_POST(self):
        parts = self.path.split("/")
        mode = parts[1] if len(parts) == 3 and parts[2] == "token" else ""
        self.entry.update(method="POST", path=self.path, headers=sorted(self.headers.keys()))
        try:
            if not mode:
                raise Refusal(404, "invalid_request", "no such endpoint")
            self.check_request(mode)
        except Refusal as r:
            self.entry["verdict"] = "refused: %s" % r.error
            self.send_json(r.status, {"error": r.error, "error_description": r.description})
            return
        except (ValueError, KeyError, UnicodeDecodeError):
            self.entry["verdict"] = "refused: malformed"
            self.send_json(400, {"error": "invalid_request", "error_description": "malformed request"})
            return
        self.entry["verdict"] = "accepted"
        self.answer(mode)

    def answer(self, mode):
        endpoint = self.server.endpoint
        if mode in ("good", "short"):
            token = endpoint.issue()
            self.entry["issued"] = True
            self.send_json(200, {"access_token": token, "token_type": "Bearer",
                                 "expires_in": 3599 if mode == "good" else 60})
        elif mode == "quirky":
            token = endpoint.issue()
            self.entry["issued"] = True
            # The token's "-" and "_" escaped as \u002d and \u005f, a nested
            # access_token that is not the one, expires_in as a string.
            escaped = token.replace("-", "\\u002d").replace("_", "\\u005F")
            body = ('{\n  "token_type" : "Bearer" ,\n  "ext_expires_in": 3599,\n'
                    '  "nested": {"access_token": "not-this-one", "list": [1, 2.5, null, true]},\n'
                    '  "note": "caf\\u00e9 \\"quoted\\" \\/ \\\\",\n'
                    '  "expires_in" : "3599",\n  "access_token" :\t"%s"\n}\n' % escaped).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(body), 7):
                piece = body[i:i + 7]
                self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\nX-Trailer: yes\r\n\r\n")
        elif mode == "silent":
            self.idle(lambda: None)
        elif mode == "trickle":
            response = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 60\r\n\r\n"
                        + b'{"access_token": "never-complete", "expires_in": 3599}      ')
            sent = iter(response)
            self.idle(lambda: self.wfile.write(bytes([next(sent, 32)])) or self.wfile.flush(), interval=0.5)
        elif mode == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            block = b'{"access_token": "' + b"x" * 65000 + b'"}\n'
            for _ in range(10 * 1024 * 1024 // len(block)):
                self.wfile.write(block)
        elif mode == "html500":
            self.send_raw(500, "text/html", b"<html><body><h1>500 Internal Server Error</h1></body></html>")
        elif mode == "redirect":
            self.send_raw(302, "text/plain", b"moved", [("Location", "https://localhost:1/elsewhere")])
        elif mode == "notjson":
            self.send_raw(200, "text/plain", b"access_token=abc&expires_in=3599")
        elif mode == "notoken":
            self.send_json(200, {"token_type": "Bearer", "expires_in": 3599})

    def idle(self, step, interval=0.5):
        """Does `step` every interval until the client goes or the lifetime ends."""
        end = time.time() + self.server.endpoint.config.get("idle_seconds", 60)
        while time.time() < end:
            time.sleep(interval)
            step()


class Listener(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, endpoint, name, certfile, keyfile):
        self.endpoint, self.name = endpoint, name
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certfile, keyfile)
        super().__init__(("127.0.0.1", 0), Handler)

    def handle_error(self, request, client_address):
        pass


def serve(config):
    """Starts a listener per entry of config["listeners"] ({name: [certfile, keyfile]}) on
    threads; returns ({name: port}, stop)."""
    endpoint = Endpoint(config)
    listeners = {name: Listener(endpoint, name, *files) for name, files in config["listeners"].items()}
    for listener in listeners.values():
        threading.Thread(target=listener.serve_forever, daemon=True).start()

    def stop():
        for listener in listeners.values():
            listener.shutdown()
            listener.server_close()

    timer = threading.Timer(config.get("lifetime", 300), stop)
    timer.daemon = True
    timer.start()
    return {name: l.server_address[1] for name, l in listeners.items()}, stop


def read_log(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    ports, stop = serve(config)
    with open(config["ports"] + ".part", "w") as f:
        f.writelines("%s %d\n" % item for item in ports.items())
    os.replace(config["ports"] + ".part", config["ports"])
    end = time.time() + config.get("lifetime", 300)
    try:
        while time.time() < end:
            time.sleep(0.2)
    except KeyboardInterrupt:
        pass
    stop()


if __name__ == "__main__":
    main()
