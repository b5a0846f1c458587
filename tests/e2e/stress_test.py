"""Many calls of the procedure at once in one process: xpstress runs 16 threads
of 20 calls each against a real SMTP server (aiosmtpd) on 127.0.0.1, and every
one of the 320 mails must arrive once, whole, with its own subject, body and
envelope. Calls that share the process must not mix their mails or fail.

By hand, QP_STRESS_THREADS and QP_STRESS_CALLS set a larger run, e.g. 64 and 100.
"""
import email
import email.policy
import json
import os
import subprocess
import unittest

import harness

THREADS = int(os.environ.get("QP_STRESS_THREADS", "16"))
CALLS = int(os.environ.get("QP_STRESS_CALLS", "20"))
SENDER = "stress@example.test"


def xpstress_command(args):
    if harness.PLATFORM == "windows":
        return ["wine", os.path.join(harness.BIN, "xpstress.exe")] + list(args)
    return [os.path.join(harness.BIN, "xpstress")] + list(args)


def run_xpstress(args):
    for attempt in range(3):
        done = subprocess.run(xpstress_command(args), capture_output=True, timeout=540)
        out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
        # As for xprun: Wine under load now and then fails a process while it
        # loads its DLLs, before the library has sent anything; run it again.
        if not (harness.PLATFORM == "windows" and "cannot load" in err and "(error 1114)" in err):
            break
    return done, out, err


def expected_body(thread, call):
    return "Mail %s of thread %s.\r\n.A line that starts with a dot.\r\n%s" % (call, thread, "x" * 200)


class ManyThreads(unittest.TestCase):
    def test_every_mail_arrives_whole(self):
        with harness.temp_dir() as directory:
            maildir = os.path.join(directory, "mail")
            with harness.start_aiosmtpd(maildir, lifetime_seconds=600) as server:
                args = ["--threads", str(THREADS), "--calls", str(CALLS), "quillpost_sendmail",
                        "@server=127.0.0.1", "@port:int=%d" % server.port, "@from=" + SENDER,
                        "@to=t{thread}c{call}@example.test", "@subject=stress {thread}-{call}",
                        "@message=" + expected_body("{thread}", "{call}")]
                done, out, err = run_xpstress(args)
                self.assertEqual(done.returncode, 0, out + err)
                self.assertIn("calls %d, failed 0," % (THREADS * CALLS), out)
                print(out.strip())
            self.check_mails(maildir)

    def check_mails(self, maildir):
        stored = sorted(name for name in os.listdir(maildir) if name.endswith(".eml"))
        self.assertEqual(len(stored), THREADS * CALLS)
        seen = set()
        for name in stored:
            with open(os.path.join(maildir, name), "rb") as f:
                message = email.message_from_bytes(f.read(), policy=email.policy.default)
            with open(os.path.join(maildir, name[:-4] + ".json")) as f:
                envelope = json.load(f)
            thread, call = (int(n) for n in str(message["Subject"]).split(" ")[1].split("-"))
            self.assertNotIn((thread, call), seen, name)
            seen.add((thread, call))
            recipient = "t%dc%d@example.test" % (thread, call)
            self.assertEqual((envelope["mail_from"], envelope["rcpt_tos"]), (SENDER, [recipient]), name)
            self.assertEqual(str(message["To"]), recipient, name)
            # The body's last line ends in CRLF, as data before the end-of-data line must.
            self.assertEqual(message.get_payload(decode=True), expected_body(thread, call).encode("ascii") + b"\r\n",
                             name)
        self.assertEqual(seen, {(t, c) for t in range(1, THREADS + 1) for c in range(1, CALLS + 1)})


class ResultsOfManyCalls(unittest.TestCase):
    """Calls at once that each send their result set: every call's two rows, one recipient
    passed over and the mail delivered to the other."""

    def test_every_call_sends_its_rows(self):
        threads, calls = 4, 5
        with harness.temp_dir() as directory:
            maildir = os.path.join(directory, "mail")
            port = harness.free_port()
            refusing = ["/usr/bin/python3", os.path.join(harness.HERE, "aiosmtpd_refusing.py"), str(port), maildir,
                        "gone@example.test"]
            with harness.Server(refusing, port, lifetime_seconds=300):
                args = ["--threads", str(threads), "--calls", str(calls), "--rows-per-call", "2", "quillpost_sendmail",
                        "@server=127.0.0.1", "@port:int=%d" % port, "@from=" + SENDER,
                        "@to=gone@example.test; t{thread}c{call}@example.test", "@subject=rows {thread}-{call}",
                        "@message=hello", "@results:int=1", "@partial:int=1"]
                done, out, err = run_xpstress(args)
            self.assertEqual(done.returncode, 0, out + err)
            self.assertIn("calls %d, failed 0," % (threads * calls), out)
            envelopes = []
            for name in sorted(os.listdir(maildir)):
                if name.endswith(".json"):
                    with open(os.path.join(maildir, name)) as f:
                        envelopes.append(tuple(json.load(f)["rcpt_tos"]))
            self.assertEqual(sorted(envelopes), sorted(("t%dc%d@example.test" % (t, c),)
                                                       for t in range(1, threads + 1) for c in range(1, calls + 1)))


if __name__ == "__main__":
    harness.main()
