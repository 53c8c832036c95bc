#!/usr/bin/python3
"""SMTP servers for the mail tests, on loopback.

Three listeners share one spool:
  --port         plain SMTP with AUTH PLAIN/LOGIN, STARTTLS offered but not required
  --tls-port     implicit TLS with AUTH PLAIN/LOGIN
  --noauth-port  plain SMTP that offers no AUTH at all

Every message accepted is written to SPOOL/<first recipient>/<n>.eml (the raw bytes as
received) with <n>.json beside it: the listener, the TLS state ("none", "starttls",
"implicit"), the AUTH user (null without AUTH), the envelope sender and recipients.
The process runs until it is terminated.
"""

import argparse
import json
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

USER = b"tolvaren"
PASSWORD = b"Secret-pw1"


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD:
        return AuthResult(success=True, auth_data=auth_data)
    # handled=False lets the server answer 535 itself.
    return AuthResult(success=False, handled=False)


class Recorder:
    lock = threading.Lock()
    counter = 0

    def __init__(self, spool, listener):
        self.spool = spool
        self.listener = listener

    async def handle_DATA(self, server, session, envelope):
        if self.listener == "tls":
            tls = "implicit"
        else:
            tls = "starttls" if session.ssl is not None else "none"
        user = None
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            user = session.auth_data.login.decode("utf-8", "replace")
        rcpt = envelope.rcpt_tos[0] if envelope.rcpt_tos else "nobody"
        folder = os.path.join(self.spool, os.path.basename(rcpt))
        with Recorder.lock:
            Recorder.counter += 1
            n = Recorder.counter
        os.makedirs(folder, exist_ok=True)
        base = os.path.join(folder, "%06d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        meta = {
            "listener": self.listener,
            "tls": tls,
            "auth_user": user,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
        }
        # The .json appears last and whole: tests wait for it.
        with open(base + ".tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--tls-port", type=int, required=True)
    p.add_argument("--noauth-port", type=int, required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--spool", required=True)
    a = p.parse_args()

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(a.cert, a.key)

    controllers = [
        Controller(Recorder(a.spool, "plain"), hostname="127.0.0.1", port=a.port,
                   tls_context=tls, require_starttls=False, auth_require_tls=False,
                   authenticator=authenticator),
        # The server does not know the connection is already encrypted: let AUTH through.
        Controller(Recorder(a.spool, "tls"), hostname="127.0.0.1", port=a.tls_port,
                   ssl_context=tls, auth_require_tls=False, authenticator=authenticator),
        # No TLS and AUTH only over TLS: AUTH is never offered.
        Controller(Recorder(a.spool, "noauth"), hostname="127.0.0.1", port=a.noauth_port,
                   auth_require_tls=True),
    ]
    for c in controllers:
        c.start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("ready", flush=True)
    stop.wait()
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main()
