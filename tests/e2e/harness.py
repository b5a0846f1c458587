"""What the end-to-end tests share: running xprun of the build under test
(natively or under Wine), free ports on 127.0.0.1, and real SMTP servers that
stop by themselves.

Environment (set by CTest): QP_PLATFORM (linux or windows), QP_BIN (the build's
bin folder), WINEPREFIX.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PLATFORM = os.environ.get("QP_PLATFORM", "linux")
BIN = os.environ.get("QP_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", PLATFORM, "bin"))
HERE = os.path.dirname(os.path.abspath(__file__))

if PLATFORM == "windows":
    # A wineserver that stays up between the many short xprun runs makes each
    # start take a fraction of a second instead of several seconds.
    subprocess.run(["wineserver", "-p", "600"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Wine's own services start with the first program and stay with the
    # server, keeping the output pipes they inherit: start them on /dev/null.
    subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def xprun_command(args):
    if PLATFORM == "windows":
        return ["wine", os.path.join(BIN, "xprun.exe")] + list(args)
    return [os.path.join(BIN, "xprun")] + list(args)


# The xprun runs of the test now running, newest last: a failed assertion shows
# them (main() below), since a return code alone does not say whether the
# library, the host or Wine ended the run.
_runs_of_this_test = []
_RUNS_SHOWN = 4
_TEXT_SHOWN = 4000


def _record_run(args, returncode, out, err):
    _runs_of_this_test.append((list(args), returncode, out, err))
    del _runs_of_this_test[:-_RUNS_SHOWN]


def _runs_report():
    def clip(text):
        return text if len(text) <= _TEXT_SHOWN else text[:_TEXT_SHOWN] + "... (%d more)" % (len(text) - _TEXT_SHOWN)
    report = []
    for args, returncode, out, err in _runs_of_this_test:
        report.append("xprun %r\n  exit code %r\n  stdout: %r\n  stderr: %r" % (args, returncode, clip(out), clip(err)))
    return "\n".join(report)


def run_xprun(args, timeout=120, env=None):
    """Runs xprun with the arguments; returns (exit code, stdout text, stderr text)."""
    full_env = dict(os.environ)
    full_env.setdefault("WINEDEBUG", "-all")
    if env:
        full_env.update(env)
    for attempt in range(3):
        done = subprocess.run(xprun_command(args), capture_output=True, timeout=timeout, env=full_env)
        out = done.stdout.decode("utf-8", "replace")
        err = done.stderr.decode("utf-8", "replace")
        _record_run(args, done.returncode, out, err)
        # Under heavy parallel load Wine now and then fails a process while it
        # starts, before any code of the library has run: while it loads its
        # DLLs (error 1114, and its own loader's assertion on the way out), or
        # before the host's main with exit code 1 and not a byte of output.
        # Such a run says nothing about the library, so it is made again.
        if not (PLATFORM == "windows" and (_failed_loading(err) or _ended_before_the_host(args, done, out, err))):
            break
    return done.returncode, out, err


def _failed_loading(err):
    return "cannot load" in err and "(error 1114)" in err


def _ended_before_the_host(args, done, out, err):
    # With a session code page the library sends a message on every way to a
    # failure, so a failed call without one is a process that never got to it.
    return done.returncode == 1 and not out and not err and "--no-codepage" not in args


def output_lines(stdout):
    return [line.rstrip("\r") for line in stdout.splitlines()]


def host_path(path):
    """A path as the library under test sees it: a Wine path (Z:\\...) for the Windows build."""
    if PLATFORM == "windows":
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return os.path.abspath(path)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def closed_port():
    """A port on 127.0.0.1 where nothing listens (connections are refused)."""
    return free_port()


def wait_for_port(port, deadline_seconds=15.0):
    end = time.time() + deadline_seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


class Server:
    """A server process that is killed when the test ends or its lifetime runs out."""

    def __init__(self, command, port, lifetime_seconds=300, cwd=None):
        self.port = port
        # `timeout` makes sure the server stops by itself even if the test dies.
        self.process = subprocess.Popen(["timeout", str(lifetime_seconds)] + command, cwd=cwd,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if not wait_for_port(port):
            self.stop()
            raise RuntimeError("server did not start: %s" % " ".join(command))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start_aiosmtpd(maildir, lifetime_seconds=300):
    """Debian's aiosmtpd server on a free port, storing each message it accepts in maildir."""
    port = free_port()
    command = ["/usr/bin/python3", os.path.join(HERE, "aiosmtpd_store.py"), str(port), maildir]
    return Server(command, port, lifetime_seconds)


