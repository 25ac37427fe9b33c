#!/usr/bin/env bash
# Starts a private Dovecot (POP3 and IMAP) and Postfix (SMTP with AUTH through Dovecot's SASL)
# on 127.0.0.1 for the tests that talk to real mail servers, with TLS: a test CA and server
# certificates made at start with the openssl tool; Dovecot offers STLS on its POP3 port and
# implicit TLS on a POP3S port, STARTTLS on its IMAP port and implicit TLS on an IMAPS port;
# Postfix offers STARTTLS (required) on a submission port and implicit TLS (wrapper mode) on an
# SMTPS port. Beside them, scripted TLS servers (tls_scripted_servers.py) misbehave on purpose,
# one port each. Both servers offer PLAIN, LOGIN, CRAM-MD5, SCRAM-SHA-256, XOAUTH2 and
# OAUTHBEARER; the OAuth tokens are checked by a small OAuth 2.0 introspection endpoint
# (Python's http.server) started on 127.0.0.1 as well.
#
# Everything lives in one state directory ($XAMO_SERVER_DIR, default /tmp/xamo-servers):
# configuration, queue, logs, PID files, the Maildirs and the env file the tests read.
# The system's own /etc/postfix and /etc/dovecot configurations are never used or changed.
# Postfix delivers to the same Maildir that Dovecot serves, so a message sent through
# SMTP can be fetched back through POP3.
#
# Needs root (as in CI): the packages are installed with apt-get when missing, and both
# servers drop privileges to their own users. Running it again while the servers run is
# harmless: it checks them and rewrites nothing but the env file.
#
# Environment (all optional):
#   XAMO_SERVER_DIR      state directory (default /tmp/xamo-servers)
#   XAMO_POP3_PORT       POP3 port (default 11110)
#   XAMO_SMTP_PORT       SMTP port (default 11025)
#   XAMO_SMALL_SMTP_PORT SMTP with a message size limit of XAMO_SMALL_SMTP_LIMIT octets
#                        (default: the SMTP port + 1; the limit defaults to 20000)
#   XAMO_DSN_SMTP_PORT   SMTP that accepts unknown recipients of the test domain, so that they
#                        bounce after the transaction with a delivery status report (default:
#                        the SMTP port + 2)
#   XAMO_POP3S_PORT      POP3 with implicit TLS (default 11995)
#   XAMO_SUBMISSION_PORT SMTP submission with STARTTLS required (default 11587)
#   XAMO_SMTPS_PORT      SMTP with implicit TLS (default 11465)
#   XAMO_TLS_SCRIPTED_PORT first of the scripted TLS servers' ports (default 11700, 11 ports)
#   XAMO_OAUTH_PORT      port of the token introspection endpoint (default 11280)
#   XAMO_IMAP_PORT       IMAP with STARTTLS offered (default 11243)
#   XAMO_IMAPS_PORT      IMAP with implicit TLS (default 11993)
#   XAMO_TEST_PASSWORD   password of the test users (default: random, kept in the state dir)
#
# Afterwards "$XAMO_SERVER_DIR/env" holds the export lines for the tests; source it, or run
# the tests through tests/servers/with_servers.sh.
set -euo pipefail

