"""The files that the parameters name, through xprun: only regular disk files
are attached, loaded or dumped to. A FIFO, an endless device, a directory or
(under Wine) a DOS device is refused for every file parameter before the
server is contacted, within a loose bound, with the message that names the
parameter and the path; an attachment that another process holds or that the
caller may not read is refused with the system's reason when it is added. An
attachment that shrinks while it is sent fails the call, and the server never
sees the end of the data.

Calls run one after the other (Wine is slow to start several processes at
once), each with a scripted server of its own.
"""
import fcntl
import os
import shutil
import subprocess
import threading
import time
import unittest

import harness
from scripted_smtp import ScriptedSmtp

BOUND_SECONDS = 8.0  # loose: nothing here waits on the network; Wine starts in about a second
MAIL = ["@from=sender@example.com", "@to=rcpt@example.com", "@message=body", "@timeout:int=2000"]
SEND_ERROR = "Error: sending message"
WINDOWS = harness.PLATFORM == "windows"


def not_regular(parameter, path):
    return 'Error: %s file "%s" is not a regular file' % (parameter, path)


def refusal(parameter, path, hidden_by_wine):
    """The message for a path that is not a regular file. Wine shows no file at all for
    the host's FIFOs and devices (their attributes cannot be read), so there they are
    refused as missing, and the dump, which creates its file, fails to open it."""
    if WINDOWS and hidden_by_wine:
        if parameter == "@dumpmsg":
            return "Error: dumping message content to @dumpmsg %s failed" % path
        return 'Error:  %s file "%s" does not exist' % (parameter, path)
    return not_regular(parameter, path)


# Each file parameter, how a path is given to it, and the xprun options it needs.
FILE_PARAMETERS = [
    ("@attachment", lambda path: ["@attachment=" + path], []),
    ("@attachments", lambda path: ["@attachments=" + path], []),
    ("@messagefile", lambda path: ["@messagefile=" + path], []),
    ("@dumpmsg", lambda path: ["@dumpmsg=" + path], ["--sysadmin"]),
]