class TestCa:
    """The test CA of the TLS tests (tests/platform/tls_peers.py makes it with
    openssl): root.pem trusted, leafchain.pem the good server's certificate and
    intermediate, and the bad ones beside them (expired, wrongname, selfsigned,
    strangerleaf, leaf without its intermediate)."""

    def __init__(self, directory):
        sys.path.insert(0, os.path.join(HERE, "..", "platform"))
        import tls_peers
        self.ca = tls_peers.TestCa(directory)
        self.ca.make()
        for name, issuer in (("leaf", "intermediate"), ("expired", "intermediate"), ("wrongname", "intermediate"),
                             ("strangerleaf", "stranger")):
            self.ca.concat(name + "chain.pem", name + ".pem", issuer + ".pem")
        self.ca.concat("selfsignedchain.pem", "selfsigned.pem")
        self.ca.concat("leafalone.pem", "leaf.pem")

    def path(self, name):
        return self.ca.path(name)

    def server_files(self, name):
        """(certificate file with the chain the server sends, key file)."""
        key = {"leafalone": "leaf"}.get(name, name)
        chain = name if name in ("leafalone",) else name + "chain"
        return self.ca.path(chain + ".pem"), self.ca.path(key + ".key")


TLS_USER = "mailer@example.test"
TLS_PASSWORD = "s3cret-Pa55word"
TLS_TOKEN = "ya29.quillpost-test-token"


def start_tls_relay(mode, maildir, ca, token=TLS_TOKEN, mechanisms="LOGIN,PLAIN,XOAUTH2", lifetime_seconds=300):
    """aiosmtpd requiring TLS (mode "starttls" or "implicit") and AUTH of TLS_USER with
    TLS_PASSWORD (PLAIN, LOGIN) or the token (XOAUTH2), offering `mechanisms`, on a free port."""
    port = free_port()
    cert, key = ca.server_files("leaf")
    command = ["/usr/bin/python3", os.path.join(HERE, "tls_relay.py"), mode, str(port), maildir, cert, key,
               TLS_USER, TLS_PASSWORD, token, mechanisms]
    return Server(command, port, lifetime_seconds)


def smtp_sink_path():
    for candidate in ("/usr/sbin/smtp-sink", "/usr/lib/postfix/sbin/smtp-sink"):
        if os.path.exists(candidate):
            return candidate
    raise RuntimeError("smtp-sink not found")


def start_smtp_sink(options=(), dump_dir=None, lifetime_seconds=300):
    """Postfix's smtp-sink on a free port. With dump_dir, every message is stored there (-d)."""
    port = free_port()
    command = [smtp_sink_path()]
    if os.geteuid() == 0:
        command += ["-u", "nobody"]
    if dump_dir:
        os.chmod(dump_dir, 0o777)
        command += ["-d", os.path.join(dump_dir, "%M.")]
    command += list(options) + ["127.0.0.1:%d" % port, "10"]
    return Server(command, port, lifetime_seconds)


POSTFIX_MAIN_CF = """compatibility_level = 3.6
queue_directory = {root}/queue
data_directory = {root}/data
mail_owner = postfix
myhostname = smtpd.test.invalid
mydomain = test.invalid
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_helo_required = yes
smtpd_helo_restrictions = reject_non_fqdn_helo_hostname
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_recipient_restrictions = permit_mynetworks, reject
smtpd_proxy_filter = 127.0.0.1:{filter_port}
smtpd_peername_lookup = no
disable_dns_lookups = yes
smtp_dns_support_level = disabled
alias_maps =
alias_database =
local_recipient_maps =
maillog_file = /dev/stdout
"""