STATE_DIR=${XAMO_SERVER_DIR:-/tmp/xamo-servers}
HOST=127.0.0.1
POP3_PORT=${XAMO_POP3_PORT:-11110}
SMTP_PORT=${XAMO_SMTP_PORT:-11025}
# Beside the SMTP port, so that instances with ports of their own never share these.
SMALL_SMTP_PORT=${XAMO_SMALL_SMTP_PORT:-$((SMTP_PORT + 1))}
SMALL_SMTP_LIMIT=${XAMO_SMALL_SMTP_LIMIT:-20000}
DSN_SMTP_PORT=${XAMO_DSN_SMTP_PORT:-$((SMTP_PORT + 2))}
POP3S_PORT=${XAMO_POP3S_PORT:-11995}
SUBMISSION_PORT=${XAMO_SUBMISSION_PORT:-11587}
SMTPS_PORT=${XAMO_SMTPS_PORT:-11465}
SCRIPTED_PORT=${XAMO_TLS_SCRIPTED_PORT:-11700}
# Debian's own interpreter (with its ssl module), whatever comes first on PATH.
PYTHON=/usr/bin/python3
OAUTH_PORT=${XAMO_OAUTH_PORT:-11280}
IMAP_PORT=${XAMO_IMAP_PORT:-11243}
IMAPS_PORT=${XAMO_IMAPS_PORT:-11993}
DOMAIN=xamo.test
# Two mailboxes: one for the functional tests, one for the transfer comparison, so neither
# sees the other's messages.
USERS=(xamo xamobench)
# Mail files belong to an unprivileged account that exists on every Debian system.
MAIL_UID=65534
MAIL_GID=65534

