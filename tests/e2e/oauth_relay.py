"""A real SMTP relay that takes mail only over STARTTLS and only after AUTH
with a token that the tests' token endpoint issued: Debian's aiosmtpd with
XOAUTH2 and, when asked, OAUTHBEARER (RFC 7628). The tokens are the lines of
the endpoint's tokens file, read at every AUTH. With "revoke", a token is
taken once and refused after that, as a relay that revoked it would.

usage: oauth_relay.py PORT MAILDIR CERTFILE KEYFILE USER TOKENS MECHANISMS REVOKE LOG

MECHANISMS is a comma-separated list of XOAUTH2, OAUTHBEARER, PLAIN. LOG gets
one JSON line per AUTH: the mechanism, whether it was taken, and why not;
never the token.
"""
import asyncio
import base64
import json
import os
import ssl
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from aiosmtpd.smtp import AuthResult, LoginPassword  # noqa: E402
from tls_relay import Relay, RelayController  # noqa: E402


class OAuthRelay(Relay):
    def __init__(self, maildir, user, tokens, revoke, log):
        super().__init__(maildir, user, "no password works", "")
        self.tokens_file = tokens
        self.revoke = revoke
        self.used = set()
        self.log_path = log
        self.lock = threading.Lock()

    def log(self, entry):
        with self.lock, open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def take(self, mechanism, user, token):
        with open(self.tokens_file) as f:
            issued = set(f.read().split())
        reason = None
        if user != self.user.decode():
            reason = "wrong user"
        elif token not in issued:
            reason = "not issued"
        elif self.revoke and token in self.used:
            reason = "revoked"
        self.used.add(token)
        self.log({"mechanism": mechanism, "taken": reason is None, "reason": reason})
        return reason is None

    async def initial_or_challenge(self, server, args):
        if len(args) == 1:
            blob = await server.challenge_auth("", encode_to_b64=False)
            return blob if isinstance(blob, bytes) else None
        try:
            return base64.b64decode(args[1], validate=True)
        except ValueError:
            await server.push("501 5.5.2 Can't decode base64")
            return None

    async def refuse_with_json(self, server):
        error = base64.b64encode(json.dumps({"status": "invalid_token", "schemes": "bearer"}).encode()).decode()
        await server.push("334 " + error)
        await server._reader.readline()
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        blob = await self.initial_or_challenge(server, args)
        if blob is None:
            return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in blob.decode("utf-8", "replace").split("\x01") if "=" in part)
        server.session.quillpost_mechanism = "XOAUTH2"
        auth = fields.get("auth", "")
        if auth.startswith("Bearer ") and self.take("XOAUTH2", fields.get("user"), auth[7:]):
            return AuthResult(success=True, auth_data=LoginPassword(self.user, b""))
        return await self.refuse_with_json(server)

    async def auth_OAUTHBEARER(self, server, args):
        blob = await self.initial_or_challenge(server, args)
        if blob is None:
            return AuthResult(success=False, handled=True)
        text = blob.decode("utf-8", "replace")
        # gs2-header "n,a=user," then key=value pairs separated by ^A, ending in ^A^A.
        header, _, rest = text.partition("\x01")
        gs2 = header.split(",")
        user = gs2[1][2:] if len(gs2) >= 2 and gs2[1].startswith("a=") else None
        fields = dict(part.split("=", 1) for part in rest.split("\x01") if "=" in part)
        server.session.quillpost_mechanism = "OAUTHBEARER"
        auth = fields.get("auth", "")
        well_formed = gs2[0] == "n" and text.endswith("\x01\x01")
        if well_formed and auth.startswith("Bearer ") and self.take("OAUTHBEARER", user, auth[7:]):
            return AuthResult(success=True, auth_data=LoginPassword(self.user, b""))
        if not well_formed:
            self.log({"mechanism": "OAUTHBEARER", "taken": False, "reason": "malformed"})
        return await self.refuse_with_json(server)


def main():
    port, maildir, certfile, keyfile, user, tokens, mechanisms, revoke, log = sys.argv[1:10]
    offered = mechanisms.split(",")
    os.makedirs(maildir, exist_ok=True)
    open(log, "a").close()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certfile, keyfile)
    relay = OAuthRelay(maildir, user, tokens, revoke == "1", log)
    controller = RelayController(
        relay, hostname="127.0.0.1", port=int(port), decode_data=False, enable_SMTPUTF8=False, auth_required=True,
        authenticator=relay.authenticate, tls_context=context, require_starttls=True,
        auth_exclude_mechanism=[m for m in ("LOGIN", "PLAIN", "XOAUTH2", "OAUTHBEARER") if m not in offered])
    controller.start()
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
