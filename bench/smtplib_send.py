"""One mail with a text and a file attachment through Python's smtplib, as a
script writer would send it: the whole message built in memory first.

usage: /usr/bin/python3 bench/smtplib_send.py HOST PORT FILE
"""
import smtplib
import sys
from email.message import EmailMessage


def main():
    host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    message = EmailMessage()
    message["From"] = "bench@example.com"
    message["To"] = "sink@example.com"
    message["Subject"] = "Big attachment"
    message.set_content("The attachment follows.")
    with open(path, "rb") as f:
        message.add_attachment(f.read(), maintype="application", subtype="octet-stream", filename="big.bin")
    with smtplib.SMTP(host, port, timeout=600) as smtp:
        smtp.send_message(message)


if __name__ == "__main__":
    main()
