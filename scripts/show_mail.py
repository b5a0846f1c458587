"""Shows a mail as it arrived at the SMTP server: the envelope, the headers
decoded to the sender's text, the text parts, and each attachment with its
size and SHA-256, compared with the files that were sent.

usage: show_mail.py MAILDIR [SENT_FILE ...]
"""
import email
import email.policy
import glob
import hashlib
import json
import os
import sys


def main():
    maildir, sent = sys.argv[1], sys.argv[2:]
    messages = sorted(glob.glob(os.path.join(maildir, "*.eml")))
    if not messages:
        print("No mail arrived.")
        return 1
    path = messages[-1]
    with open(path.replace(".eml", ".json")) as f:
        envelope = json.load(f)
    with open(path, "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)

    print("Arrived: %d bytes, HELO %s" % (len(raw), envelope["helo"]))
    if envelope.get("tls"):
        print("Session: %s, AUTH %s as %s, MAIL FROM parameters %s" % (
            envelope["tls"], envelope.get("auth"), envelope.get("login"), " ".join(envelope.get("mail_options") or []) or "none"))
    print("Envelope: MAIL FROM <%s>, RCPT TO %s" % (envelope["mail_from"],
                                                   ", ".join("<%s>" % r for r in envelope["rcpt_tos"])))
    for name in ("Date", "From", "To", "CC", "Reply-To", "Subject", "X-Priority"):
        if message[name] is not None:
            print("%-10s %s" % (name + ":", message[name]))
    status = 0
    sent_by_name = {os.path.basename(p): p for p in sent}
    for part in message.walk():
        if part.is_multipart():
            continue
        filename = part.get_filename()
        if filename is None:
            print("--- text part (%s, charset %s)" % (part.get_content_type(), part.get_content_charset()))
            print(part.get_content().rstrip("\r\n"))
            continue
        data = part.get_payload(decode=True)
        digest = hashlib.sha256(data).hexdigest()
        line = "--- attachment %s (%s): %d bytes, SHA-256 %s" % (filename, part.get_content_type(), len(data), digest)
        original = sent_by_name.get(filename)
        if original:
            with open(original, "rb") as f:
                same = hashlib.sha256(f.read()).hexdigest() == digest
            line += ", same as the file sent" if same else ", DIFFERENT from the file sent"
            status |= 0 if same else 1
        print(line)
    return status


if __name__ == "__main__":
    sys.exit(main())
