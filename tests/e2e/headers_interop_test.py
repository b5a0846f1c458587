"""Mails that a hardened relay takes and that every reader shows as sent, through a real Postfix smtpd
(reject_non_fqdn_helo_hostname, smtpd_helo_required) on 127.0.0.1: the HELO name, the Message-ID (the
same in the dump and the mail that arrived), long subjects and names in four code pages read back by
Python's email (both policies), decode_header and reformime, non-ASCII file names, quoted display
names with "," and ";", and SpamAssassin's local rules about the message's own structure.
"""
import email
import email.header
import email.policy
import email.utils
import json
import os
import re
import shutil
import subprocess
import unittest

import harness

SENDER = "dba@example.com"

# What a reader of each code page gets: words with spaces between, so that the folding has white
# space to break before, and characters of every length the code page has.
TEXTS = {
    "ascii": (1252, "Nightly backup report for the accounts database "),
    "cp1252": (1252, "Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e \u20ac na\u00efve "),
    "utf-8": (65001, "\u6f22\u5b57\u304b\u306a \U0001F600 emoji \U0001F389 \u00e9t\u00e9 "),
    "cp932": (932, "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 abc \uff71\uff72 "),
}
LENGTHS = (1000, 2000, 5000)

# SpamAssassin rules about the message's own structure (not the test set-up: loopback, no DNS).
STRUCTURAL_RULES = {"MISSING_MID", "BAD_ENC_HEADER", "MISSING_DATE", "MISSING_FROM", "MISSING_HEADERS",
                    "MISSING_SUBJECT", "MIME_HEADER_CTYPE_ONLY", "MISSING_MIME_HB_SEP", "MIME_BAD_ISO_CHARSET",
                    "HEADER_SPAM", "FSL_HELO_NON_FQDN_1", "HELO_NO_DOMAIN", "INVALID_MSGID", "MSGID_NOFQDN1",
                    "MSGID_NOFQDN2", "BAD_CREDIT", "SUBJ_ILLEGAL_CHARS", "FROM_ILLEGAL_CHARS",
                    "MIME_BASE64_BLANKS", "MIME_QP_LONG_LINE", "MIME_BOUND_DIGITS_15", "RDNS_NONE_HELO"}


