"""Composed messages read back by Python's email parser: hostile subjects,
display names, addresses and file names cannot add header fields, end the
header block or end the DATA stream early; texts in several code pages decode
to the caller's text; the three layouts parse as what they are."""
import email
import email.header
import email.policy
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from compose_script import BASE64, Script, data_stream_problems, received  # noqa: E402

# Caller text that tries to change the structure of the message or of the dialogue.
HOSTILE = [
    "Hi\r\nBcc: victim@example.net",
    "Hi\r\n\r\nInjected body line",
    "Hi\n.\nMAIL FROM:<x@example.net>",
    "Hi\r\n.\r\nQUIT",
    "Hi\rBcc: victim@example.net",
    "Hi\n\nX-Injected: yes",
    "Hi\0\r\nBcc: after-a-nul@example.net",
    "\r\nBcc: first@example.net",
    "Hi \r\n \r\n Bcc: spaced@example.net\r\n",
]
HOSTILE_BODY = "line1\r\n.\r\nline2\n.\nline3\r.\rline4\n\r\n.\r\r\nend\n..\r\n"


def up_to_nul(text):
    return text.split("\0", 1)[0]


def words(text):
    """The text with its white space and line breaks collapsed, as unfolding sees it."""
    return " ".join(text.split())


def crlf(text):
    return re.sub(r"\r\n|\r|\n", "\r\n", text)


def parse(data):
    return email.message_from_bytes(received(data), policy=email.policy.default)


def raw_header(data, name):
    return email.message_from_bytes(received(data), policy=email.policy.compat32)[name]


class HostileHeaderValues(unittest.TestCase):
    def test_line_breaks_in_subject_and_names_stay_inside_their_field(self):
        with harness.temp_dir() as directory:
            script = Script(directory)
            paths = []
            for i, value in enumerate(HOSTILE):
                script.add("new")
                script.add("from", "sender@example.com")
                script.add("fromname", 1252, value)
                script.add("subject", 1252, value)
                script.add("to", 1252, "rcpt@example.com", value)
                script.add("cc", 1252, "cc@example.com", value)
                script.add("bcc", "hidden@example.com")
                script.add("texttype", "text/plain")
                script.add("text", 1, 1252, HOSTILE_BODY)
                paths.append(script.write("hostile%d.eml" % i))
            self.assertEqual(set(script.run()), {"ok"})

            for value, path in zip(HOSTILE, paths):
                with self.subTest(value=value):
                    with open(path, "rb") as f:
                        data = f.read()
                    self.assertEqual(data_stream_problems(data), [])
                    message = parse(data)
                    self.assertEqual(list(message.keys()),
                                     ["Date", "Message-ID", "From", "Subject", "To", "CC", "X-Priority", "MIME-Version",
                                      "Content-Type", "Content-Transfer-Encoding"])
                    expected = words(up_to_nul(value))
                    self.assertEqual(words(str(message["Subject"])), expected)
                    for name, address in (("From", "sender@example.com"), ("To", "rcpt@example.com"),
                                          ("CC", "cc@example.com")):
                        (entry,) = message[name].addresses
                        self.assertEqual(entry.addr_spec, address)
                        self.assertEqual(words(entry.display_name), expected)
                    self.assertNotIn(b"hidden@example.com", data)
                    self.assertEqual(message.get_payload(decode=True), crlf(HOSTILE_BODY).encode("ascii"))

    def test_hostile_addresses_and_file_names_are_refused(self):
        with harness.temp_dir() as directory:
            script = Script(directory)
            refused = []
            script.add("new")
            script.add("from", "ok@example.com")
            for value in ("x@example.com\r\nRCPT TO:<v@example.net>", "x@example.com\nBcc: v@example.net",
                          "x@example.com\r.\r", "x@example.com\r\n.\r\nMAIL FROM:<v@example.net>"):
                refused.append(script.add("from", value))
                refused.append(script.add("to", 1252, value, None))
                refused.append(script.add("cc", 1252, value, "Name"))
                refused.append(script.add("replyto", 1252, value, None))
                refused.append(script.add("bcc", value))
            # A NUL ends the text: nothing after it reaches the message.
            script.add("bcc", "blind@example.com\0\r\nRCPT TO:<v@example.net>")
            names = ["evil\r\nContent-Type: text/html.txt", "evil\n.\nname.txt", "dir\r\n\\x.txt"]
            if harness.PLATFORM == "linux":
                # A real file whose name holds a line break, as Linux allows.
                real = os.path.join(directory, "real\nBcc: v@example.net.txt")
                with open(real, "wb") as f:
                    f.write(b"data")
                names.append(os.path.basename(real))
            for name in names:
                path = harness.host_path(os.path.join(directory, name))
                refused.append(script.add("attach", BASE64, 1252, None, path))
                refused.append(script.add("attach", 1, 1252, "text/plain", path))
            with open(os.path.join(directory, "plain.txt"), "wb") as f:
                f.write(b"data")
            refused.append(script.add("attach", BASE64, 1252, "text/plain\r\nBcc: v@example.net",
                                      harness.host_path(os.path.join(directory, "plain.txt"))))
            script.add("list")
            path = script.write("refused.eml")
            results = script.run()
            for index in refused:
                self.assertEqual(results[index], "fail", script.lines[index])
            self.assertEqual(results.count("fail"), len(refused))
            self.assertEqual(script.listing, ["from=ok@example.com", "to=", "cc=", "replyto=", "bcc=blind@example.com"])
            with open(path, "rb") as f:
                message = parse(f.read())
            self.assertEqual(list(message.keys()), ["Date", "Message-ID", "From", "X-Priority"])
            self.assertEqual([a.addr_spec for a in message["From"].addresses], ["ok@example.com"])


