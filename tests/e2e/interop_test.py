"""Mails sent through xprun to real SMTP servers, read back by real parsers.

Each code page gets one mail to Debian's aiosmtpd and one to Postfix's
smtp-sink (-d keeps every transaction in a file of its own). The stored copies
must be the whole message the library composed (the dump of the same call,
with the doubled leading dots undone), Python's email package must read every
header back to the caller's text and every attachment back byte for byte,
munpack must extract the same files and reformime must see the same structure.
The blind copy goes into the envelope and nowhere into the message.
"""
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import os
import random
import re
import subprocess
import time
import unittest

import harness

SENDER = "dba@example.com"
TO_FIRST, TO_SECOND, COPY, REPLY, BLIND = ("first@example.com", "second@example.com", "copy@example.com",
                                           "reply@example.com", "hidden@example.com")
# A name that needs no encoding goes out as a quoted string, with its quote escaped.
QUOTED_NAME = 'Say "hi"'
# Lines that begin with "." (a lone "." among them, and one last) must survive the DATA stream.
DOT_LINES = ".\r\n..\r\n.leading dot\r\n. spaced\r\n"


class Texts:
    def __init__(self, sender_name, subject, to_name, cc_name, reply_name, blind_name, body_line):
        self.sender_name = sender_name
        self.subject = subject
        self.to_name = to_name
        self.cc_name = cc_name
        self.reply_name = reply_name
        self.blind_name = blind_name
        self.body = subject + "\r\n" + DOT_LINES + body_line + "\r\n."


# Texts each code page can represent (no "," or ";" in names: they separate list entries).
TEXTS = {
    1252: Texts("Jürgen Groß", "Grüße aus Köln – café à €5", "Zoë Ñúñez", "Ça va — déjà vu", "Ærøskøbing",
                "Geheimer Empfänger", "Œuvre «naïve» ½ ©"),
    1250: Texts("Łukasz Żółć", "Zażółć gęślą jaźń", "Příliš žluťoučký kůň", "Ódön Ősz", "Şerban Ţepeş",
                "Tajný Příjemce", "Úpěl ďábelské ódy"),
    1251: Texts("Иван Петров", "Привет, мир — съешь ещё этих булок", "Ёлка Щукина", "Юлия", "Ђорђе Јовић",
                "Скрытый Получатель", "Широкая электрификация"),
    932: Texts("山田太郎", "日本語の件名です テスト 表示ソフト", "鈴木花子", "カタカナ", "予定表",
               "秘密の受信者", "ﾊﾝｶｸｶﾀｶﾅ と 能力"),
    65001: Texts("Jürgen Иван 山田", "Grüße — Привет — 日本 — 😀", "Zoë 😀", "Ωμέγα", "Łódź ĳ",
                 "Скрытый 秘密", "𝄞 música ∑ ≠ ∞"),
}
CODE_PAGES = list(TEXTS)

# (file name, size): random content around the base64 line and chunk edges.
ATTACHMENTS = [("empty.bin", 0), ("one.bin", 1), ("line-57.dat", 57), ("chunk-5700.bin", 5700),
               ("chunk-5701.bin", 5701), ("large-100000.bin", 100000)]
# A text file with line breaks and leading dots, to be sent as it is.
NOTES = ("notes.txt", b"first line\r\n.\r\n.dot\r\nlast line\r\n")
BOUNDARY = re.compile(rb"------=_Next_Part_\d{10}\.\d{3}")
DATE_LINE = re.compile(rb"^Date: [^\r\n]*", re.M)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def undo_dot_stuffing(data):
    return b"".join(line[1:] if line.startswith(b".") else line for line in data.splitlines(keepends=True))


def masked(data):
    return DATE_LINE.sub(b"Date: (masked)", BOUNDARY.sub(b"(boundary)", data), count=1)


def sink_split(stored):
    """smtp-sink's dump: its own record lines up to a three-line Received header, then the message."""
    lines = stored.split(b"\n")
    received = next(i for i, line in enumerate(lines) if line.startswith(b"Received: "))
    rest = received + 1
    while lines[rest].startswith(b"\t"):
        rest += 1
    return lines[:received], b"\n".join(lines[rest:])


class Mail:
    """One call's mail as a server stored it: the message bytes, the envelope and what was sent."""

    def __init__(self, server, code_page, message, mail_from, rcpt_tos, dump, line_end):
        self.server = server
        self.code_page = code_page
        self.message = message
        self.mail_from = mail_from
        self.rcpt_tos = rcpt_tos
        self.dump = dump
        self.line_end = line_end

    def __str__(self):
        return "%s, code page %d" % (self.server, self.code_page)

    def parsed(self, policy=email.policy.default):
        return email.message_from_bytes(self.message, policy=policy)


