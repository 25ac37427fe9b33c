#!/usr/bin/env bash
# Starts a private Dovecot (POP3) and Postfix (SMTP with AUTH LOGIN through Dovecot's SASL)
# on 127.0.0.1 for the tests that talk to real mail servers.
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
#   XAMO_TEST_PASSWORD   password of the test users (default: random, kept in the state dir)
#
# Afterwards "$XAMO_SERVER_DIR/env" holds the export lines for the tests; source it, or run
# the tests through tests/servers/with_servers.sh.
set -euo pipefail

STATE_DIR=${XAMO_SERVER_DIR:-/tmp/xamo-servers}
HOST=127.0.0.1
POP3_PORT=${XAMO_POP3_PORT:-11110}
SMTP_PORT=${XAMO_SMTP_PORT:-11025}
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
    [ -x /usr/lib/postfix/sbin/master ] || missing+=(postfix)
    [ -x /usr/bin/time ] || missing+=(time)
    command -v curl >/dev/null 2>&1 || missing+=(curl)
    command -v openssl >/dev/null 2>&1 || missing+=(openssl)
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

for user in "${USERS[@]}"; do
    mkdir -p "$MAIL_DIR/$user/Maildir/cur" "$MAIL_DIR/$user/Maildir/new" "$MAIL_DIR/$user/Maildir/tmp"
    chown -R "$MAIL_UID:$MAIL_GID" "$MAIL_DIR/$user"
done

# ---- Dovecot --------------------------------------------------------------------------------
DOVECOT_CONF=$DOVECOT_DIR/dovecot.conf
DOVECOT_PID=$DOVECOT_DIR/run/master.pid

# Written on every start, also while Dovecot runs (it rereads the file when it changes), so
# the users' password is always the one in the env file.
write_dovecot_passwd() {
    local hash user
    # The hash is made from standard input, so the password never shows in a process list.
    hash='{SHA512-CRYPT}'$(printf '%s' "$PASSWORD" | openssl passwd -6 -stdin)
    : >"$DOVECOT_DIR/passwd.new"
    for user in "${USERS[@]}"; do
        echo "$user:$hash:$MAIL_UID:$MAIL_GID::$MAIL_DIR/$user::" >>"$DOVECOT_DIR/passwd.new"
    done
    chown root:dovecot "$DOVECOT_DIR/passwd.new"
    chmod 640 "$DOVECOT_DIR/passwd.new"
    mv "$DOVECOT_DIR/passwd.new" "$DOVECOT_DIR/passwd"
}

write_dovecot_config() {
    cat >"$DOVECOT_CONF" <<EOF
# Private test instance; written by tests/servers/start_servers.sh.
instance_name = xamo-dovecot
base_dir = $DOVECOT_DIR/run
state_dir = $DOVECOT_DIR/state
protocols = pop3
listen = $HOST
ssl = no
# Loopback-only test server without TLS: plain passwords are allowed.
disable_plaintext_auth = no
auth_mechanisms = plain login
# Tests try wrong passwords on purpose: answer them at once, with no growing penalty.
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
log_path = $DOVECOT_DIR/dovecot.log
mail_location = maildir:~/Maildir
first_valid_uid = $MAIL_UID
last_valid_uid = $MAIL_UID
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=SHA512-CRYPT username_format=%u $DOVECOT_DIR/passwd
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
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
service pop3 {
  # Large test messages: no address-space cap on the POP3 process.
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
if pid_alive "$DOVECOT_PID" && port_open "$POP3_PORT"; then
    log "dovecot already running (pid $(cat "$DOVECOT_PID"))"
else
    write_dovecot_config
    dovecot -c "$DOVECOT_CONF" >>"$DOVECOT_DIR/dovecot.log" 2>&1 ||
        { tail -n 20 "$DOVECOT_DIR/dovecot.log" >&2; die "dovecot did not start"; }
    wait_for_port "$POP3_PORT" dovecot "$DOVECOT_DIR/dovecot.log"
    log "dovecot started (pid $(cat "$DOVECOT_PID")) on $HOST:$POP3_PORT"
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
smtpd_tls_security_level = none
EOF
    # No service runs chrooted: the state directory is not laid out as a chroot jail.
    cat >"$POSTFIX_CONF/master.cf" <<EOF
# Private test instance; written by tests/servers/start_servers.sh.
$HOST:$SMTP_PORT inet n - n - - smtpd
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

if pid_alive "$POSTFIX_PID" && port_open "$SMTP_PORT"; then
    log "postfix already running (pid $(tr -dc '0-9' <"$POSTFIX_PID"))"
else
    write_postfix_config
    postfix_command check || die "postfix check failed"
    postfix_command start || die "postfix did not start"
    wait_for_port "$SMTP_PORT" postfix "$POSTFIX_DIR/maillog"
    log "postfix started (pid $(tr -dc '0-9' <"$POSTFIX_PID")) on $HOST:$SMTP_PORT"
fi

# ---- env file for the tests -----------------------------------------------------------------
(
    umask 077
    cat >"$STATE_DIR/env.new" <<EOF
export XAMO_SERVER_DIR='$STATE_DIR'
export XAMO_SERVER_HOST='$HOST'
export XAMO_POP3_PORT='$POP3_PORT'
export XAMO_SMTP_PORT='$SMTP_PORT'
export XAMO_TEST_USER='${USERS[0]}'
export XAMO_TEST_PASSWORD='$PASSWORD'
export XAMO_TEST_ADDRESS='${USERS[0]}@$DOMAIN'
export XAMO_MAILDIR='$MAIL_DIR/${USERS[0]}/Maildir'
export XAMO_BENCH_USER='${USERS[1]}'
export XAMO_BENCH_ADDRESS='${USERS[1]}@$DOMAIN'
export XAMO_BENCH_MAILDIR='$MAIL_DIR/${USERS[1]}/Maildir'
EOF
    mv "$STATE_DIR/env.new" "$STATE_DIR/env"
)
log "env file: $STATE_DIR/env"
