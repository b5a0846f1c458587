"""Runs the token request tests against the token endpoint of the tests.

    endpoint_driver.py [--windows EMULATOR...] -- PROGRAM [ARGS...]

Makes the test CA (tests/platform/tls_peers.py) and the client keys with
openssl (an RSA key in PKCS#8 with its certificate, one in PKCS#1 alone, one
too short, an EC key, an encrypted key, files that hold no key), the
signatures openssl makes of a fixed text with them and the certificate's
x5t#S256 (hashlib), starts the endpoint (token_endpoint.py) with a listener
per certificate (good, stranger, expired, wrongname) and two CONNECT proxies
(connect_proxy.py: one that tunnels, one that refuses), and runs PROGRAM with

    QP_OAUTH_FILES  the directory of the files (a Windows path with --windows)
    QP_OAUTH_PORTS  a file of "name port" lines

Afterwards it checks what the servers saw: the listeners whose certificate
must be refused got no HTTP byte, the proxy saw CONNECT and no plain HTTP,
and no log holds a secret or a token.
"""
import base64
import hashlib
import json
import os
import ssl
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "platform"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import tls_peers  # noqa: E402
import token_endpoint  # noqa: E402
from connect_proxy import ConnectProxy  # noqa: E402

# The endpoint's clients; the test program holds the same values.
CLIENT_ID = "app-0f3c2d"
CLIENT_SECRET = "S3cret/with+and&=chars~"
REFRESH_TOKEN = "1//refresh-0AbC_dEf"
SCOPE = "https://outlook.office365.com/.default"
SERVICE_CLIENT = "sender@project.iam.gserviceaccount.test"
SUBJECT = "mailer@example.test"
SIGNED_TEXT = b"quillpost signing input"
LIFETIME = 280


def openssl(*args, cwd, stdin=None):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, input=stdin, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def concat(directory, name, *parts):
    with open(os.path.join(directory, name), "w") as out:
        for part in parts:
            with open(os.path.join(directory, part)) as f:
                out.write(f.read())


def make_keys(d):
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "assertion.key", cwd=d)
    openssl("req", "-new", "-x509", "-key", "assertion.key", "-subj", "/CN=quillpost app", "-days", "30",
            "-out", "assertion.crt", cwd=d)
    concat(d, "assertion.pem", "assertion.key", "assertion.crt")
    openssl("genrsa", "-traditional", "-out", "service.pem", "3072", cwd=d)
    openssl("genrsa", "-traditional", "-out", "short.pem", "1024", cwd=d)
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ec.pem", cwd=d)
    openssl("pkcs8", "-topk8", "-in", "assertion.key", "-v2", "aes-256-cbc", "-passout", "pass:x",
            "-out", "encrypted.pem", cwd=d)
    concat(d, "certonly.pem", "assertion.crt")
    with open(os.path.join(d, "notakey.pem"), "w") as f:
        f.write("-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n")
    with open(os.path.join(d, "text.pem"), "w") as f:
        f.write("just some text\n")
    with open(os.path.join(d, "signed.txt"), "wb") as f:
        f.write(SIGNED_TEXT)
    for key in ("assertion.key", "service.pem"):
        openssl("dgst", "-sha256", "-sign", key, "-out", key + ".sig", "signed.txt", cwd=d)
    with open(os.path.join(d, "assertion.crt")) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    with open(os.path.join(d, "assertion.x5t"), "w") as f:
        f.write(base64.urlsafe_b64encode(hashlib.sha256(der).digest()).rstrip(b"=").decode())


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def check_logs(d, secrets_to_hide):
    problems = []
    for name in ("endpoint.log", "proxy.log", "refusing_proxy.log"):
        with open(os.path.join(d, name)) as f:
            text = f.read()
        for secret in secrets_to_hide:
            if secret and secret in text:
                problems.append("%s holds a secret or a token" % name)
    for entry in token_endpoint.read_log(os.path.join(d, "endpoint.log")):
        if entry["listener"] in ("stranger", "expired", "wrongname") and entry["http_bytes"]:
            problems.append("listener %s whose certificate must be refused got HTTP bytes" % entry["listener"])
    for entry in token_endpoint.read_log(os.path.join(d, "proxy.log")):
        if not entry["request_line"].startswith("CONNECT localhost:") or entry["headers"] != ["Host"]:
            problems.append("the proxy saw more than a CONNECT: %r" % entry)
        if entry.get("plain_http_seen") or entry["extra_bytes"]:
            problems.append("the proxy saw the request outside TLS")
    return problems


