"""xprun shows a procedure's result set after its messages as a table, one line
per row with NULL as NULL, and with --rows writes each row as a JSON object
(a real JSON parser reads them back); xpstress checks every call's rows."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

FIXTURE = sys.argv.pop(1)

COLUMNS = ["recipient", "kind", "status", "smtp_code", "enhanced_code", "reply", "message_id", "queue_reply",
           "server", "address", "tls", "auth", "elapsed_ms"]

REFUSED_REPLY = '550-5.1.1 <b\u00c3\u00b6b@example.org>: unknown\r\n550 5.1.1 r\u00e9sum\u00e9 "x"'

EXPECTED_ROWS = [
    {"recipient": "ann@example.org", "kind": "to", "status": "sent", "smtp_code": 250, "enhanced_code": "2.0.0",
     "reply": "250 2.0.0 Ok: queued as 4F2A1C", "message_id": "<fixture.1@example.org>",
     "queue_reply": "250 2.0.0 Ok: queued as 4F2A1C", "server": "mail.example.org", "address": "127.0.0.1",
     "tls": None, "auth": None, "elapsed_ms": 42},
    # The reply's bytes as code page 1252 reads them: its UTF-8 "ö" is two characters there.
    {"recipient": "b\u00f6b@example.org", "kind": "cc", "status": "refused", "smtp_code": 550,
     "enhanced_code": "5.1.1", "reply": REFUSED_REPLY, "message_id": "<fixture.1@example.org>",
     "queue_reply": None, "server": "mail.example.org", "address": "127.0.0.1", "tls": None, "auth": None,
     "elapsed_ms": 42},
    {"recipient": "cy@example.org", "kind": "bcc", "status": "not_tried", "smtp_code": None, "enhanced_code": None,
     "reply": None, "message_id": "<fixture.1@example.org>", "queue_reply": None, "server": "mail.example.org",
     "address": "127.0.0.1", "tls": None, "auth": None, "elapsed_ms": 42},
]


def cells(line):
    return [cell.strip() for cell in line.split(" | ")]


class XprunResultSet(unittest.TestCase):
    def run_fixture(self, *options):
        code, out, err = harness.run_xprun(["--library", harness.host_path(FIXTURE)] + list(options) + ["rows_fixture"])
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        return harness.output_lines(out)

    def test_prints_the_table_after_the_messages(self):
        lines = self.run_fixture()
        self.assertEqual(lines[0], "Mail sent.")
        self.assertEqual(lines[1], "")
        self.assertEqual(cells(lines[2]), COLUMNS)
        self.assertEqual(set(lines[3]), {"-", "+"})
        self.assertEqual(len(lines), 8)
        self.assertEqual(cells(lines[4]), ["ann@example.org", "to", "sent", "250", "2.0.0",
                                           "250 2.0.0 Ok: queued as 4F2A1C", "<fixture.1@example.org>",
                                           "250 2.0.0 Ok: queued as 4F2A1C", "mail.example.org", "127.0.0.1",
                                           "NULL", "NULL", "42"])
        # The reply's line end is shown, so that the row stays on one line.
        self.assertEqual(cells(lines[5])[5], REFUSED_REPLY.replace("\r\n", "\\r\\n"))
        self.assertEqual(cells(lines[6])[2:6], ["not_tried", "NULL", "NULL", "NULL"])
        self.assertEqual(lines[7], "(3 rows)")

    def test_writes_every_row_as_json(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "rows.jsonl")
            self.run_fixture("--rows", harness.host_path(path))
            with open(path, "rb") as f:
                data = f.read()
        lines = data.decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        rows = [json.loads(line) for line in lines[:-1]]
        self.assertEqual(rows, EXPECTED_ROWS)
        self.assertEqual([list(row) for row in rows], [COLUMNS] * 3)


def xpstress(*args):
    if harness.PLATFORM == "windows":
        command = ["wine", os.path.join(harness.BIN, "xpstress.exe")]
    else:
        command = [os.path.join(harness.BIN, "xpstress")]
    done = subprocess.run(command + ["--library", harness.host_path(FIXTURE), "--threads", "2", "--calls", "2"]
                          + list(args) + ["rows_fixture"], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace")


class XpstressRowCount(unittest.TestCase):
    def test_every_call_sends_the_rows_asked_for(self):
        code, out = xpstress("--rows-per-call", "3")
        self.assertEqual(code, 0, out)
        self.assertIn("failed 0,", out)

    def test_a_call_with_another_number_of_rows_fails(self):
        code, out = xpstress("--rows-per-call", "2")
        self.assertEqual(code, 1, out)
        self.assertIn("failed 4,", out)
        self.assertIn("3 rows, not 2", out)


if __name__ == "__main__":
    harness.main()
