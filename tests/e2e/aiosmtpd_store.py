"""A real SMTP server (Debian's aiosmtpd) that stores every message it accepts.

usage: aiosmtpd_store.py PORT MAILDIR [HOST]

HOST is the address listened on, 127.0.0.1 unless given (::1 for IPv6).

Each message goes to MAILDIR/N.eml (the DATA content as received, undone
dot-stuffing included) with MAILDIR/N.json holding the envelope.
"""
import asyncio
import itertools
import json
import os
import sys

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, maildir):
        self.maildir = maildir
        self.counter = itertools.count(1)

    async def handle_DATA(self, server, session, envelope):
        n = next(self.counter)
        with open(os.path.join(self.maildir, "%d.eml" % n), "wb") as out:
            out.write(envelope.original_content or envelope.content)
        with open(os.path.join(self.maildir, "%d.json" % n), "w") as out:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "helo": session.host_name}, out)
        return "250 OK stored as %d" % n


def main():
    port = int(sys.argv[1])
    maildir = sys.argv[2]
    os.makedirs(maildir, exist_ok=True)
    host = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    controller = Controller(Store(maildir), hostname=host, port=port,
                            decode_data=False, enable_SMTPUTF8=False)
    controller.start()
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