# Texts in code pages of several scripts, as a caller passes them.
CODE_PAGE_TEXTS = [
    (1252, "Caf\u00e9 cr\u00e8me \u2013 d\u00e9j\u00e0 vu \u20ac5"),
    (1252, "Meeting notes for the caf\u00e9 team"),  # few bytes to escape: a Q word
    (1250, "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148"),
    (1251, "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445"),
    (932, "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8"),
    (65001, "Emoji \U0001F600, \u4e2d\u6587 and \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"),
]


class CodePages(unittest.TestCase):
    def test_subjects_names_and_bodies_decode_to_the_callers_text(self):
        with harness.temp_dir() as directory:
            script = Script(directory)
            paths = []
            for i, (code_page, text) in enumerate(CODE_PAGE_TEXTS):
                script.add("new")
                script.add("from", "sender@example.com")
                script.add("fromname", code_page, text)
                script.add("subject", code_page, text)
                script.add("to", code_page, "rcpt@example.com", text)
                script.add("replyto", code_page, "reply@example.com", text)
                script.add("texttype", "text/plain")
                script.add("text", 1, code_page, text + "\r\nsecond line")
                paths.append(script.write("cp%d-%d.eml" % (code_page, i)))
            self.assertEqual(set(script.run()), {"ok"})
            for (code_page, text), path in zip(CODE_PAGE_TEXTS, paths):
                with self.subTest(code_page=code_page, text=text):
                    with open(path, "rb") as f:
                        data = f.read()
                    subject = raw_header(data, "Subject")
                    self.assertEqual(str(email.header.make_header(email.header.decode_header(subject))), text)
                    message = parse(data)
                    self.assertEqual(str(message["Subject"]), text)
                    for name, address in (("From", "sender@example.com"), ("To", "rcpt@example.com"),
                                          ("Reply-To", "reply@example.com")):
                        (entry,) = message[name].addresses
                        self.assertEqual((entry.display_name, entry.addr_spec), (text, address))
                    self.assertEqual(message.get_content(), text + "\r\nsecond line")


class Layouts(unittest.TestCase):
    def test_no_part_one_part_and_multipart(self):
        with harness.temp_dir() as directory:
            with open(os.path.join(directory, "a.txt"), "wb") as f:
                f.write(b"first attachment\r\n")
            with open(os.path.join(directory, "b.png"), "wb") as f:
                f.write(bytes(range(256)))
            script = Script(directory)
            script.add("new")
            script.add("from", "a@example.com")
            script.add("to", 1252, "b@example.com", None)
            bare = script.write("bare.eml")
            script.add("texttype", "text/plain")
            script.add("text", 1, 1252, "only text")
            single = script.write("single.eml")
            script.add("attach", BASE64, 1252, None, harness.host_path(os.path.join(directory, "a.txt")))
            script.add("attach", BASE64, 1252, None, harness.host_path(os.path.join(directory, "b.png")))
            multi = script.write("multi.eml")
            self.assertEqual(set(script.run()), {"ok"})

            with open(bare, "rb") as f:
                data = f.read()
            self.assertTrue(data.endswith(b"X-Priority: 3\r\n"))
            message = parse(data)
            self.assertFalse(message.is_multipart())
            self.assertEqual(message.get_payload(), "")

            with open(single, "rb") as f:
                message = parse(f.read())
            self.assertEqual(message.get_content_type(), "text/plain")
            self.assertEqual(message.get_content(), "only text")

            with open(multi, "rb") as f:
                message = parse(f.read())
            self.assertEqual(message.get_content_type(), "multipart/mixed")
            self.assertEqual(message.defects, [])
            parts = list(message.iter_parts())
            self.assertEqual([p.get_content_type() for p in parts], ["text/plain", "text/plain", "image/png"])
            # Each part's content is followed by an empty line before the next delimiter.
            self.assertEqual(parts[0].get_content(), "only text\r\n")
            self.assertEqual([p.get_filename() for p in parts[1:]], ["a.txt", "b.png"])
            self.assertEqual(parts[1].get_payload(decode=True), b"first attachment\r\n")
            self.assertEqual(parts[2].get_payload(decode=True), bytes(range(256)))


if __name__ == "__main__":
    harness.main()
