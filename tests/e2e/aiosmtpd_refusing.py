"""aiosmtpd_store.py's real server, refusing the recipients it is told to.

usage: aiosmtpd_refusing.py PORT MAILDIR ADDRESS[,ADDRESS...]

Each named recipient's RCPT TO is answered "550 5.1.1 <address>: Recipient
address rejected"; every other recipient is taken, and every message stored as
aiosmtpd_store.py stores it.
"""
import asyncio
import os
import sys

from aiosmtpd.controller import Controller

from aiosmtpd_store import Store


class RefusingStore(Store):
    def __init__(self, maildir, refused):
        Store.__init__(self, maildir)
        self.refused = set(refused)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 Ok"


def main():
    port = int(sys.argv[1])
    maildir = sys.argv[2]
    os.makedirs(maildir, exist_ok=True)
    controller = Controller(RefusingStore(maildir, sys.argv[3].split(",")), hostname="127.0.0.1", port=port,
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