class RealServersAndParsers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.holder = harness.temp_dir()
        cls.directory = cls.holder.name
        # smtp-sink drops its privileges to nobody when run as root and must reach its dump folder.
        os.chmod(cls.directory, 0o755)
        generator = random.Random(6)
        cls.files = []  # (name, content)
        for name, size in ATTACHMENTS:
            cls.files.append((name, bytes(generator.getrandbits(8) for _ in range(size))))
        cls.files.append(NOTES)
        for name, content in cls.files:
            with open(os.path.join(cls.directory, name), "wb") as out:
                out.write(content)
        cls.attachments = ";".join(harness.host_path(os.path.join(cls.directory, name)) for name, _ in cls.files)
        cls.mails = []
        maildir = os.path.join(cls.directory, "aiosmtpd")
        os.mkdir(maildir)
        with harness.start_aiosmtpd(maildir, lifetime_seconds=240) as server:
            for n, code_page in enumerate(CODE_PAGES, 1):
                dump = cls.send(server.port, code_page, "aiosmtpd")
                with open(os.path.join(maildir, "%d.json" % n)) as f:
                    envelope = json.load(f)
                with open(os.path.join(maildir, "%d.eml" % n), "rb") as f:
                    message = f.read()
                cls.mails.append(Mail("aiosmtpd", code_page, message, envelope["mail_from"], envelope["rcpt_tos"],
                                      dump, b"\r\n"))
        sinkdir = os.path.join(cls.directory, "smtp-sink")
        os.mkdir(sinkdir)
        with harness.start_smtp_sink(dump_dir=sinkdir, lifetime_seconds=240) as server:
            for code_page in CODE_PAGES:
                before = set(os.listdir(sinkdir))
                dump = cls.send(server.port, code_page, "smtp-sink")
                (name,) = cls.new_files(sinkdir, before)
                with open(os.path.join(sinkdir, name), "rb") as f:
                    records, message = sink_split(f.read())
                values = lambda key: [line.split(b": ", 1)[1].decode("ascii") for line in records
                                      if line.startswith(key + b": ")]
                (mail_from,) = values(b"X-Mail-Args")
                rcpt_tos = [value.strip("<>") for value in values(b"X-Rcpt-Args")]
                cls.mails.append(Mail("smtp-sink", code_page, message, mail_from.strip("<>"), rcpt_tos, dump, b"\n"))

    @staticmethod
    def new_files(directory, before, deadline_seconds=5.0):
        end = time.time() + deadline_seconds
        while True:
            new = sorted(set(os.listdir(directory)) - before)
            if new or time.time() > end:
                return new
            time.sleep(0.05)

    @classmethod
    def send(cls, port, code_page, server_name):
        texts = TEXTS[code_page]
        dump = os.path.join(cls.directory, "dump-%s-%d.eml" % (server_name, code_page))
        args = ["--sysadmin", "quillpost_sendmail", "@server=127.0.0.1", "@port:int=%d" % port,
                "@timeout:int=5000", "@codepage:int=%d" % code_page,
                "@from=" + SENDER, "@from_name=" + texts.sender_name,
                "@replyto=%s <%s>" % (texts.reply_name, REPLY),
                "@to=%s <%s>; %s <%s>" % (texts.to_name, TO_FIRST, QUOTED_NAME, TO_SECOND),
                "@cc=%s <%s>" % (texts.cc_name, COPY),
                "@bcc=%s <%s>" % (texts.blind_name, BLIND),
                "@subject=" + texts.subject, "@message=" + texts.body,
                "@attachments=" + cls.attachments, "@dumpmsg=" + harness.host_path(dump)]
        code, out, err = harness.run_xprun(args)
        assert (code, out) == (0, ""), (server_name, code_page, code, out, err)
        with open(dump, "rb") as f:
            return f.read()

    @classmethod
    def tearDownClass(cls):
        cls.holder.cleanup()

    def test_every_mail_arrives_whole(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                self.assertTrue(mail.dump.startswith(b"DATA\r\n"))
                sent = undo_dot_stuffing(mail.dump[len(b"DATA\r\n"):])
                # The end of data begins with a line end of its own, so the stored copy gains an
                # empty line; smtp-sink keeps lines with LF alone and adds an empty line of its own.
                if mail.server == "aiosmtpd":
                    expected = sent + b"\r\n"
                else:
                    expected = sent.replace(b"\r\n", b"\n") + b"\n\n"
                self.assertEqual(masked(mail.message), masked(expected))

    def test_envelope_holds_every_recipient_with_the_blind_copy_last(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                self.assertEqual(mail.mail_from, SENDER)
                self.assertEqual(mail.rcpt_tos, [TO_FIRST, TO_SECOND, COPY, BLIND])

    def test_python_reads_every_header_back(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                texts = TEXTS[mail.code_page]
                message = mail.parsed()
                self.assertEqual(message.defects, [])
                self.assertEqual(str(message["Subject"]), texts.subject)
                expected = {
                    "From": [(texts.sender_name, SENDER)],
                    "Reply-To": [(texts.reply_name, REPLY)],
                    "To": [(texts.to_name, TO_FIRST), (QUOTED_NAME, TO_SECOND)],
                    "CC": [(texts.cc_name, COPY)],
                }
                for name, addresses in expected.items():
                    header = message[name]
                    self.assertEqual(header.defects, (), name)
                    self.assertEqual([(a.display_name, a.addr_spec) for a in header.addresses], addresses, name)

    def test_compat32_and_decode_header_read_every_header_back(self):
        def decoded(value):
            return str(email.header.make_header(email.header.decode_header(value)))

        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                texts = TEXTS[mail.code_page]
                message = mail.parsed(email.policy.compat32)
                self.assertEqual(decoded(message["Subject"]), texts.subject)
                self.assertEqual(decoded(message["From"]), "%s <%s>" % (texts.sender_name, SENDER))
                for name, addresses in (("Reply-To", [(texts.reply_name, REPLY)]),
                                        ("To", [(texts.to_name, TO_FIRST), (QUOTED_NAME, TO_SECOND)]),
                                        ("CC", [(texts.cc_name, COPY)])):
                    pairs = email.utils.getaddresses([message[name]])
                    self.assertEqual([(decoded(display), address) for display, address in pairs], addresses, name)

    def test_no_blind_copy_anywhere_in_the_message(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                texts = TEXTS[mail.code_page]
                self.assertNotIn(BLIND.encode("ascii"), mail.message)
                self.assertNotIn(b"hidden", mail.message)
                for part in mail.parsed().walk():
                    self.assertNotIn("bcc", [key.lower() for key in part.keys()])
                    for key, value in part.items():
                        self.assertNotIn(texts.blind_name, str(value), key)

    def test_text_body_decodes_to_the_text_with_its_leading_dots(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                texts = TEXTS[mail.code_page]
                text_part = next(mail.parsed().iter_parts())
                self.assertEqual(text_part.get_content_type(), "text/plain")
                self.assertEqual(text_part["Content-Transfer-Encoding"], "8bit")
                # The part's content ends with a line end of its own before the next delimiter.
                expected = (texts.body + "\r\n").replace("\r\n", mail.line_end.decode("ascii"))
                self.assertEqual(text_part.get_content(), expected)

    def sent_files(self):
        return [(name, sha256(content)) for name, content in self.files]

    def test_python_returns_every_attachment_with_its_name(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                parts = list(mail.parsed().iter_parts())[1:]
                self.assertEqual([(part.get_filename(), sha256(part.get_payload(decode=True))) for part in parts],
                                 self.sent_files())
                for part in parts:
                    self.assertEqual(part["Content-Transfer-Encoding"], "base64")
                    self.assertEqual(part.get_content_disposition(), "attachment")
                    self.assertEqual(part.defects, [])

    def test_attachment_content_type_parameters_parse(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                for part in list(mail.parsed().iter_parts())[1:]:
                    self.assertEqual(part["Content-Type"].defects, ())
                    self.assertEqual(part.get_param("name"), part.get_filename())

    def content_types(self, mail):
        return {part.get_filename(): part.get_content_type() for part in list(mail.parsed().iter_parts())[1:]}

    def test_munpack_extracts_the_same_files(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                out = os.path.join(self.directory, "munpack-%s-%d" % (mail.server, mail.code_page))
                os.mkdir(out)
                source = os.path.join(self.directory, "stored-%s-%d.eml" % (mail.server, mail.code_page))
                with open(source, "wb") as f:
                    f.write(mail.message)
                done = subprocess.run(["munpack", "-f", source], cwd=out, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                types = self.content_types(mail)
                listed = [line.rsplit(" (", 1) for line in done.stdout.decode("ascii").splitlines()]
                self.assertEqual([(name, kind.rstrip(")")) for name, kind in listed],
                                 [(name, types[name]) for name, _ in self.files])
                for name, content in self.files:
                    with open(os.path.join(out, name), "rb") as f:
                        extracted = f.read()
                    if types[name].startswith("text/"):
                        # munpack writes text parts with the local line ends.
                        content = content.replace(b"\r\n", b"\n")
                    self.assertEqual(sha256(extracted), sha256(content), name)

    def test_reformime_reads_the_structure(self):
        for mail in self.mails:
            with self.subTest(mail=str(mail)):
                done = subprocess.run(["reformime", "-i"], input=mail.message, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                sections = {}
                for block in done.stdout.decode("utf-8", "replace").strip().split("\n\n"):
                    fields = dict(line.split(": ", 1) for line in block.splitlines())
                    sections[fields.pop("section")] = fields
                charset = next(mail.parsed().iter_parts()).get_content_charset()
                self.assertEqual(list(sections), ["1"] + ["1.%d" % n for n in range(1, len(self.files) + 2)])
                self.assertEqual(sections["1"]["content-type"], "multipart/mixed")
                self.assertEqual((sections["1.1"]["content-type"], sections["1.1"]["content-transfer-encoding"],
                                  sections["1.1"]["charset"].lower()), ("text/plain", "8bit", charset))
                types = self.content_types(mail)
                for n, (name, content) in enumerate(self.files, 2):
                    section = sections["1.%d" % n]
                    self.assertEqual((section["content-type"], section["content-transfer-encoding"],
                                      section["content-disposition"], section["content-disposition-filename"]),
                                     (types[name], "base64", "attachment", name))
                    extracted = subprocess.run(["reformime", "-e", "-s", "1.%d" % n], input=mail.message,
                                               capture_output=True, timeout=60)
                    self.assertEqual(sha256(extracted.stdout), sha256(content), name)


class EightBitFileName(unittest.TestCase):
    """A file name outside ASCII goes out from its UTF-16 text as UTF-8: an encoded word in name= and
    RFC 2231 percent-encoding in filename*=, never as raw bytes of the ANSI code page; the file is
    still found, read and sent whole."""

    def test_name_bytes_and_content(self):
        name = "café ñ.bin"
        content = bytes(range(256)) * 3
        with harness.temp_dir() as directory:
            path = os.path.join(directory, name)
            with open(path, "wb") as out:
                out.write(content)
            maildir = os.path.join(directory, "mail")
            with harness.start_aiosmtpd(maildir, lifetime_seconds=60) as server:
                code, out, err = harness.run_xprun(["quillpost_sendmail", "@server=127.0.0.1",
                                                    "@port:int=%d" % server.port, "@from=" + SENDER,
                                                    "@to=" + TO_FIRST, "@attachment=" + harness.host_path(path)])
                self.assertEqual((code, out), (0, ""), err)
            with open(os.path.join(maildir, "1.eml"), "rb") as f:
                stored = f.read()
        # "caf\u00e9 \u00f1.bin" in UTF-8 is 63 61 66 | C3 A9 20 | C3 B1 2E | 62 69 6E: base64 Y2Fm w6kg w7Eu Ymlu.
        self.assertIn(b'\tname="=?utf-8?B?Y2Fmw6kgw7EuYmlu?="\r\n', stored)
        self.assertIn(b"\tfilename*=utf-8''caf%C3%A9%20%C3%B1.bin\r\n", stored)
        for policy in (email.policy.default, email.policy.compat32):
            message = email.message_from_bytes(stored, policy=policy)
            self.assertEqual(message.get_filename(), name)
            self.assertEqual(message.get_payload(decode=True), content)


class SenderNameWithSpecials(unittest.TestCase):
    """A sender name with a character that would change the From line is quoted, and so reads back as given."""

    def test_names_read_back(self):
        names = ["Backup, nightly", "Ops; Team", "Server (prod)", 'He said "hi"', "Plain Name"]
        with harness.temp_dir() as directory:
            maildir = os.path.join(directory, "mail")
            with harness.start_aiosmtpd(maildir, lifetime_seconds=60) as server:
                for n, name in enumerate(names, 1):
                    with self.subTest(name=name):
                        code, out, err = harness.run_xprun(["quillpost_sendmail", "@server=127.0.0.1",
                                                            "@port:int=%d" % server.port, "@from=" + SENDER,
                                                            "@from_name=" + name, "@to=" + TO_FIRST, "@message=m"])
                        self.assertEqual((code, out), (0, ""), err)
                        with open(os.path.join(maildir, "%d.eml" % n), "rb") as f:
                            message = email.message_from_bytes(f.read(), policy=email.policy.default)
                        self.assertEqual([(a.display_name, a.addr_spec) for a in message["From"].addresses],
                                         [(name, SENDER)])


if __name__ == "__main__":
    harness.main()
