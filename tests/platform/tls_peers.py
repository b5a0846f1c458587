"""Runs a TLS channel test program against real TLS servers on 127.0.0.1.

    tls_peers.py [--windows] PROGRAM [ARGS...]

Makes a test CA with openssl (a root, an intermediate, leaves for
localhost/127.0.0.1 and the bad ones), starts one `openssl s_server` per
connection the program makes (each takes one client and stops by itself,
bounded in time), and runs PROGRAM with QP_TLS_PEERS naming a file of lines
`connection port` and QP_TLS_CERTS the directory of the certificates (as a
Windows path with --windows, for the program under Wine).
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

SERVER_LIFETIME = 120  # seconds; every server stops by itself after this

LEAF_EXTENSIONS = """basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
subjectAltName={names}
"""
CA_EXTENSIONS = """basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
"""
GOOD_NAMES = "DNS:localhost,IP:127.0.0.1"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class TestCa:
    """The certificates, made in `directory` at test time."""

    def __init__(self, directory):
        self.dir = directory

    def path(self, name):
        return os.path.join(self.dir, name)

    def root(self, name, subject):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650", "-subj", subject,
                "-keyout", name + ".key", "-out", name + ".pem", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.dir)

    def issue(self, name, subject, issuer, extensions, days="825", key=("-newkey", "rsa:2048"), digest="-sha256"):
        with open(self.path(name + ".ext"), "w") as f:
            f.write(extensions)
        openssl("req", "-new", *key, "-nodes", "-subj", subject, "-keyout", name + ".key",
                "-out", name + ".csr", cwd=self.dir)
        openssl("x509", "-req", digest, "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", days,
                "-extfile", name + ".ext", "-out", name + ".pem", cwd=self.dir)

    def make(self):
        self.root("root", "/CN=quillpost test root")
        self.issue("intermediate", "/CN=quillpost test intermediate", "root", CA_EXTENSIONS)
        self.issue("leaf", "/CN=localhost", "intermediate", LEAF_EXTENSIONS.format(names=GOOD_NAMES))
        # Valid until yesterday: openssl counts the days from now, backwards when negative.
        self.issue("expired", "/CN=localhost", "intermediate", LEAF_EXTENSIONS.format(names=GOOD_NAMES), days="-1")
        self.issue("wrongname", "/CN=mail.example.com", "intermediate",
                   LEAF_EXTENSIONS.format(names="DNS:mail.example.com,DNS:*.example.net"))
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "825", "-subj", "/CN=localhost",
                "-keyout", "selfsigned.key", "-out", "selfsigned.pem", "-addext", "subjectAltName=" + GOOD_NAMES,
                cwd=self.dir)
        self.root("stranger", "/CN=a root nobody trusts")
        self.issue("strangerleaf", "/CN=localhost", "stranger", LEAF_EXTENSIONS.format(names=GOOD_NAMES))
        self.make_policy_cases()
        self.concat("chain.pem", "intermediate.pem")
        self.concat("wholechain.pem", "intermediate.pem", "root.pem")
        with open(self.path("empty.pem"), "w") as f:
            f.write("no certificate here\n")

    def make_policy_cases(self):
        """The chains that the library may take and our policy refuses, and the good ones beside them."""
        leaf = LEAF_EXTENSIONS.format(names=GOOD_NAMES)
        self.issue("md5leaf", "/CN=md5 leaf", "intermediate", leaf, digest="-md5")
        self.issue("sha1leaf", "/CN=sha1 leaf", "intermediate", leaf, digest="-sha1")
        self.issue("rsa1024leaf", "/CN=rsa1024 leaf", "intermediate", leaf, key=("-newkey", "rsa:1024"))
        self.issue("eccleaf", "/CN=p256 leaf", "intermediate", leaf,
                   key=("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"))
        self.issue("tldwildcard", "/CN=tld wildcard", "intermediate", LEAF_EXTENSIONS.format(names="DNS:*.test"))
        self.issue("wildcard", "/CN=wildcard", "intermediate", LEAF_EXTENSIONS.format(names="DNS:*.example.test"))
        self.issue("clientca", "/CN=client-only intermediate", "root", CA_EXTENSIONS + "extendedKeyUsage=clientAuth\n")
        self.issue("clientcaleaf", "/CN=leaf under a client-only intermediate", "clientca", leaf)
        self.issue("leafbyleaf", "/CN=leaf signed by a leaf", "leaf", leaf)
        self.issue("strangerca", "/CN=an intermediate under a root nobody trusts", "stranger", CA_EXTENSIONS)
        self.issue("strangercaleaf", "/CN=localhost", "strangerca", leaf)
        self.issue("constrainedca", "/CN=an intermediate for example.org only", "root",
                   CA_EXTENSIONS + "nameConstraints=critical,permitted;DNS:.example.org\n")
        self.issue("constrainedleaf", "/CN=localhost", "constrainedca", leaf)
        self.concat("constrainedcachain.pem", "constrainedca.pem")
        self.concat("leafchain2.pem", "leaf.pem", "intermediate.pem")
        self.concat("clientcachain.pem", "clientca.pem")
        self.concat("strangercachain.pem", "strangerca.pem")
        # Roots at the end of CA files near the limit and past it: read whole, or refused.
        padding = "# padding line of a bundle, ignored by every PEM reader ....\n"
        with open(self.path("root.pem")) as f:
            root = f.read()
        for name, size in (("bigroot.pem", 15 << 20), ("hugeroot.pem", 17 << 20)):
            with open(self.path(name), "w") as out:
                out.write(padding * (size // len(padding)))
                out.write(root)
        os.mkfifo(self.path("fifo.pem"))

    def concat(self, name, *parts):
        with open(self.path(name), "w") as out:
            for part in parts:
                with open(self.path(part)) as f:
                    out.write(f.read())


# connection: (certificate, key, chain sent after it or None, extra s_server options)
CONNECTIONS = {
    "echo": ("leaf", "leaf", "chain.pem", ["-rev"]),
    "server_close": ("leaf", "leaf", "chain.pem", ["-www"]),
    "pieces": ("leaf", "leaf", "chain.pem", ["-rev"]),
    # A server name other than localhost ends the handshake with a fatal
    # alert: an address must not go out as the server name.
    "ip": ("leaf", "leaf", "chain.pem", ["-servername", "localhost", "-servername_fatal", "-cert2", "{leaf_pem}",
                                         "-key2", "{leaf_key}"]),
    "other_name": ("leaf", "leaf", "chain.pem", []),
    "other_ip": ("leaf", "leaf", "chain.pem", []),
    "wrongname": ("wrongname", "wrongname", "chain.pem", []),
    "wrongname_ip": ("wrongname", "wrongname", "chain.pem", []),
    "expired": ("expired", "expired", "chain.pem", []),
    "selfsigned": ("selfsigned", "selfsigned", None, []),
    "stranger": ("strangerleaf", "strangerleaf", "stranger.pem", []),
    "no_intermediate": ("leaf", "leaf", None, []),
    "system_store": ("leaf", "leaf", "wholechain.pem", []),
    "tls11": ("leaf", "leaf", "chain.pem", ["-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"]),
    "big_ca": ("leaf", "leaf", "chain.pem", []),
    # What the library may take and our policy refuses; weak ones need the server's lowest security level.
    "md5": ("md5leaf", "md5leaf", "chain.pem", ["-cipher", "DEFAULT@SECLEVEL=0"]),
    "sha1": ("sha1leaf", "sha1leaf", "chain.pem", ["-cipher", "DEFAULT@SECLEVEL=0"]),
    "rsa1024": ("rsa1024leaf", "rsa1024leaf", "chain.pem", ["-cipher", "DEFAULT@SECLEVEL=0"]),
    "tld_wildcard": ("tldwildcard", "tldwildcard", "chain.pem", []),
    "client_only_ca": ("clientcaleaf", "clientcaleaf", "clientcachain.pem", []),
    "leaf_by_leaf": ("leafbyleaf", "leafbyleaf", "leafchain2.pem", []),
    "name_constraints": ("constrainedleaf", "constrainedleaf", "constrainedcachain.pem", []),
    "untrusted_ca": ("strangercaleaf", "strangercaleaf", "strangercachain.pem", []),
    "ec_p256": ("eccleaf", "eccleaf", "chain.pem", []),
    "wildcard": ("wildcard", "wildcard", "chain.pem", []),
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(ca, port, cert, key, chain, options):
    command = ["timeout", str(SERVER_LIFETIME), "openssl", "s_server", "-accept", "127.0.0.1:%d" % port,
               "-naccept", "1", "-cert", ca.path(cert + ".pem"), "-key", ca.path(key + ".key"),
               "-no-CAfile", "-no-CApath", "-no-CAstore", "-ign_eof"]
    if chain:
        command += ["-cert_chain", ca.path(chain)]
    # Its input stays open: at the end of it, the server would close the connection.
    options = [option.format(leaf_pem=ca.path("leaf.pem"), leaf_key=ca.path("leaf.key"))
               for option in options]
    return subprocess.Popen(command + options, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def wait_listening(port):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        # A probe connection would use up the server's one accept: look at the
        # listening sockets instead.
        with open("/proc/net/tcp") as f:
            if any(line.split()[1] == "0100007F:%04X" % port and line.split()[3] == "0A" for line in f.readlines()[1:]):
                return True
        time.sleep(0.05)
    return False


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    args = sys.argv[1:]
    windows = args[:1] == ["--windows"]
    if windows:
        args = args[1:]
    only = os.environ.get("QP_TLS_ONLY")  # a comma-separated subset, for runs by hand
    with tempfile.TemporaryDirectory(prefix="qp-tls-") as directory:
        ca = TestCa(directory)
        ca.make()
        servers = []
        lines = []
        try:
            for name, (cert, key, chain, options) in CONNECTIONS.items():
                if only and name not in only.split(","):
                    continue
                port = free_port()
                servers.append(start_server(ca, port, cert, key, chain, options))
                lines.append("%s %d\n" % (name, port))
                if not wait_listening(port):
                    print("openssl s_server did not start for", name, file=sys.stderr)
                    return 1
            with open(ca.path("peers.txt"), "w") as f:
                f.writelines(lines)
            env = dict(os.environ)
            env["QP_TLS_PEERS"] = windows_path(ca.path("peers.txt")) if windows else ca.path("peers.txt")
            env["QP_TLS_CERTS"] = windows_path(directory) if windows else directory
            return subprocess.run(args, env=env, timeout=SERVER_LIFETIME).returncode
        finally:
            for server in servers:
                server.kill()
                server.wait()


if __name__ == "__main__":
    sys.exit(main())