class Files(unittest.TestCase):
    def setUp(self):
        self.holder = harness.temp_dir()
        self.addCleanup(self.holder.cleanup)
        self.directory = self.holder.name
        os.chmod(self.directory, 0o755)

    def local(self, name):
        return os.path.join(self.directory, name)

    def file(self, name, content):
        with open(self.local(name), "wb") as out:
            out.write(content)
        return self.local(name)

    def call(self, peer, params, options=(), command_prefix=None):
        """One call against the peer; returns (return code, message lines, seconds)."""
        args = list(options) + ["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % peer.port] + params
        started = time.monotonic()
        if command_prefix:
            done = subprocess.run(command_prefix + harness.xprun_command(args), capture_output=True, timeout=60)
            code, out = done.returncode, done.stdout.decode("utf-8", "replace")
        else:
            code, out, _ = harness.run_xprun(args, timeout=60)
        return code, harness.output_lines(out), time.monotonic() - started

    def non_files(self):
        """What is not a regular file on this platform: (what, the path as the library sees
        it, whether Wine hides it)."""
        fifo = self.local("fifo")
        os.mkfifo(fifo)
        folder = self.local("folder")
        os.mkdir(folder)
        rows = [("a FIFO that nobody writes", harness.host_path(fifo), True),
                ("an endless device", harness.host_path("/dev/zero"), True),
                ("a directory", harness.host_path(folder), False)]
        if WINDOWS:
            rows += [("a serial port", "COM1", False), ("the empty device", "NUL", False),
                     ("a device name with an extension in a folder", harness.host_path(folder) + "\\nul.txt", False),
                     ("the device space", "\\\\.\\COM1", False)]
        else:
            rows += [("a random source", "/dev/urandom", False)]
        return rows

    def test_every_file_parameter_refuses_what_is_not_a_regular_file_before_connecting(self):
        for what, path, hidden_by_wine in self.non_files():
            for parameter, given, options in FILE_PARAMETERS:
                with self.subTest("%s for %s" % (what, parameter)):
                    with ScriptedSmtp(lifetime_seconds=30) as peer:
                        code, lines, seconds = self.call(peer, MAIL + given(path), options)
                        peer.stop()
                    self.assertEqual((code, lines), (1, [refusal(parameter, path, hidden_by_wine)]))
                    self.assertLess(seconds, BOUND_SECONDS)
                    self.assertEqual(peer.connections, 0)

    def test_an_attachment_listed_after_good_ones_is_refused_by_its_own_path(self):
        good = harness.host_path(self.file("good.txt", b"fine"))
        fifo = self.local("late-fifo")
        os.mkfifo(fifo)
        listed = "%s;%s;%s" % (good, good, harness.host_path(fifo))
        with ScriptedSmtp(lifetime_seconds=30) as peer:
            code, lines, _ = self.call(peer, MAIL + ["@attachments=" + listed])
            peer.stop()
        self.assertEqual((code, lines), (1, [refusal("@attachments", harness.host_path(fifo), True)]))
        self.assertEqual(peer.connections, 0)

    @unittest.skipIf(WINDOWS, "Wine's share modes hold only among Wine's own processes, not against a lock on the host")
    def test_an_attachment_that_another_process_holds_is_refused_with_the_systems_reason(self):
        path = self.file("held.bin", b"held")
        with open(path, "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            for parameter, given, _ in FILE_PARAMETERS[:2]:
                with self.subTest(parameter):
                    with ScriptedSmtp(lifetime_seconds=30) as peer:
                        code, lines, _ = self.call(peer, MAIL + given(path))
                        peer.stop()
                    self.assertEqual((code, lines), (1, [
                        'Error: %s file "%s" cannot be opened' % (parameter, path),
                        "The process cannot access the file because it is being used by another process."]))
                    self.assertEqual(peer.connections, 0)

    @unittest.skipIf(WINDOWS, "the Wine prefix belongs to root, so Wine cannot run as another user here")
    def test_an_attachment_that_the_caller_may_not_read_is_refused_with_the_systems_reason(self):
        # The tests run as root, whom file modes do not stop: the call runs as nobody instead.
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run the call as another user")
        path = self.file("secret.bin", b"secret")
        os.chmod(path, 0)
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        for parameter, given, _ in FILE_PARAMETERS[:2]:
            with self.subTest(parameter):
                with ScriptedSmtp(lifetime_seconds=30) as peer:
                    code, lines, _ = self.call(peer, MAIL + given(path), command_prefix=as_nobody)
                    peer.stop()
                if code == 127 or (lines and "cannot" in lines[0] and "xprun" in lines[0]):
                    self.skipTest("nobody cannot run this build's xprun")
                self.assertEqual((code, lines), (1, ['Error: %s file "%s" cannot be opened' % (parameter, path),
                                                     "Access is denied."]))
                self.assertEqual(peer.connections, 0)


class TruncatingReader(ScriptedSmtp):
    """A scripted server that reads slowly and, once `after` bytes have come in, cuts
    the file to `to` bytes from this process while the client is still sending it."""

    def __init__(self, path, after, to):
        self.path, self.after, self.to = path, after, to
        self.truncated = threading.Event()
        super().__init__(lifetime_seconds=60)

    def _session(self, conn):
        super()._session(SlowConnection(conn, self))


class SlowConnection:
    def __init__(self, conn, reader):
        self.conn, self.reader, self.count = conn, reader, 0

    def recv(self, size):
        data = self.conn.recv(min(size, 16384))
        time.sleep(0.002)
        self.count += len(data)
        if self.count >= self.reader.after and not self.reader.truncated.is_set():
            os.truncate(self.reader.path, self.reader.to)
            self.reader.truncated.set()
        return data

    def __getattr__(self, name):
        return getattr(self.conn, name)


class ShrinkingAttachment(unittest.TestCase):
    def test_an_attachment_cut_short_while_it_is_sent_fails_the_call_unended(self):
        with harness.temp_dir() as directory:
            path = os.path.join(directory, "large.bin")
            with open(path, "wb") as out:
                out.write(os.urandom(32 * 1024 * 1024))
            peer = TruncatingReader(path, after=2 * 1024 * 1024, to=1024 * 1024)
            with peer:
                started = time.monotonic()
                code, out, _ = harness.run_xprun(
                    ["quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % peer.port,
                     "@attachment=" + harness.host_path(path)] + MAIL, timeout=120)
                seconds = time.monotonic() - started
                peer.stop()
            self.assertTrue(peer.truncated.is_set())
            self.assertEqual((code, harness.output_lines(out)), (1, [SEND_ERROR]))
            self.assertLess(seconds, 60)
            received = bytes(peer.received)
            data = received.index(b"\r\nDATA\r\n") + len(b"\r\nDATA\r\n")
            # Less than the whole file went out, no end of data followed, and the server kept nothing.
            self.assertLess(len(received) - data, 32 * 1024 * 1024 * 4 // 3)
            self.assertNotIn(b"\r\n.\r\n", received[data:])
            self.assertEqual(peer.messages, [])
            self.assertEqual(peer.commands[-1], "DATA")


if __name__ == "__main__":
    harness.main()