def text_of(kind, length):
    code_page, unit = TEXTS[kind]
    text = (unit * (length // len(unit) + 1))[:length]
    return code_page, text.rstrip() + "x"  # no white space at the end: readers would drop it


def unfold(value):
    return re.sub(r"\r?\n(?=[ \t])", "", value)


def without_received(mail):
    """The message as the client sent it: Postfix puts its Received field first."""
    lines = mail.split(b"\r\n")
    at = 0
    while at < len(lines) and (lines[at].startswith(b"Received:") or (at and lines[at][:1] in (b" ", b"\t")
                                                                      and lines[at - 1] != b"")):
        at += 1
    return b"\r\n".join(lines[at:])


def header_block(mail):
    return mail.split(b"\r\n\r\n", 1)[0]


def decoded(value):
    """decode_header's pieces joined (make_header would re-encode Shift_JIS text as ISO-2022-JP, which
    has no half-width katakana)."""
    return "".join(piece.decode(charset or "ascii") if isinstance(piece, bytes) else piece
                   for piece, charset in email.header.decode_header(value))


def reformime_decoded(value):
    done = subprocess.run(["reformime", "-h", value], capture_output=True, timeout=60)
    return done.stdout.decode("utf-8").rstrip("\n")


def reformime_info(mail):
    done = subprocess.run(["reformime", "-i"], input=mail, capture_output=True, timeout=60)
    sections, current = {}, None
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("section: "):
            current = sections.setdefault(line[9:], {})
        elif current is not None and ": " in line:
            key, value = line.split(": ", 1)
            current[key] = value
    return sections


@unittest.skipUnless(harness.can_run_postfix(), "needs root and Postfix to run a smtpd of its own")
class ThroughPostfix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = harness.temp_dir()
        root = cls.directory.name
        cls.maildir = os.path.join(root, "mail")
        cls.postfix = harness.PostfixSmtpd(os.path.join(root, "postfix"), cls.maildir, lifetime_seconds=600)
        cls.sent = 0

    @classmethod
    def tearDownClass(cls):
        cls.postfix.stop()
        cls.directory.cleanup()

    def send(self, params, dump=None):
        args = ["--sysadmin", "quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % self.postfix.port,
                "@timeout:int=20000", "@from=" + SENDER] + params
        if dump:
            args.append("@dumpmsg=" + harness.host_path(dump))
        code, out, err = harness.run_xprun(args)
        self.assertEqual((code, out), (0, ""), "%s\n%s" % (err, self.postfix.log_text()[-2000:]))
        type(self).sent += 1
        with open(os.path.join(self.maildir, "%d.eml" % self.sent), "rb") as f:
            mail = without_received(f.read())
        with open(os.path.join(self.maildir, "%d.json" % self.sent)) as f:
            envelope = json.load(f)
        return mail, envelope

    def assert_lines_fit(self, mail):
        for line in mail.split(b"\r\n"):
            self.assertLessEqual(len(line), 998, line[:80])

    def test_helo_is_a_full_name_or_the_address_literal_and_postfix_takes_the_mail(self):
        self.send(["@to=first@example.com", "@subject=HELO check", "@message=hello"])
        helos = re.findall(r"helo=<([^>]*)>", self.postfix.log_text())
        self.assertTrue(helos)
        for name in helos:
            self.assertTrue(name == "[127.0.0.1]" or re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", name), name)

    def test_message_id_is_valid_once_and_the_same_in_dump_and_mail(self):
        ids = set()
        for n in range(3):
            dump = os.path.join(self.directory.name, "dump%d.txt" % n)
            mail, _ = self.send(["@to=first@example.com", "@subject=Id %d" % n, "@message=body"], dump=dump)
            with open(dump, "rb") as f:
                dumped = f.read()
            self.assertTrue(dumped.startswith(b"DATA\r\n"))
            sent_ids = re.findall(rb"^Message-ID: (.*)\r$", header_block(mail) + b"\r\n", re.M)
            dump_ids = re.findall(rb"^Message-ID: (.*)\r$", header_block(dumped[6:]) + b"\r\n", re.M)
            self.assertEqual(len(sent_ids), 1)
            self.assertEqual(sent_ids, dump_ids)
            # The Message-ID line stands right after the Date line.
            self.assertRegex(mail, rb"^Date: [^\r]*\r\nMessage-ID: ")
            parsed = email.message_from_bytes(mail, policy=email.policy.default)
            header = parsed["Message-ID"]
            self.assertEqual(header.defects, ())
            name, address = email.utils.parseaddr(str(header))
            self.assertEqual("<%s>" % address, str(header))
            self.assertRegex(address, r"^[^@\s]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$")
            ids.add(address)
        self.assertEqual(len(ids), 3)

    def test_quoted_names_with_comma_and_semicolon_are_one_recipient_each(self):
        mail, envelope = self.send(['@to="Doe, John" <j@example.com>; "Ops; Team" <o@example.com>',
                                    '@cc="Roe, Jane" <r@example.com>, "Dev; Ops" <d@example.com>',
                                    "@subject=Quoted names", "@message=m"])
        self.assertEqual(envelope["rcpt_tos"], ["j@example.com", "o@example.com", "r@example.com", "d@example.com"])
        parsed = email.message_from_bytes(mail, policy=email.policy.default)
        self.assertEqual([(a.display_name, a.addr_spec) for a in parsed["To"].addresses],
                         [("Doe, John", "j@example.com"), ("Ops; Team", "o@example.com")])
        self.assertEqual([(a.display_name, a.addr_spec) for a in parsed["Cc"].addresses],
                         [("Roe, Jane", "r@example.com"), ("Dev; Ops", "d@example.com")])
        old = email.message_from_bytes(mail, policy=email.policy.compat32)
        self.assertEqual(email.utils.getaddresses([unfold(old["To"])]),
                         [("Doe, John", "j@example.com"), ("Ops; Team", "o@example.com")])

    def test_long_subjects_and_names_read_back_exactly(self):
        for kind in TEXTS:
            for length in LENGTHS:
                code_page, text = text_of(kind, length)
                with self.subTest(kind=kind, length=length):
                    mail, _ = self.send(["@codepage:int=%d" % code_page, "@subject=" + text, "@from_name=" + text,
                                         "@to=%s <to@example.com>" % text, "@message=m"])
                    self.assert_lines_fit(mail)
                    head = header_block(mail).decode("ascii")
                    for field in ("Subject", "From", "To"):
                        value = re.search(r"^%s: (.*?)\r\n(?![ \t])" % field, head + "\r\n", re.M | re.S).group(1)
                        words = re.findall(r"=\?[^?]+\?[BQ]\?[^?]*\?=", value)
                        if len(words) > 1:
                            self.assertLessEqual(max(len(w) for w in words), 75, field)
                    parsed = email.message_from_bytes(mail, policy=email.policy.default)
                    self.assertEqual(str(parsed["Subject"]), text)
                    self.assertEqual(parsed["From"].addresses[0].display_name, text)
                    self.assertEqual(parsed["To"].addresses[0].display_name, text)
                    old = email.message_from_bytes(mail, policy=email.policy.compat32)
                    subject = unfold(old["Subject"])
                    self.assertEqual(decoded(subject), text)
                    name, _ = email.utils.parseaddr(unfold(old["From"]))
                    self.assertEqual(decoded(name), text)
                    self.assertEqual(reformime_decoded(subject), text)

    def test_non_ascii_file_names_read_back_exactly(self):
        names = ["r\u00e9sum\u00e9.txt", "\u65e5\u672c\u8a9e\u306e\u5831\u544a.pdf", "party \U0001F389.bin",
                 "report.txt"]
        folder = os.path.join(self.directory.name, "files")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for n, name in enumerate(names):
            path = os.path.join(folder, name)
            with open(path, "wb") as out:
                out.write(bytes([n]) * (100 + n))
            paths.append(path)
        mail, _ = self.send(["@to=first@example.com", "@subject=Files", "@message=m",
                             "@attachments=" + ";".join(harness.host_path(p) for p in paths)])
        self.assert_lines_fit(mail)
        self.assertIn(b'\tname="report.txt"\r\n', mail)
        self.assertIn(b'\tfilename="report.txt"\r\n', mail)
        for policy in (email.policy.default, email.policy.compat32):
            parsed = email.message_from_bytes(mail, policy=policy)
            attachments = [part for part in parsed.walk() if part.get_filename()]
            self.assertEqual([part.get_filename() for part in attachments], names)
            self.assertEqual([part.get_payload(decode=True) for part in attachments],
                             [bytes([n]) * (100 + n) for n in range(len(names))])
        sections = reformime_info(mail)
        self.assertEqual([sections["1.%d" % n].get("content-disposition-filename") for n in range(2, len(names) + 2)],
                         names)

    @unittest.skipUnless(shutil.which("spamassassin"), "needs Debian's spamassassin")
    def test_spamassassin_finds_no_fault_in_the_structure_of_the_standard_mails(self):
        standard = [
            ["@to=first@example.com", "@subject=Nightly backup finished", "@message=All databases were backed up."],
            ["@codepage:int=65001", "@to=Ops <ops@example.com>", "@from_name=Datenbank M\u00fcller",
             "@subject=Sicherung \u00fcberpr\u00fcft", "@message=Alles gut, keine Fehler."],
            ["@to=first@example.com", "@subject=" + text_of("utf-8", 2000)[1], "@message=long subject"],
        ]
        for params in standard:
            with self.subTest(subject=params[-2][:40]):
                mail, _ = self.send(params)
                done = subprocess.run(["spamassassin", "-L", "-t", "--cf=dns_available no"], input=mail,
                                      capture_output=True, timeout=300)
                report = done.stdout.decode("utf-8", "replace")
                status = re.search(r"^X-Spam-Status: .*?tests=(.*?)(?:\s+autolearn=|\s+version=)", report,
                                   re.M | re.S)
                self.assertIsNotNone(status, report[:2000])
                fired = {rule.strip() for rule in re.split(r"[,\s]+", status.group(1)) if rule.strip()}
                self.assertEqual(fired & STRUCTURAL_RULES, set(), fired)


if __name__ == "__main__":
    harness.main()
