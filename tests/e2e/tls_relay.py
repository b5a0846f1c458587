"""A real SMTP relay that takes mail only over TLS and only after AUTH: Debian's
aiosmtpd with STARTTLS required (or TLS from the first byte), PLAIN and LOGIN
checked against one login, and XOAUTH2 against one token. Stores every message
it accepts, with what the session was like, and stops by itself.

usage: tls_relay.py {starttls|implicit} PORT MAILDIR CERTFILE KEYFILE USER PASSWORD TOKEN [MECHANISMS]

MECHANISMS, when given, is the comma-separated list of AUTH mechanisms offered
(of LOGIN, PLAIN, XOAUTH2); all three otherwise.

CERTFILE holds the server's certificate followed by its intermediate. Each
message goes to MAILDIR/N.eml and MAILDIR/N.json (envelope, MAIL FROM
parameters, the AUTH mechanism and login, the TLS protocol).
"""
import asyncio
import base64
import itertools
import json
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class LongLineSmtp(SMTP):
    # A long XOAUTH2 token goes on a line of its own after the empty 334.
    line_length_limit = 64 * 1024


class Relay:
    def __init__(self, maildir, user, password, token):
        self.maildir = maildir
        self.user = user.encode()
        self.password = password.encode()
        self.token = token
        self.counter = itertools.count(1)

    async def handle_DATA(self, server, session, envelope):
        n = next(self.counter)
        with open(os.path.join(self.maildir, "%d.eml" % n), "wb") as out:
            out.write(envelope.original_content or envelope.content)
        ssl_object = server.transport.get_extra_info("ssl_object")
        with open(os.path.join(self.maildir, "%d.json" % n), "w") as out:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "mail_options": envelope.mail_options, "helo": session.host_name,
                       "auth": getattr(session, "quillpost_mechanism", None),
                       "login": session.auth_data.login.decode("utf-8", "replace") if session.auth_data else None,
                       "tls": ssl_object.version() if ssl_object else None}, out)
        return "250 OK stored as %d" % n

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        session.quillpost_mechanism = mechanism
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == self.user and auth_data.password == self.password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def auth_XOAUTH2(self, server, args):
        if len(args) == 1:
            blob = await server.challenge_auth("", encode_to_b64=False)
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        else:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except ValueError:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in blob.decode("utf-8", "replace").split("\x01") if "=" in part)
        server.session.quillpost_mechanism = "XOAUTH2"
        if fields.get("user") == self.user.decode() and fields.get("auth") == "Bearer " + self.token:
            return AuthResult(success=True, auth_data=LoginPassword(self.user, b""))
        # The hosted services' answer to a bad token: a 334 with a JSON error, which
        # the client answers with an empty line before the 535.
        error = base64.b64encode(json.dumps({"status": "401", "schemes": "bearer"}).encode()).decode()
        await server.push("334 " + error)
        await server._reader.readline()
        return AuthResult(success=False, handled=False)


class RelayController(Controller):
    def factory(self):
        return LongLineSmtp(self.handler, **self.SMTP_kwargs)


def main():
    mode, port, maildir, certfile, keyfile, user, password, token = sys.argv[1:9]
    offered = sys.argv[9].split(",") if len(sys.argv) > 9 else ["LOGIN", "PLAIN", "XOAUTH2"]
    os.makedirs(maildir, exist_ok=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certfile, keyfile)
    relay = Relay(maildir, user, password, token)
    common = dict(hostname="127.0.0.1", port=int(port), decode_data=False, enable_SMTPUTF8=False,
                  auth_required=True, authenticator=relay.authenticate,
                  auth_exclude_mechanism=[m for m in ("LOGIN", "PLAIN", "XOAUTH2") if m not in offered])
    if mode == "implicit":
        # Already under TLS: aiosmtpd does not see the socket's TLS as its own.
        controller = RelayController(relay, ssl_context=context, auth_require_tls=False, **common)
    else:
        controller = RelayController(relay, tls_context=context, require_starttls=True, **common)
    controller.start()
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