log() { echo "start_servers: $*" >&2; }
die() {
    log "error: $*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "must run as root (installs packages, servers drop privileges)"

# ---- packages -----------------------------------------------------------------------------
install_missing() {
    local missing=()
    command -v dovecot >/dev/null 2>&1 || missing+=(dovecot-core)
    [ -x /usr/lib/dovecot/pop3 ] || missing+=(dovecot-pop3d)
    [ -x /usr/lib/dovecot/imap ] || missing+=(dovecot-imapd)
    [ -x /usr/lib/postfix/sbin/master ] || missing+=(postfix)
    [ -x /usr/bin/time ] || missing+=(time)
    command -v curl >/dev/null 2>&1 || missing+=(curl)
    command -v openssl >/dev/null 2>&1 || missing+=(openssl)
    [ -x "$PYTHON" ] || missing+=(python3)
    [ ${#missing[@]} -eq 0 ] && return 0

    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Postfix without a system configuration: this script brings its own.
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
    # Keep the package scripts from starting the system's own daemons.
    local made_policy=0
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        made_policy=1
    fi
    local rc=0
    if ! apt-get install -y --no-install-recommends "${missing[@]}" >"$STATE_DIR/apt.log" 2>&1; then
        apt-get update >>"$STATE_DIR/apt.log" 2>&1 || true
        apt-get install -y --no-install-recommends "${missing[@]}" >>"$STATE_DIR/apt.log" 2>&1 || rc=$?
    fi
    [ $made_policy -eq 1 ] && rm -f /usr/sbin/policy-rc.d
    [ $rc -eq 0 ] || die "apt-get install failed, see $STATE_DIR/apt.log"
}

# ---- helpers --------------------------------------------------------------------------------
pid_alive() { # pid file -> true when it names a running process
    local pid
    [ -s "$1" ] || return 1
    pid=$(tr -dc '0-9' <"$1")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

port_open() { # port -> true when something accepts connections on 127.0.0.1:port
    (exec 3<>"/dev/tcp/$HOST/$1") 2>/dev/null
}

stop_pid() { # pid file: ends the process it names (this state directory's own server)
    local pid _
    pid=$(tr -dc '0-9' <"$1")
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
}

wait_for_port() { # port, name, log file
    local _
    for _ in $(seq 1 100); do
        port_open "$1" && return 0
        sleep 0.1
    done
    [ -f "$3" ] && tail -n 20 "$3" >&2
    die "$2 does not accept connections on $HOST:$1"
}

# ---- state directory ----------------------------------------------------------------------
# The default lies in /tmp: refuse a directory that someone else made or a link planted there.
[ -L "$STATE_DIR" ] && die "state directory $STATE_DIR is a symbolic link"
mkdir -p "$STATE_DIR"
[ "$(stat -c %u "$STATE_DIR")" = 0 ] || die "state directory $STATE_DIR is not owned by root"
chmod 755 "$STATE_DIR"
STATE_DIR=$(cd "$STATE_DIR" && pwd -P)
install_missing

DOVECOT_DIR=$STATE_DIR/dovecot
POSTFIX_DIR=$STATE_DIR/postfix
MAIL_DIR=$STATE_DIR/mail
AUTH_SOCKET=$DOVECOT_DIR/run/auth-postfix
# A Unix socket path must fit in 108 bytes.
[ ${#AUTH_SOCKET} -lt 100 ] || die "state directory path too long for Unix sockets: $STATE_DIR"

mkdir -p "$DOVECOT_DIR/run" "$DOVECOT_DIR/state" "$POSTFIX_DIR/etc" "$POSTFIX_DIR/queue" \
    "$POSTFIX_DIR/data" "$MAIL_DIR"
chmod 755 "$DOVECOT_DIR" "$POSTFIX_DIR" "$POSTFIX_DIR/etc" "$MAIL_DIR"
chown root:root "$POSTFIX_DIR/queue"
chmod 755 "$POSTFIX_DIR/queue"
chown postfix:postfix "$POSTFIX_DIR/data"
chmod 700 "$POSTFIX_DIR/data"

# The password: the caller's, else the one kept from an earlier start, else a new random one.
PASSWORD_FILE=$STATE_DIR/password
if [ -n "${XAMO_TEST_PASSWORD:-}" ]; then
    PASSWORD=$XAMO_TEST_PASSWORD
elif [ -s "$PASSWORD_FILE" ]; then
    PASSWORD=$(cat "$PASSWORD_FILE")
else
    PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20)
fi
case $PASSWORD in
*[!A-Za-z0-9._-]*) die "XAMO_TEST_PASSWORD may hold only letters, digits, '.', '_' and '-'" ;;
esac
(umask 077 && printf '%s' "$PASSWORD" >"$PASSWORD_FILE")

# The access token the introspection endpoint accepts for the first test user: several kilobytes,
# as the tokens of the large providers are. Kept like the password.
TOKEN_FILE=$STATE_DIR/oauth-token
if [ ! -s "$TOKEN_FILE" ]; then
    (umask 077 && head -c 3000 /dev/urandom | base64 -w0 | tr '+/' '-_' | tr -d '=' >"$TOKEN_FILE")
fi

for user in "${USERS[@]}"; do
    mkdir -p "$MAIL_DIR/$user/Maildir/cur" "$MAIL_DIR/$user/Maildir/new" "$MAIL_DIR/$user/Maildir/tmp"
    chown -R "$MAIL_UID:$MAIL_GID" "$MAIL_DIR/$user"
done

# ---- test PKI -------------------------------------------------------------------------------
# A CA and leaf certificates, made once per state directory: "good" (localhost, 127.0.0.1, ::1)
# for Dovecot, Postfix and the scripted servers, and the bad ones of the scripted servers:
# "wrong" (another name), "self" (self-signed), "expired", "other" (from a CA nobody trusts).
TLS_DIR=$STATE_DIR/tls
make_leaf() { # name, subject CN, subjectAltName, signing CA (or "self"), days
    local name=$1 cn=$2 san=$3 ca=$4 days=$5
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" \
        >"$TLS_DIR/$name.ext"
    if [ "$ca" = self ]; then
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$TLS_DIR/$name.key" \
            -out "$TLS_DIR/$name.crt" -days "$days" -subj "/O=Xamo Test/CN=$cn" \
            -addext "subjectAltName=$san" 2>/dev/null
    else
        openssl req -newkey rsa:2048 -nodes -keyout "$TLS_DIR/$name.key" \
            -out "$TLS_DIR/$name.csr" -subj "/O=Xamo Test/CN=$cn" 2>/dev/null
        openssl x509 -req -in "$TLS_DIR/$name.csr" -CA "$TLS_DIR/$ca.crt" -CAkey "$TLS_DIR/$ca.key" \
            -CAcreateserial -out "$TLS_DIR/$name.crt" -days "$days" \
            -extfile "$TLS_DIR/$name.ext" 2>/dev/null
    fi
}
make_pki() {
    rm -rf "$TLS_DIR"
    mkdir -p "$TLS_DIR"
    chmod 755 "$TLS_DIR"
    local ca
    for ca in ca otherca; do
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$TLS_DIR/$ca.key" -out "$TLS_DIR/$ca.crt" \
            -days 3650 -subj "/O=Xamo Test/CN=Xamo Test $ca" \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    done
    make_leaf good localhost "DNS:localhost,IP:127.0.0.1,IP:::1" ca 3650
    make_leaf wrong wrong.example "DNS:wrong.example" ca 3650
    make_leaf self localhost "DNS:localhost,IP:127.0.0.1" self 3650
    # A negative validity: the certificate ran out the day before it was made.
    make_leaf expired localhost "DNS:localhost,IP:127.0.0.1" ca -1
    make_leaf other localhost "DNS:localhost,IP:127.0.0.1" otherca 3650
    rm -f "$TLS_DIR"/*.csr "$TLS_DIR"/*.srl "$TLS_DIR"/*.ext
    chmod 600 "$TLS_DIR"/*.key
    chmod 644 "$TLS_DIR"/*.crt
    # The scripted servers run unprivileged and need their keys.
    chown nobody "$TLS_DIR"/*.key
}
if [ ! -s "$TLS_DIR/good.crt" ] || ! openssl verify -CAfile "$TLS_DIR/ca.crt" "$TLS_DIR/good.crt" \
    >/dev/null 2>&1; then
    make_pki || die "cannot make the test certificates"
    log "test certificates made in $TLS_DIR"
fi

# ---- OAuth 2.0 token introspection (RFC 7662) ---------------------------------------------
# Dovecot POSTs "token=..." and accepts the login when the answer says the token is active and
# names the user. The endpoint reads the one token it knows from standard input at start and runs
# as an unprivileged user.
OAUTH_DIR=$STATE_DIR/oauth
OAUTH_PID=$OAUTH_DIR/introspect.pid
mkdir -p "$OAUTH_DIR"
cat >"$OAUTH_DIR/introspect.py" <<'EOF'
import hmac, http.server, json, sys, urllib.parse

TOKEN = sys.stdin.read().strip()
USER = sys.argv[3]

class Introspect(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("ascii", "replace"))
        token = (form.get("token") or [""])[0]
        if hmac.compare_digest(token, TOKEN):
            answer = {"active": True, "username": USER, "scope": "mail"}
        else:
            answer = {"active": False}
        body = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass

http.server.HTTPServer((sys.argv[1], int(sys.argv[2])), Introspect).serve_forever()
EOF
if pid_alive "$OAUTH_PID" && port_open "$OAUTH_PORT"; then
    log "introspection endpoint already running (pid $(cat "$OAUTH_PID"))"
else
    # Debian's Python: a user's own interpreter may be out of the unprivileged user's reach.
    setpriv --reuid=$MAIL_UID --regid=$MAIL_GID --clear-groups \
        "$PYTHON" "$OAUTH_DIR/introspect.py" "$HOST" "$OAUTH_PORT" "${USERS[0]}" \
        <"$TOKEN_FILE" >>"$OAUTH_DIR/introspect.log" 2>&1 &
    echo $! >"$OAUTH_PID"
    wait_for_port "$OAUTH_PORT" "introspection endpoint" "$OAUTH_DIR/introspect.log"
    log "introspection endpoint started (pid $(cat "$OAUTH_PID")) on $HOST:$OAUTH_PORT"
fi

# ---- Dovecot --------------------------------------------------------------------------------
DOVECOT_CONF=$DOVECOT_DIR/dovecot.conf
DOVECOT_PID=$DOVECOT_DIR/run/master.pid

# The SCRAM-SHA-256 verifier Dovecot stores ({SCRAM-SHA-256}iterations,salt,StoredKey,ServerKey,
# RFC 5802), made from the password on standard input.
scram_verifier() {
    "$PYTHON" -c '
import base64, hashlib, hmac, os, sys
password = sys.stdin.buffer.read()
salt = os.urandom(16)
salted = hashlib.pbkdf2_hmac("sha256", password, salt, 4096)
client_key = hmac.new(salted, b"Client Key", hashlib.sha256).digest()
server_key = hmac.new(salted, b"Server Key", hashlib.sha256).digest()
b64 = lambda data: base64.b64encode(data).decode()
print("{SCRAM-SHA-256}4096,%s,%s,%s" % (b64(salt), b64(hashlib.sha256(client_key).digest()), b64(server_key)))
'
}

# One passwd-file per form of the password: PLAIN and LOGIN check a crypt hash, SCRAM-SHA-256
# its verifier, and CRAM-MD5, which needs the password itself on the server side, the password.
# Written on every start, also while Dovecot runs (it rereads the files when they change), so
# the users' password is always the one in the env file.
write_dovecot_passwd() {
    local name hash user
    for name in passwd passwd-scram passwd-cram; do
        # Hashes are made from standard input, so the password never shows in a process list.
        case $name in
        passwd) hash='{SHA512-CRYPT}'$(printf '%s' "$PASSWORD" | openssl passwd -6 -stdin) ;;
        passwd-scram) hash=$(printf '%s' "$PASSWORD" | scram_verifier) ;;
        passwd-cram) hash="{PLAIN}$PASSWORD" ;;
        esac
        : >"$DOVECOT_DIR/$name.new"
        for user in "${USERS[@]}"; do
            echo "$user:$hash:$MAIL_UID:$MAIL_GID::$MAIL_DIR/$user::" >>"$DOVECOT_DIR/$name.new"
        done
        chown root:dovecot "$DOVECOT_DIR/$name.new"
        chmod 640 "$DOVECOT_DIR/$name.new"
        mv "$DOVECOT_DIR/$name.new" "$DOVECOT_DIR/$name"
    done
    # The oauth2 passdb asks the introspection endpoint about every token it is given.
    cat >"$DOVECOT_DIR/oauth2.conf.new" <<EOF
introspection_mode = post
introspection_url = http://$HOST:$OAUTH_PORT/introspect
username_attribute = username
active_attribute = active
active_value = true
EOF
    chown root:dovecot "$DOVECOT_DIR/oauth2.conf.new"
    chmod 640 "$DOVECOT_DIR/oauth2.conf.new"
    mv "$DOVECOT_DIR/oauth2.conf.new" "$DOVECOT_DIR/oauth2.conf"
}

write_dovecot_config() {
    cat >"$DOVECOT_CONF" <<EOF
# Private test instance; written by tests/servers/start_servers.sh.
instance_name = xamo-dovecot
base_dir = $DOVECOT_DIR/run
state_dir = $DOVECOT_DIR/state
protocols = pop3 imap
listen = $HOST
# STLS on the POP3 port, implicit TLS on the POP3S port. Plain passwords stay allowed on
# the POP3 port for the tests of plain sessions (loopback only).
ssl = yes
ssl_cert = <$TLS_DIR/good.crt
ssl_key = <$TLS_DIR/good.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5 scram-sha-256 xoauth2 oauthbearer
# Tests try wrong passwords on purpose: answer them at once, with no growing penalty.
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
log_path = $DOVECOT_DIR/dovecot.log
mail_location = maildir:~/Maildir
first_valid_uid = $MAIL_UID
last_valid_uid = $MAIL_UID
pop3_uidl_format = %08Xu%08Xv
# The folders the IMAP tests use, made on first login; one needs modified UTF-7 on the wire.
namespace inbox {
  inbox = yes
  separator = /
  mailbox Sent {
    special_use = \Sent
    auto = create
  }
  mailbox Trash {
    special_use = \Trash
    auto = create
  }
  mailbox Archive {
    auto = create
  }
  mailbox "Entwürfe" {
    special_use = \Drafts
    auto = create
  }
}
passdb {
  driver = passwd-file
  args = scheme=SHA512-CRYPT username_format=%u $DOVECOT_DIR/passwd
  mechanisms = plain login
}
passdb {
  driver = passwd-file
  args = username_format=%u $DOVECOT_DIR/passwd-scram
  mechanisms = scram-sha-256
}
passdb {
  driver = passwd-file
  args = username_format=%u $DOVECOT_DIR/passwd-cram
  mechanisms = cram-md5
}
passdb {
  driver = oauth2
  args = $DOVECOT_DIR/oauth2.conf
  mechanisms = xoauth2 oauthbearer
}
userdb {
  driver = passwd-file
  args = username_format=%u $DOVECOT_DIR/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = $HOST
    port = $POP3_PORT
  }
  inet_listener pop3s {
    address = $HOST
    port = $POP3S_PORT
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    address = $HOST
    port = $IMAP_PORT
  }
  inet_listener imaps {
    address = $HOST
    port = $IMAPS_PORT
    ssl = yes
  }
}
service pop3 {
  # Large test messages: no address-space cap on the POP3 process.
  vsz_limit = 0
}
service imap {
  vsz_limit = 0
}
service anvil {
  # No growing delay after failed logins (Postfix's SASL requests get it as well).
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service auth {
  # Postfix asks this socket to check SMTP AUTH logins.
  unix_listener auth-postfix {
    mode = 0660
    user = postfix
    group = postfix
  }
}
EOF
}

write_dovecot_passwd
if pid_alive "$DOVECOT_PID" && port_open "$POP3_PORT" && port_open "$POP3S_PORT" &&
    port_open "$IMAP_PORT" && port_open "$IMAPS_PORT"; then
    log "dovecot already running (pid $(cat "$DOVECOT_PID"))"
else
    if pid_alive "$DOVECOT_PID"; then
        # Started by an older version of this script, without every listener: start afresh.
        log "restarting dovecot (pid $(cat "$DOVECOT_PID")) for its missing listeners"
        stop_pid "$DOVECOT_PID"
    fi
    write_dovecot_config
    dovecot -c "$DOVECOT_CONF" >>"$DOVECOT_DIR/dovecot.log" 2>&1 ||
        { tail -n 20 "$DOVECOT_DIR/dovecot.log" >&2; die "dovecot did not start"; }
    wait_for_port "$POP3_PORT" dovecot "$DOVECOT_DIR/dovecot.log"
    wait_for_port "$POP3S_PORT" dovecot "$DOVECOT_DIR/dovecot.log"
    wait_for_port "$IMAP_PORT" dovecot "$DOVECOT_DIR/dovecot.log"
    wait_for_port "$IMAPS_PORT" dovecot "$DOVECOT_DIR/dovecot.log"
    log "dovecot started (pid $(cat "$DOVECOT_PID")) on $HOST:$POP3_PORT and $POP3S_PORT (TLS), IMAP on $IMAP_PORT and $IMAPS_PORT (TLS)"
fi
for _ in $(seq 1 50); do
    [ -S "$AUTH_SOCKET" ] && break
    sleep 0.1
done
[ -S "$AUTH_SOCKET" ] || die "dovecot auth socket $AUTH_SOCKET missing"

# ---- Postfix --------------------------------------------------------------------------------
POSTFIX_CONF=$POSTFIX_DIR/etc
POSTFIX_PID=$POSTFIX_DIR/queue/pid/master.pid

write_postfix_config() {
    local user
    : >"$POSTFIX_CONF/vmailbox"
    for user in "${USERS[@]}"; do
        echo "$user@$DOMAIN $user/Maildir/" >>"$POSTFIX_CONF/vmailbox"
    done
    cat >"$POSTFIX_CONF/main.cf" <<EOF
# Private test instance; written by tests/servers/start_servers.sh.
compatibility_level = 3.6
config_directory = $POSTFIX_CONF
queue_directory = $POSTFIX_DIR/queue
data_directory = $POSTFIX_DIR/data
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = $POSTFIX_DIR/maillog
maillog_file_prefixes = $POSTFIX_DIR
syslog_name = xamo-postfix

myhostname = mail.$DOMAIN
mydomain = $DOMAIN
myorigin = $DOMAIN
mydestination =
inet_interfaces = $HOST
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_peername_lookup = no
biff = no

# Only the virtual mailboxes receive mail; nothing leaves this machine.
virtual_mailbox_domains = $DOMAIN
virtual_mailbox_maps = texthash:$POSTFIX_CONF/vmailbox
virtual_mailbox_base = $MAIL_DIR
virtual_uid_maps = static:$MAIL_UID
virtual_gid_maps = static:$MAIL_GID
virtual_minimum_uid = $MAIL_UID
virtual_mailbox_limit = 0
local_transport = error:local delivery is disabled
alias_maps =
alias_database =
local_recipient_maps =
default_transport = error:outbound mail is disabled
relay_transport = error:outbound mail is disabled
message_size_limit = 209715200
notify_classes =
# Messages are stored as they were sent: no address rewriting in headers, no MIME conversion.
local_header_rewrite_clients =
disable_mime_output_conversion = yes

# AUTH LOGIN (and PLAIN) checked by Dovecot; sending requires a login.
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = $AUTH_SOCKET
smtpd_sasl_security_options = noanonymous
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
# No STARTTLS on the plain port; the submission and SMTPS ports in master.cf turn TLS on.
smtpd_tls_security_level = none
smtpd_tls_cert_file = $TLS_DIR/good.crt
smtpd_tls_key_file = $TLS_DIR/good.key
smtpd_tls_protocols = >=TLSv1.2
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_tls_loglevel = 1
EOF
    # No service runs chrooted: the state directory is not laid out as a chroot jail.
    cat >"$POSTFIX_CONF/master.cf" <<EOF
# Private test instance; written by tests/servers/start_servers.sh.
$HOST:$SMTP_PORT inet n - n - - smtpd
$HOST:$SMALL_SMTP_PORT inet n - n - - smtpd
  -o message_size_limit=$SMALL_SMTP_LIMIT
$HOST:$DSN_SMTP_PORT inet n - n - - smtpd
  -o smtpd_reject_unlisted_recipient=no
$HOST:$SUBMISSION_PORT inet n - n - - smtpd
  -o smtpd_tls_security_level=encrypt
  -o smtpd_tls_auth_only=yes
$HOST:$SMTPS_PORT inet n - n - - smtpd
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
EOF
}

# The postfix command reports errors before its own log runs only to syslog, or to a terminal:
# on failure it is run once more under script(1) so that the reason reaches the log.
postfix_command() {
    postfix -c "$POSTFIX_CONF" "$@" >>"$POSTFIX_DIR/start.log" 2>&1 && return 0
    script -qec "postfix -c '$POSTFIX_CONF' $*" /dev/null >>"$POSTFIX_DIR/start.log" 2>&1 || true
    tail -n 20 "$POSTFIX_DIR/start.log" >&2
    [ -f "$POSTFIX_DIR/maillog" ] && tail -n 20 "$POSTFIX_DIR/maillog" >&2
    return 1
}

if pid_alive "$POSTFIX_PID" && port_open "$SMTP_PORT" && port_open "$SUBMISSION_PORT" &&
    port_open "$SMTPS_PORT" && port_open "$SMALL_SMTP_PORT" && port_open "$DSN_SMTP_PORT"; then
    log "postfix already running (pid $(tr -dc '0-9' <"$POSTFIX_PID"))"
else
    if pid_alive "$POSTFIX_PID"; then
        log "restarting postfix for its missing listeners"
        postfix_command stop || true
    fi
    write_postfix_config
    postfix_command check || die "postfix check failed"
    postfix_command start || die "postfix did not start"
    wait_for_port "$SMTP_PORT" postfix "$POSTFIX_DIR/maillog"
    wait_for_port "$SUBMISSION_PORT" postfix "$POSTFIX_DIR/maillog"
    wait_for_port "$SMTPS_PORT" postfix "$POSTFIX_DIR/maillog"
    wait_for_port "$SMALL_SMTP_PORT" postfix "$POSTFIX_DIR/maillog"
    wait_for_port "$DSN_SMTP_PORT" postfix "$POSTFIX_DIR/maillog"
    log "postfix started (pid $(tr -dc '0-9' <"$POSTFIX_PID")) on $HOST:$SMTP_PORT," \
        "$SUBMISSION_PORT (STARTTLS), $SMTPS_PORT (TLS), $SMALL_SMTP_PORT (size limit" \
        "$SMALL_SMTP_LIMIT) and $DSN_SMTP_PORT (bounces unknown users)"
fi

# ---- scripted TLS servers -------------------------------------------------------------------
SCRIPTED_DIR=$STATE_DIR/tls-scripted
SCRIPTED_PID=$SCRIPTED_DIR/pid
mkdir -p "$SCRIPTED_DIR"
chown nobody "$SCRIPTED_DIR"
if pid_alive "$SCRIPTED_PID" && port_open "$SCRIPTED_PORT"; then
    log "scripted TLS servers already running (pid $(cat "$SCRIPTED_PID"))"
else
    # Unprivileged and detached from this shell; it writes its own PID file, by which
    # stop_servers.sh ends it.
    rm -f "$SCRIPTED_PID"
    setsid setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$PYTHON" \
        "$(cd "$(dirname "$0")" && pwd)/tls_scripted_servers.py" "$TLS_DIR" "$SCRIPTED_DIR" \
        "$SCRIPTED_PORT" >>"$SCRIPTED_DIR/server.log" 2>&1 </dev/null &
    wait_for_port "$SCRIPTED_PORT" "scripted TLS servers" "$SCRIPTED_DIR/server.log"
    log "scripted TLS servers started (pid $(cat "$SCRIPTED_PID")) on $HOST:$SCRIPTED_PORT and up"
fi

# ---- env file for the tests -----------------------------------------------------------------
(
    umask 077
    cat >"$STATE_DIR/env.new" <<EOF
export XAMO_SERVER_DIR='$STATE_DIR'
export XAMO_SERVER_HOST='$HOST'
export XAMO_POP3_PORT='$POP3_PORT'
export XAMO_SMTP_PORT='$SMTP_PORT'
export XAMO_SMALL_SMTP_PORT='$SMALL_SMTP_PORT'
export XAMO_SMALL_SMTP_LIMIT='$SMALL_SMTP_LIMIT'
export XAMO_DSN_SMTP_PORT='$DSN_SMTP_PORT'
export XAMO_POP3S_PORT='$POP3S_PORT'
export XAMO_SUBMISSION_PORT='$SUBMISSION_PORT'
export XAMO_SMTPS_PORT='$SMTPS_PORT'
export XAMO_TLS_CA_FILE='$TLS_DIR/ca.crt'
export XAMO_TLS_SCRIPTED_DIR='$SCRIPTED_DIR'
export XAMO_IMAP_PORT='$IMAP_PORT'
export XAMO_IMAPS_PORT='$IMAPS_PORT'
export XAMO_TEST_USER='${USERS[0]}'
export XAMO_TEST_PASSWORD='$PASSWORD'
export XAMO_OAUTH_PORT='$OAUTH_PORT'
export XAMO_TEST_OAUTH_TOKEN_FILE='$TOKEN_FILE'
export XAMO_TEST_ADDRESS='${USERS[0]}@$DOMAIN'
export XAMO_MAILDIR='$MAIL_DIR/${USERS[0]}/Maildir'
export XAMO_BENCH_USER='${USERS[1]}'
export XAMO_BENCH_ADDRESS='${USERS[1]}@$DOMAIN'
export XAMO_BENCH_MAILDIR='$MAIL_DIR/${USERS[1]}/Maildir'
EOF
    mv "$STATE_DIR/env.new" "$STATE_DIR/env"
)
log "env file: $STATE_DIR/env"