# smtpd and the services it calls on; the mail goes on to the proxy filter,
# so no queue manager or delivery agent is needed.
POSTFIX_MASTER_CF = """127.0.0.1:{port} inet n - n - - smtpd
rewrite unix - - n - - trivial-rewrite
anvil unix - - n - 1 anvil
postlog unix-dgram n - n - 1 postlogd
"""


def can_run_postfix():
    return os.geteuid() == 0 and os.path.exists("/usr/lib/postfix/sbin/master")


class PostfixSmtpd:
    """Postfix's own smtpd, in a configuration and queue of the test's own under `root`, on a free
    port of 127.0.0.1, with the relay hardening `reject_non_fqdn_helo_hostname`; what it accepts goes
    on to a before-queue filter (smtpd_proxy_filter), Debian's aiosmtpd, which stores it in maildir.
    The master process exits by itself after `lifetime_seconds` (-e), and timeout ends it in any case.
    `extra_main_cf` is added to main.cf (TLS, SASL, ...), `extra_master_cf` to master.cf (tlsmgr, ...)."""

    def __init__(self, root, maildir, lifetime_seconds=300, extra_main_cf="", extra_master_cf=""):
        self.root = root
        self.store = start_aiosmtpd(maildir, lifetime_seconds + 10)
        self.port = free_port()
        conf = os.path.join(root, "conf")
        for sub in ("conf", "queue", "data"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        with open(os.path.join(conf, "main.cf"), "w") as out:
            out.write(POSTFIX_MAIN_CF.format(root=root, filter_port=self.store.port))
            # A test's own settings come last: where they name a parameter again, they win.
            out.write(extra_main_cf)
        with open(os.path.join(conf, "master.cf"), "w") as out:
            out.write(POSTFIX_MASTER_CF.format(port=self.port))
            out.write(extra_master_cf)
        # The queue and data folders need Postfix's owners; "postfix check" makes them so. Its
        # processes run as the postfix user, who must be able to reach them.
        for folder in (os.path.dirname(root), root):
            os.chmod(folder, 0o755)
        subprocess.run(["postfix", "-c", conf, "check"], capture_output=True, timeout=60)
        shutil.chown(os.path.join(root, "data"), user="postfix")
        self.log_path = os.path.join(root, "maillog")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(["timeout", str(lifetime_seconds + 5), "/usr/lib/postfix/sbin/master",
                                         "-c", conf, "-d", "-e", str(lifetime_seconds)],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        if not self.wait_for_greeting():
            self.stop()
            raise RuntimeError("Postfix smtpd did not start: %s" % self.log_text())

    def wait_for_greeting(self, deadline_seconds=30.0):
        end = time.time() + deadline_seconds
        while time.time() < end:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    if s.recv(512).startswith(b"220"):
                        s.sendall(b"QUIT\r\n")
                        return True
            except OSError:
                pass
            time.sleep(0.2)
        return False

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # The master's children (smtpd, anvil, ...) leave with it; stop any that did not.
        pid_file = os.path.join(self.root, "queue", "pid", "master.pid")
        if os.path.exists(pid_file):
            subprocess.run(["postfix", "-c", os.path.join(self.root, "conf"), "stop"], capture_output=True, timeout=30)
        self.store.stop()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def temp_dir():
    return tempfile.TemporaryDirectory(prefix="qp-e2e-")


def temp_dir_path(testcase):
    """A folder removed when the test case ends."""
    directory = temp_dir()
    testcase.addCleanup(directory.cleanup)
    return directory.name


def main():
    import unittest

    class ResultWithRuns(unittest.TextTestResult):
        """Adds the test's last xprun runs, with their output, to every failure."""

        def startTest(self, test):
            del _runs_of_this_test[:]
            super().startTest(test)

        def _exc_info_to_string(self, err, test):
            text = super()._exc_info_to_string(err, test)
            runs = _runs_report()
            return text + ("\nThe last xprun runs of this test:\n" + runs + "\n" if runs else "")

    runner = unittest.TextTestRunner(verbosity=2, resultclass=ResultWithRuns)
    unittest.main(module="__main__", testRunner=runner)