def main():
    args = sys.argv[1:]
    split = args.index("--")
    emulator, program = args[:split], args[split + 1:]
    windows = emulator[:1] == ["--windows"]
    command = emulator[1:] + program if windows else program
    with tempfile.TemporaryDirectory(prefix="qp-oauth-") as d:
        ca = tls_peers.TestCa(d)
        ca.make()
        for name, issuer in (("leaf", "intermediate"), ("expired", "intermediate"), ("wrongname", "intermediate"),
                             ("strangerleaf", "stranger")):
            concat(d, name + "chain.pem", name + ".pem", issuer + ".pem")
        make_keys(d)
        path = lambda name: os.path.join(d, name)  # noqa: E731
        config = {
            "listeners": {"good": [path("leafchain.pem"), path("leaf.key")],
                          "stranger": [path("strangerleafchain.pem"), path("strangerleaf.key")],
                          "expired": [path("expiredchain.pem"), path("expired.key")],
                          "wrongname": [path("wrongnamechain.pem"), path("wrongname.key")]},
            "client_id": CLIENT_ID, "client_secret": CLIENT_SECRET, "refresh_token": REFRESH_TOKEN, "scope": SCOPE,
            "assertion_cert": path("assertion.crt"), "service_key": path("service.pem"),
            "service_client": SERVICE_CLIENT, "subject": SUBJECT,
            "log": path("endpoint.log"), "tokens": path("tokens.txt"), "lifetime": LIFETIME, "idle_seconds": 30,
        }
        open(path("tokens.txt"), "w").close()
        ports, stop = token_endpoint.serve(config)
        proxy = ConnectProxy(path("proxy.log"), lifetime_seconds=LIFETIME)
        refusing = ConnectProxy(path("refusing_proxy.log"), refuse=True, lifetime_seconds=LIFETIME)
        ports.update(proxy=proxy.port, refusing_proxy=refusing.port)
        with open(path("ports.txt"), "w") as f:
            f.writelines("%s %d\n" % item for item in ports.items())
        env = dict(os.environ)
        env["QP_OAUTH_FILES"] = windows_path(d) if windows else d
        env["QP_OAUTH_PORTS"] = windows_path(path("ports.txt")) if windows else path("ports.txt")
        try:
            code = subprocess.run(command, env=env, timeout=LIFETIME).returncode
        finally:
            stop()
            proxy.stop()
            refusing.stop()
        with open(path("tokens.txt")) as f:
            issued = f.read().split()
        problems = check_logs(d, [CLIENT_SECRET, REFRESH_TOKEN] + issued)
        seen = {}
        for entry in token_endpoint.read_log(path("endpoint.log")):
            key = "%s %s %s" % (entry["listener"], entry.get("tls", "no TLS"),
                                entry.get("verdict", "no request" if not entry["http_bytes"] else "?"))
            seen[key] = seen.get(key, 0) + 1
        print("endpoint_driver: the endpoint saw", json.dumps(seen, sort_keys=True))
        with open(path("proxy.log")) as f:
            print("endpoint_driver: the proxy saw", f.read().strip())
        for problem in problems:
            print("endpoint_driver:", problem, file=sys.stderr)
        return code if code != 0 else (1 if problems else 0)


if __name__ == "__main__":
    sys.exit(main())
