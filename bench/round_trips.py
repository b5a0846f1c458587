"""Round trips and wall time of one call, through a link with a round-trip
time (bench/delay_link.py), for each kind of session: a plain EHLO session
(`@tls = 'may'` to a relay that offers no TLS), STARTTLS with AUTH PLAIN, and
TLS from the first byte with AUTH PLAIN; each to 1 and to 5 recipients, to a
server offering PIPELINING alone and PIPELINING with CHUNKING (the scripted
pipelining peer of the end-to-end tests, tests/e2e/flight_peer.py, TLS 1.3),
and the plain case to Postfix's own smtpd too where it can run (as root). The
procedure runs through xprun on Linux and xprun.exe under Wine, side by side
with curl, swaks --pipeline and msmtp where they are installed (Debian
packages; INSTALL=1 installs the missing ones).

Then the second call within @keep_session, for our clients alone: xpcalls (the
end-to-end tests' host of several calls in one process) makes one call, then
two, with @keep_session, each through one connection of the link; the second
call's cell is the difference of the two (KEPT=0 leaves it out).

Every cell is "round trips / milliseconds" of one connection as the link saw
it: from the accept to the client's end, so a process's start (Wine's
included) is not in it; the TCP handshake counts as one round trip and the
link holds the server's first byte until two round trips have passed.

usage: /usr/bin/python3 bench/round_trips.py      (build the presets first)
environment: RTTS ("0 20 50 100", milliseconds), CLIENTS (default all of
  "linux wine curl swaks msmtp"), CASES (a substring of the case names to keep),
  RECIPIENTS ("1 5"), NO_POSTFIX=1, INSTALL=1,
  LINUX_BIN / WINDOWS_BIN (another build's bin folder, e.g. an older one).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "platform"))

import flight_peer  # noqa: E402
import tls_peers  # noqa: E402

LINUX_BIN = os.environ.get("LINUX_BIN", os.path.join(ROOT, "build", "linux", "bin"))
WINDOWS_BIN = os.environ.get("WINDOWS_BIN", os.path.join(ROOT, "build", "windows", "bin"))
RTTS = [int(x) for x in os.environ.get("RTTS", "0 20 50 100").split()]
RECIPIENTS = [int(x) for x in os.environ.get("RECIPIENTS", "1 5").split()]
CLIENTS = os.environ.get("CLIENTS", "linux wine curl swaks msmtp").split()
USER, PASSWORD = "bench@example.test", "bench-Pa55word"
SENDER = "sender@example.com"
PEER_PACKAGES = {"swaks": "swaks", "msmtp": "msmtp", "curl": "curl"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Setup:
    """The certificates, the mail file for the other clients, and which clients can run."""

    def __init__(self, work):
        self.work = work
        self.ca = tls_peers.TestCa(work)
        self.ca.make()
        self.ca.concat("leafchain.pem", "leaf.pem", "intermediate.pem")
        self.mail = os.path.join(work, "mail.eml")
        with open(self.mail, "wb") as out:
            out.write(b"From: <%s>\r\nTo: <first@example.com>\r\nSubject: Nightly report\r\n"
                      b"Date: Sat, 26 Dec 2026 01:00:00 +0000\r\nMessage-ID: <bench.1@example.com>\r\n\r\n"
                      b"The nightly job finished without errors.\r\n" % SENDER.encode())
        self.clients = [c for c in CLIENTS if self.can_run(c)]

    def can_run(self, client):
        if client == "linux":
            return os.path.exists(os.path.join(LINUX_BIN, "xprun"))
        if client == "wine":
            if not (shutil.which("wine") and os.path.exists(os.path.join(WINDOWS_BIN, "xprun.exe"))):
                return False
            prefix = os.path.join(ROOT, "build", "windows", "wineprefix")
            os.environ.setdefault("WINEPREFIX", prefix)
            os.environ.setdefault("WINEDEBUG", "-all")
            subprocess.run(["wineserver", "-p", "900"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            return True
        if not shutil.which(client) and os.environ.get("INSTALL") == "1":
            subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=900", "install", "-y", PEER_PACKAGES[client]],
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)
        return shutil.which(client) is not None


class Case:
    """One kind of session: how the server is set up and how each client is told to use it."""

    def __init__(self, name, tls=None, chunking=True, server="peer"):
        self.name, self.tls, self.chunking, self.server = name, tls, chunking, server

    def start_server(self, setup):
        if self.server == "postfix":
            import harness
            root = tempfile.mkdtemp(prefix="qp-bench-postfix-", dir="/tmp")
            self.postfix = harness.PostfixSmtpd(root, os.path.join(root, "mail"), lifetime_seconds=1800)
            return self.postfix.port
        cert, key = setup.ca.path("leafchain.pem"), setup.ca.path("leaf.key")
        self.peer = flight_peer.FlightPeer(chunking=self.chunking, tls=self.tls, certfile=cert, keyfile=key,
                                           login="%s:%s" % (USER, PASSWORD) if self.tls else None,
                                           lifetime_seconds=1800)
        return self.peer.port

    def stop_server(self):
        if self.server == "postfix":
            self.postfix.stop()
            shutil.rmtree(self.postfix.root, ignore_errors=True)
        else:
            self.peer.stop()

    def command(self, client, setup, port, recipients):
        rcpts = ["r%d@example.com" % i for i in range(1, recipients + 1)]
        return getattr(self, "_" + client)(setup, port, rcpts)

    def _ours(self, setup, port, rcpts, path):
        args = ["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % port, "@from=" + SENDER,
                "@to=" + ",".join(rcpts), "@subject=Nightly report",
                "@message=The nightly job finished without errors.", "@timeout:int=30000"]
        if self.tls:
            args += ["@tls=" + self.tls, "@tls_cafile=" + path(setup.ca.path("root.pem")),
                     "@username=" + USER, "@password=" + PASSWORD]
        else:
            args += ["@tls=may"]
        return args

    def _linux(self, setup, port, rcpts):
        return [os.path.join(LINUX_BIN, "xprun")] + self._ours(setup, port, rcpts, os.path.abspath)

    def _wine(self, setup, port, rcpts):
        return ["wine", os.path.join(WINDOWS_BIN, "xprun.exe")] + self._ours(setup, port, rcpts, windows_path)

    def _curl(self, setup, port, rcpts):
        scheme = "smtps" if self.tls == "implicit" else "smtp"
        command = ["curl", "-sS", "--url", "%s://127.0.0.1:%d" % (scheme, port), "--mail-from", SENDER,
                   "--upload-file", setup.mail]
        for r in rcpts:
            command += ["--mail-rcpt", r]
        if self.tls:
            command += ["--ssl-reqd", "--cacert", setup.ca.path("root.pem"), "--user", "%s:%s" % (USER, PASSWORD),
                        "--login-options", "AUTH=PLAIN"]
        return command

    def _swaks(self, setup, port, rcpts):
        command = ["swaks", "--pipeline", "--server", "127.0.0.1", "--port", str(port), "--from", SENDER,
                   "--helo", "bench.example.com",
                   "--to", ",".join(rcpts), "--data", "@" + setup.mail, "--silent", "2"]
        if self.tls:
            command += ["--tls-on-connect" if self.tls == "implicit" else "--tls", "--auth", "PLAIN",
                        "--auth-user", USER, "--auth-password", PASSWORD]
        return command

    def _msmtp(self, setup, port, rcpts):
        command = ["msmtp", "-C", "/dev/null", "--host=127.0.0.1", "--port=%d" % port, "--from=" + SENDER,
                   "--domain=bench.example.com"]
        if self.tls:
            command += ["--tls=on", "--tls-starttls=" + ("off" if self.tls == "implicit" else "on"),
                        "--tls-trust-file=" + setup.ca.path("root.pem"), "--auth=plain", "--user=" + USER,
                        "--passwordeval=echo " + PASSWORD]
        else:
            command += ["--tls=off"]
        return command + rcpts


CASES = [
    Case("plain EHLO, PIPELINING", chunking=False),
    Case("plain EHLO, PIPELINING+CHUNKING"),
    Case("plain EHLO, Postfix smtpd", server="postfix"),
    Case("STARTTLS+AUTH, PIPELINING", tls="starttls", chunking=False),
    Case("STARTTLS+AUTH, PIPELINING+CHUNKING", tls="starttls"),
    Case("TLS first byte+AUTH, PIPELINING", tls="implicit", chunking=False),
    Case("TLS first byte+AUTH, PIPELINING+CHUNKING", tls="implicit"),
]


KEPT_CASES = ["plain EHLO, PIPELINING", "plain EHLO, PIPELINING+CHUNKING", "STARTTLS+AUTH, PIPELINING+CHUNKING",
              "TLS first byte+AUTH, PIPELINING+CHUNKING"]


def kept_command(client, case, setup, port, calls):
    args = case._ours(setup, port, ["r1@example.com"], windows_path if client == "wine" else os.path.abspath)
    args += ["@keep_session:int=30"]
    if client == "wine":
        return ["wine", os.path.join(WINDOWS_BIN, "xpcalls.exe"), "--calls", str(calls)] + args
    return [os.path.join(LINUX_BIN, "xpcalls"), "--calls", str(calls)] + args


def kept_rows(setup, work):
    clients = [c for c in setup.clients if c in ("linux", "wine")]
    if os.environ.get("KEPT") == "0" or not clients:
        return
    print("\nthe second call within @keep_session (one recipient): round trips / milliseconds")
    header = "%-42s %5s" % ("case", "RTT") + "".join(" | %12s" % c for c in clients)
    print(header)
    print("-" * len(header))
    for case in [c for c in CASES if c.name in KEPT_CASES and os.environ.get("CASES", "") in c.name]:
        server_port = case.start_server(setup)
        try:
            for rtt in RTTS:
                link = Link(work, server_port, rtt)
                row = "%-42s %5s" % (case.name, "%dms" % rtt)
                try:
                    for client in clients:
                        one, _ = link.measure(kept_command(client, case, setup, link.port, 1), work)
                        two, _ = link.measure(kept_command(client, case, setup, link.port, 2), work)
                        if one is None or two is None:
                            row += " | %12s" % "failed"
                        else:
                            row += " | %12s" % ("%d / %d" % (two["round_trips"] - one["round_trips"],
                                                             round((two["seconds"] - one["seconds"]) * 1000)))
                finally:
                    link.stop()
                print(row, flush=True)
        finally:
            case.stop_server()


class Link:
    """bench/delay_link.py between the client and the server, for one round-trip time."""

    def __init__(self, work, target_port, rtt):
        self.port = free_port()
        self.log = os.path.join(work, "link-%d-%d.log" % (target_port, rtt))
        open(self.log, "w").close()
        self.process = subprocess.Popen(["timeout", "1800", sys.executable, os.path.join(ROOT, "bench", "delay_link.py"),
                                         str(self.port), "127.0.0.1:%d" % target_port, str(rtt), self.log, "1800"],
                                        stderr=subprocess.DEVNULL)
        if not wait_listening(self.port):
            raise RuntimeError("the delay link did not start")
        self.seen = self.records()  # the probe's connection
        self.seen = self.wait_records(1)

    def records(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_records(self, count, seconds=10):
        end = time.time() + seconds
        while time.time() < end:
            records = self.records()
            if len(records) >= count:
                return records
            time.sleep(0.02)
        return self.records()

    def measure(self, command, cwd):
        before = len(self.seen)
        done = subprocess.run(command, cwd=cwd, stdin=open(cwd + "/mail.eml", "rb"), capture_output=True, timeout=300)
        self.seen = self.wait_records(before + 1)
        if done.returncode != 0 or len(self.seen) <= before:
            return None, done
        return self.seen[before], done

    def stop(self):
        self.process.terminate()
        self.process.wait()


def cell(record):
    if record is None:
        return "failed"
    return "%d / %d" % (record["round_trips"], round(record["seconds"] * 1000))


def main():
    work = tempfile.mkdtemp(prefix="qp-bench-trips-", dir="/tmp")
    try:
        setup = Setup(work)
        cases = [c for c in CASES if os.environ.get("CASES", "") in c.name]
        if os.environ.get("NO_POSTFIX") == "1" or os.geteuid() != 0 or not os.path.exists("/usr/lib/postfix/sbin/master"):
            cases = [c for c in cases if c.server != "postfix"]
        print("round trips / milliseconds per call (TLS 1.3); clients: " + ", ".join(setup.clients))
        header = "%-42s %3s %5s" % ("case", "n", "RTT") + "".join(" | %12s" % c for c in setup.clients)
        print(header)
        print("-" * len(header))
        failures = []
        for case in cases:
            server_port = case.start_server(setup)
            try:
                for recipients in RECIPIENTS:
                    for rtt in RTTS:
                        link = Link(work, server_port, rtt)
                        row = "%-42s %3d %5s" % (case.name, recipients, "%dms" % rtt)
                        try:
                            for client in setup.clients:
                                record, done = link.measure(case.command(client, setup, link.port, recipients), work)
                                if record is None:
                                    failures.append((case.name, client, done.returncode, done.stdout[-400:],
                                                     done.stderr[-400:]))
                                row += " | %12s" % cell(record)
                        finally:
                            link.stop()
                        print(row, flush=True)
            finally:
                case.stop_server()
        for failure in failures:
            print("failed: %s, %s: exit %s\n  stdout %r\n  stderr %r" % failure)
        kept_rows(setup, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
