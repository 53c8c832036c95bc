#!/usr/bin/env bash
# Real mail servers on loopback for the integration tests.
#
#   scripts/test-servers.sh start DIR   start them with their state in DIR (created), write the
#                                       variables the tests read to DIR/env (to be sourced)
#   scripts/test-servers.sh stop DIR    stop what start started
#
# dovecot serves POP3 and IMAP4, plain and TLS; an aiosmtpd script serves SMTP with AUTH,
# STARTTLS and implicit TLS, and one listener without AUTH. Every port is a free high port
# on 127.0.0.1; the TLS certificate is self-signed, made here for 127.0.0.1 and localhost.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

cmd="${1:-}"
dir="${2:-}"
if [[ -z "$cmd" || -z "$dir" ]]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

stop_servers() {
    local pidfile pid
    for pidfile in "$dir"/*.pid; do
        [[ -e "$pidfile" ]] || continue
        pid="$(cat "$pidfile")"
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$pidfile"
    done
}

wait_for_port() {
    local port="$1" name="$2"
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "$name did not start listening on port $port; see $dir" >&2
    return 1
}

if [[ "$cmd" == "stop" ]]; then
    stop_servers
    exit 0
fi
if [[ "$cmd" != "start" ]]; then
    echo "unknown command: $cmd" >&2
    exit 2
fi

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
# The servers' unprivileged processes must reach their files (DIR's parents must be
# searchable by them too: a folder of mktemp -d is, once made 755).
chmod 755 "$dir"

# Seven free ports, held open together so none is handed out twice.
read -r smtp smtps smtpnoauth pop3 pop3s imap imaps < <(/usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(7)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
chmod 644 "$dir/key.pem" "$dir/cert.pem"

mail_user=tolvaren
mail_password=Secret-pw1

# SMTP
mkdir -p "$dir/spool"
/usr/bin/python3 "$here/smtp_test_server.py" --port "$smtp" --tls-port "$smtps" --noauth-port "$smtpnoauth" \
    --cert "$dir/cert.pem" --key "$dir/key.pem" --spool "$dir/spool" >"$dir/smtp.log" 2>&1 &
echo $! >"$dir/smtp.pid"

# dovecot, from a configuration of its own; as root its helpers run as the package's users,
# otherwise as the calling user.
dv="$dir/dovecot"
mkdir -p "$dv/run" "$dv/state" "$dv/home"
uid="$(id -u)"
gid="$(id -g)"
users=""
if [[ "$uid" -eq 0 ]]; then
    # dovecot refuses root as the owner of a mailbox.
    uid="$(id -u nobody)"
    gid="$(id -g nobody)"
else
    me="$(id -un)"
    group="$(id -gn)"
    users="default_internal_user = $me
default_internal_group = $group
default_login_user = $me"
fi
# nodelay: a failed log-in is answered at once instead of after the usual penalty.
echo "$mail_user:{PLAIN}$mail_password::::::nodelay=yes" >"$dv/passwd"
chmod 644 "$dv/passwd"
cat >"$dv/dovecot.conf" <<CONF
base_dir = $dv/run
state_dir = $dv/state
log_path = $dv/dovecot.log
protocols = pop3 imap
listen = 127.0.0.1
$users
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
disable_plaintext_auth = no
auth_failure_delay = 0
auth_mechanisms = plain login
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dv/passwd
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$dv/home/%u
}
mail_location = maildir:~/Maildir
service imap-login {
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = $imaps
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    port = $pop3
  }
  inet_listener pop3s {
    port = $pop3s
    ssl = yes
  }
}
CONF
chown -R "$uid:$gid" "$dv/home"
/usr/sbin/dovecot -F -c "$dv/dovecot.conf" >"$dv/stdout.log" 2>&1 &
echo $! >"$dir/dovecot.pid"

for p in "$smtp" "$smtps" "$smtpnoauth"; do
    wait_for_port "$p" smtp || { stop_servers; exit 1; }
done
for p in "$pop3" "$pop3s" "$imap" "$imaps"; do
    wait_for_port "$p" dovecot || { stop_servers; exit 1; }
done

cat >"$dir/env" <<ENV
export TOLVAREN_TEST_MAIL_USER=$mail_user
export TOLVAREN_TEST_MAIL_PASSWORD=$mail_password
export TOLVAREN_TEST_MAIL_CA=$dir/cert.pem
export TOLVAREN_TEST_SMTP_PORT=$smtp
export TOLVAREN_TEST_SMTPS_PORT=$smtps
export TOLVAREN_TEST_SMTP_NOAUTH_PORT=$smtpnoauth
export TOLVAREN_TEST_SMTP_SPOOL=$dir/spool
export TOLVAREN_TEST_POP3_PORT=$pop3
export TOLVAREN_TEST_POP3S_PORT=$pop3s
export TOLVAREN_TEST_IMAP_PORT=$imap
export TOLVAREN_TEST_IMAPS_PORT=$imaps
ENV
