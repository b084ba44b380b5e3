#!/usr/bin/env bash
# The whole protection stack, installed on a demo root (a folder standing in
# for /: the install folder, the support and run folders, the units and the
# resolver file): a local HTTPS distribution server, the local account
# backend (HTTPS + WebSocket, with a demo account), the daemon (which runs
# the updater to install the demo blocklist), the DNS proxy on a loopback
# port, as root with network namespaces the content filter in a namespace of
# its own, and Ferrow on all of them: on the display when there is one,
# otherwise on a private Xvfb where it saves screenshots. ferrow-helper works
# on the demo root with the demo's service manager (scripts/demo-systemctl),
# whose units are the daemon, the proxy and the content filter run here.
# Ctrl-C stops all, the application first.
set -euo pipefail

# --print-app-command: prints how Ferrow would be started on the running
# demo, as one shell command line to paste (its environment, the program and
# its arguments, each quoted for the shell; no screenshots: it is for a
# display someone watches) and exits without starting anything. The account
# backend takes a free port when it starts, so this needs the demo running:
# without it the script says so and exits 1.
PRINT_APP_COMMAND=
if [[ ${1:-} == --print-app-command ]]; then
    PRINT_APP_COMMAND=1
    shift
fi
BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BUILD=$(cd "$BUILD" && pwd)

V4TOOL="$BUILD/tools/v4tool/v4tool"
DISTSERVER="$BUILD/tools/distserver/distserver"
DEVBACKEND="$BUILD/tools/devbackend/devbackend"
FERROWCTL="$BUILD/tools/ferrowctl/ferrowctl"
STATSDUMP="$BUILD/tools/stats-dump/stats-dump"
RINGDUMP="$BUILD/tools/ring-dump/ring-dump"
HELPER="$BUILD/src/helper/ferrow-helper-testing"
PORT=${FERROW_DEMO_PORT:-5354}

DEMO="$BUILD/demo"
# The demo's root; the product is installed below it as on a machine.
SYSROOT="$DEMO/root"
INSTALL="$SYSROOT/usr/lib/ferrow"
SUPPORT="$SYSROOT/var/lib/ferrow"
RUN="$SYSROOT/run/ferrow"
UNITDIR="$SYSROOT/etc/systemd/system"
# The home of the user running Ferrow: its preferences, its autostart and
# keep-alive entries, its downloaded updates.
APPHOME="$SYSROOT/home/$(id -un)"
SERVICES="$DEMO/service-manager"
SYSTEMCTL="$SERVICES/systemctl"
UNITSTATE="$SERVICES/units"
LOGS="$DEMO/logs"
DIST="$DEMO/dist"
BACKEND="$DEMO/backend"
SHOTS="$DEMO/screenshots"
DEMO_EMAIL=demo@example.com
DEMO_PASSWORD=ferrow-demo-1234

DAEMON="$INSTALL/FerrowDaemon"
UPDATER="$INSTALL/FerrowUpdater"
PROXY="$INSTALL/quenmark.Tolvane2.extension"
CONTENTFILTER="$INSTALL/quenmark.Tolvane2.contentfilter"
FERROW="$INSTALL/Ferrow"
DNS_UNIT=quenmark.Tolvane2.extension.service
FILTER_UNIT=quenmark.Tolvane2.contentfilter.service
DAEMON_UNIT=ferrow-daemon.service

# Ferrow as installed, on the demo root: every folder and file of the product
# it reads or writes is the demo root's (the install, support, run and state
# folders, the units' folder it watches, the configuration and cache folders
# of its user), the account backend the demo's ($1: its URL). Fills
# FERROW_ENV (added to the environment) and FERROW_ARGS. $2: where the
# screenshots go, or empty on a display someone watches.
app_command() {
    local backend_url=$1 shots=$2
    FERROW_ENV=(XDG_CONFIG_HOME="$APPHOME/.config" XDG_CACHE_HOME="$APPHOME/.cache")
    FERROW_ARGS=(--state-dir "$APPHOME/.config/Ferrow" --support-dir "$SUPPORT" --run-dir "$RUN"
        --install-dir "$INSTALL" --unit-dir "$UNITDIR" --backend-url "$backend_url"
        --backend-ca-file "$DEMO/backend-ca.pem" --signing-key-file "$DEMO/signing-key")
    if [[ -n $shots ]]; then
        FERROW_ARGS+=(--screenshot-dir "$shots")
    fi
}

# The running demo's account backend: its URL and its process, written once
# it answers and removed when the demo stops.
BACKEND_RECORD="$DEMO/backend-url"

if [[ -n $PRINT_APP_COMMAND ]]; then
    running_url=
    if [[ -f $BACKEND_RECORD ]]; then
        { read -r running_url && read -r running_pid; } <"$BACKEND_RECORD" || true
        [[ -n ${running_pid:-} ]] && kill -0 "$running_pid" 2>/dev/null || running_url=
    fi
    if [[ -z $running_url ]]; then
        echo "run-demo: no demo is running on $BUILD: its account backend takes a free port when it" \
            "starts, so start the demo first (make run) and ask again while it runs" >&2
        exit 1
    fi
    app_command "$running_url" ""
    line=
    for word in "${FERROW_ENV[@]}"; do line+="${word%%=*}=$(printf '%q' "${word#*=}") "; done
    line+=$(printf '%q' "$FERROW")
    for word in "${FERROW_ARGS[@]}"; do line+=" $(printf '%q' "$word")"; done
    printf '%s\n' "$line"
    exit 0
fi

# Paths as typed from the repository root.
short() { echo "${1#"$ROOT"/}"; }

# What runs, in the order it started: processes of this script ("process",
# its pid) and units of the demo's service manager ("unit", its name).
KINDS=()
IDS=()
NAMES=()
started() { KINDS+=("$1"); IDS+=("$2"); NAMES+=("$3"); }
forget() {
    local i=$1
    KINDS=("${KINDS[@]:0:i}" "${KINDS[@]:i+1}")
    IDS=("${IDS[@]:0:i}" "${IDS[@]:i+1}")
    NAMES=("${NAMES[@]:0:i}" "${NAMES[@]:i+1}")
}
# Each process starts under setsid, in a session of its own, so Ctrl-C
# reaches only this script, which then stops them in order.

unit_running() { "$SYSTEMCTL" is-active "$1" >/dev/null 2>&1; }
# The unit ended without the service manager stopping it (never while a
# start or stop, such as the README's `systemctl start`, is under way).
unit_failed() { "$SYSTEMCTL" is-failed "$1" >/dev/null 2>&1; }

stop_all() {
    local code=$?
    trap - INT TERM EXIT
    rm -f "$BACKEND_RECORD"
    local i unclean= status
    if ((${#IDS[@]})); then
        echo
        echo "== Stopping"
    fi
    # One after another, newest first: the application (then its X server),
    # the content filter and the proxy, then the daemon (which ends an
    # updater run of its own), then the account and distribution servers.
    for ((i = ${#IDS[@]} - 1; i >= 0; i--)); do
        if [[ ${KINDS[i]} == unit ]]; then
            "$SYSTEMCTL" stop "${IDS[i]}" || unclean=1
            status=$(cat "$UNITSTATE/${IDS[i]}.status" 2>/dev/null || echo '?')
            echo "   ${NAMES[i]} stopped (exit $status)"
            [[ $status == 0 ]] || unclean=1
            continue
        fi
        local pid=${IDS[i]} waited=0
        kill -TERM "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null && ((waited < 100)); do
            sleep 0.1
            waited=$((waited + 1))
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "   ${NAMES[i]} (pid $pid) did not stop within 10 s: killed"
            kill -KILL "$pid" 2>/dev/null || true
            unclean=1
        fi
        wait "$pid" 2>/dev/null && status=0 || status=$?
        echo "   ${NAMES[i]} stopped (exit $status)"
        ((status == 0)) || unclean=1
    done
    if pgrep -f "^$UPDATER" >/dev/null 2>&1; then
        echo "   an updater run is still going: killed"
        pkill -KILL -f "^$UPDATER" || true
    fi
    if ((${#IDS[@]})); then
        echo "Everything stopped. Logs and data stay in $DEMO"
    fi
    # Ctrl-C or SIGTERM is the normal way to stop: a clean stop exits 0.
    if [[ -n $STOP_REQUESTED && $code -eq 0 && -z $unclean ]]; then
        exit 0
    fi
    ((code != 0)) || [[ -z $unclean ]] || code=1
    exit "$code"
}
STOP_REQUESTED=
trap stop_all EXIT
trap 'STOP_REQUESTED=1; exit 0' INT TERM

fail() {
    echo "run: $*" >&2
    exit 1
}

for binary in "$V4TOOL" "$DISTSERVER" "$DEVBACKEND" "$FERROWCTL" "$STATSDUMP" "$BUILD/src/daemon/FerrowDaemon" \
    "$BUILD/src/updater/FerrowUpdater" "$BUILD/src/dnsproxy/quenmark.Tolvane2.extension" \
    "$BUILD/src/contentfilter/quenmark.Tolvane2.contentfilter" "$HELPER"; do
    [[ -x $binary ]] || fail "$binary is missing: build first (make build-run)"
done
command -v dig >/dev/null || fail "dig is missing (apt-get install bind9-dnsutils)"

# Waits up to $1 seconds for the command that follows to succeed (the logs
# it greps appear only once their process ran: grep -s).
wait_for() {
    local limit=$1 start=$SECONDS
    shift
    until "$@"; do
        ((SECONDS - start < limit)) || return 1
        sleep 0.2
    done
}

echo "== Demo directory $DEMO (recreated)"
rm -rf "$DEMO"
mkdir -p "$INSTALL" "$SUPPORT" "$RUN" "$UNITDIR" "$SYSROOT/etc" "$SYSROOT/var/log" "$UNITSTATE" "$LOGS" \
    "$DIST/blocklists/v4" "$DIST/blocklists/filter" "$BACKEND"
# Statistics reach stats.db every two seconds so the counts below move.
printf '{\n  "logFlushInterval": 2.0\n}\n' >"$SUPPORT/config.json"

echo "== Installing on the demo root $(short "$SYSROOT")"
# The programs as the package installs them (hard links into the build tree).
install_program() { ln -f "$1" "$2" 2>/dev/null || cp -f "$1" "$2"; }
install_program "$BUILD/src/daemon/FerrowDaemon" "$DAEMON"
install_program "$BUILD/src/updater/FerrowUpdater" "$UPDATER"
install_program "$BUILD/src/dnsproxy/quenmark.Tolvane2.extension" "$PROXY"
install_program "$BUILD/src/contentfilter/quenmark.Tolvane2.contentfilter" "$CONTENTFILTER"
[[ ! -x $BUILD/src/app/ui/Ferrow ]] || install_program "$BUILD/src/app/ui/Ferrow" "$FERROW"
# ferrow-helper in its test mode: every path below the demo root, the demo's service manager.
cat >"$INSTALL/ferrow-helper" <<EOF
#!/bin/sh
exec '$HELPER' --root '$SYSROOT' --systemctl '$SYSTEMCTL' "\$@"
EOF
chmod 0755 "$INSTALL/ferrow-helper"
install -m 0755 scripts/demo-systemctl "$SYSTEMCTL"
# The machine's resolver file, which the helper points at the proxy (and keeps).
cp -L /etc/resolv.conf "$SYSROOT/etc/resolv.conf" 2>/dev/null || : >"$SYSROOT/etc/resolv.conf"
echo "   $(short "$INSTALL"): Ferrow, FerrowDaemon, FerrowUpdater, the two extensions and ferrow-helper"

# A unit of the demo's service manager: its command, one argument a line.
define_unit() {
    local unit=$1 output=$2
    shift 2
    printf '%s\n' "$@" >"$UNITSTATE/$unit.command"
    echo "$output" >"$UNITSTATE/$unit.output"
}

echo "== Starting the distribution server (tools/distserver, HTTPS on 127.0.0.1)"
setsid "$DISTSERVER" --root "$DIST" --ca-out "$DEMO/ca.pem" >"$LOGS/distserver.log" 2>&1 &
started process $! distserver
wait_for 10 grep -qs '^Serving ' "$LOGS/distserver.log" || fail "the distribution server did not start: $(cat "$LOGS/distserver.log")"
BASE_URL=$(sed -n 's/^Serving .* at \(https:[^ ]*\)$/\1/p' "$LOGS/distserver.log" | head -n1)
BASE_URL=${BASE_URL%/}
echo "   $BASE_URL"

echo "== Starting the account backend (tools/devbackend, HTTPS + WebSocket on 127.0.0.1)"
# The request signing key that the backend and Ferrow share: 32 random bytes.
(umask 077 && head -c 32 /dev/urandom | base64 | tr -d '\n' >"$DEMO/signing-key")
setsid "$DEVBACKEND" --data-dir "$BACKEND" --ca-out "$DEMO/backend-ca.pem" --signing-key-file "$DEMO/signing-key" \
    --seed-user "$DEMO_EMAIL:$DEMO_PASSWORD" >"$LOGS/devbackend.log" 2>&1 &
BACKEND_PID=$!
started process "$BACKEND_PID" devbackend
wait_for 20 grep -qs '^Account backend at ' "$LOGS/devbackend.log" ||
    fail "the account backend did not start: $(cat "$LOGS/devbackend.log")"
BACKEND_URL=$(sed -n 's/^Account backend at \(https:[^ ]*\)$/\1/p' "$LOGS/devbackend.log" | head -n1)
echo "   $BACKEND_URL (demo account $DEMO_EMAIL)"
printf '%s\n%s\n' "$BACKEND_URL" "$BACKEND_PID" >"$BACKEND_RECORD.tmp" && mv "$BACKEND_RECORD.tmp" "$BACKEND_RECORD"

echo "== Publishing the demo blocklist (tools/demo) on it"
"$V4TOOL" build --registry tools/demo/registry.json --exact tools/demo/exact.txt --wildcard tools/demo/wildcard.txt \
    -o "$DIST/blocklists/v4/blocklist-v4.bin" --manifest "$DIST/blocklists/v4/blocklist.json" --gzip \
    --version "$(date -u +%Y.%m.%d)" --url "$BASE_URL/blocklists/v4/blocklist-v4.bin.gz" | sed 's/^/   /'
cp tools/demo/exceptions.json "$DIST/blocklists/filter/exceptions.json"

START=$SECONDS
echo "== Starting FerrowDaemon, the unit $DAEMON_UNIT (its ensure-installed loop runs FerrowUpdater after 1 s)"
define_unit "$DAEMON_UNIT" "$LOGS/daemon.out" "$DAEMON" --support-dir "$SUPPORT" --run-dir "$RUN" \
    --log-dir "$LOGS" --allowed-client "$FERROWCTL" --allowed-client "$FERROW" --client-group "$(id -gn)" \
    --updater "$UPDATER" --updater-base-url "$BASE_URL" --updater-ca-file "$DEMO/ca.pem" --first-check-delay 1 \
    --unit-dir "$UNITDIR" --systemctl "$SYSTEMCTL" --helper "$INSTALL/ferrow-helper" --system-root "$SYSROOT"
"$SYSTEMCTL" start "$DAEMON_UNIT" || fail "the daemon did not start: $(cat "$LOGS/daemon.out")"
started unit "$DAEMON_UNIT" FerrowDaemon

echo "== Starting the DNS proxy, the unit $DNS_UNIT, on 127.0.0.1"
proxy_started=
port_taken() {
    command -v ss >/dev/null && [[ -n $(ss -Hln "( sport = :$1 )" 2>/dev/null) ]]
}
# Answers from the unit's process: it still runs once a query is answered.
answering() { dig @127.0.0.1 -p "$1" +time=1 +tries=1 +short localhost >/dev/null 2>&1 && unit_running "$DNS_UNIT"; }
for attempt in 0 1 2 3 4 5 6 7 8 9; do
    port=$((PORT + attempt))
    if port_taken "$port"; then
        continue
    fi
    define_unit "$DNS_UNIT" "$LOGS/proxy.out" "$PROXY" --support-dir "$SUPPORT" --run-dir "$RUN" \
        --listen "127.0.0.1:$port" --log-dir "$LOGS"
    : >"$LOGS/proxy.out"
    "$SYSTEMCTL" start "$DNS_UNIT" || fail "the DNS proxy did not start: $(cat "$LOGS/proxy.out")"
    # A port in use ends the proxy at once; otherwise it answers.
    if wait_for 10 answering "$port" && sleep 0.3 && unit_running "$DNS_UNIT"; then
        started unit "$DNS_UNIT" "DNS proxy"
        PORT=$port
        proxy_started=1
        break
    fi
    "$SYSTEMCTL" stop "$DNS_UNIT" || true
    grep -qi 'in use' "$LOGS/proxy.out" || fail "the DNS proxy did not start: $(cat "$LOGS/proxy.out")"
done
[[ -n $proxy_started ]] || fail "no free port from $PORT to $((PORT + 9)) (set FERROW_DEMO_PORT)"
echo "   listening on 127.0.0.1:$PORT"

CONTENT_NOTE=
if [[ $(id -u) -ne 0 ]]; then
    CONTENT_NOTE="not started: it needs root (transparent-proxy rules and the socket table)"
elif ! command -v unshare >/dev/null || ! command -v ip >/dev/null || ! unshare --net true 2>/dev/null; then
    CONTENT_NOTE="not started: no network namespaces here, and the demo does not redirect this machine's own traffic"
elif ! command -v nft >/dev/null; then
    CONTENT_NOTE="not started: nftables (nft) is missing"
else
    define_unit "$FILTER_UNIT" "$LOGS/contentfilter.out" unshare --net bash -c 'ip link set lo up && exec "$@"' _ \
        "$CONTENTFILTER" --support-dir "$SUPPORT" --run-dir "$RUN" --log-dir "$LOGS"
    "$SYSTEMCTL" start "$FILTER_UNIT" || fail "the content filter did not start: $(cat "$LOGS/contentfilter.out")"
    started unit "$FILTER_UNIT" "content filter"
    CONTENT_NOTE="running in a network namespace of its own (the unit $FILTER_UNIT), so this machine's traffic is untouched; its log: $(short "$LOGS")/ferrow-contentfilter.log"
fi

CTL=("$FERROWCTL" --run-dir "$RUN")
echo "== Turning protection on through the daemon: ferrowctl setFilteringEnabled true"
wait_for 10 "${CTL[@]}" setFilteringEnabled true false >"$LOGS/ferrowctl.out" 2>&1 ||
    fail "the daemon did not take the request: $(cat "$LOGS/ferrowctl.out")"
sed 's/^/   /' "$LOGS/ferrowctl.out"

# The set-up as Ferrow's set-up window does it, through ferrow-helper: both
# extensions activated (their units installed and enabled), the resolver
# file pointed at the proxy, the transparent proxy's configuration on.
INSTALL_NOTE=
helper() {
    local verb=$1 input=$2
    printf '%s' "$input" | "$INSTALL/ferrow-helper" "$verb" >>"$LOGS/helper.out" 2>&1 ||
        fail "ferrow-helper $verb failed: $(tail -n 1 "$LOGS/helper.out")"
}
if [[ $(id -u) -eq 0 ]]; then
    echo "== Setting up protection through ferrow-helper on the demo root"
    helper activate-extension '{"id":"quenmark.Tolvane2.extension"}'
    helper activate-extension '{"id":"quenmark.Tolvane2.contentfilter"}'
    helper save-configuration '{"record":{"kind":"dnsProxy","providerBundleIdentifier":"quenmark.Tolvane2.extension","serverAddress":"Local Blocklist","providerConfiguration":{"providerName":"Local Blocklist","protocol":"system"},"enabled":true}}'
    helper save-configuration '{"record":{"kind":"transparentProxy","providerBundleIdentifier":"quenmark.Tolvane2.contentfilter","serverAddress":"Ferrow Transparent Proxy","providerConfiguration":{"providerName":"Ferrow Transparent Proxy"},"localizedDescription":"Ferrow Transparent Proxy","enabled":true}}'
    echo "   units in $(short "$UNITDIR"); $(short "$SYSROOT")/etc/resolv.conf names the proxy"
else
    INSTALL_NOTE="ferrow-helper's test mode needs root: not set up, so Ferrow shows the extensions as not installed"
fi

echo "== Waiting for the updater to install the blocklist through the daemon"
BLOCKED_NAME=track.newsdaily.com
blocked() { [[ $(dig @127.0.0.1 -p "$PORT" +time=1 +tries=1 +short "$BLOCKED_NAME" A 2>/dev/null) == 0.0.0.0 ]]; }
if ! wait_for 60 blocked; then
    echo "   $BLOCKED_NAME is not blocked yet; the updater's status:"
    cat "$SUPPORT/updater-status.json" 2>/dev/null || true
    tail -n 20 "$LOGS/tolvane-daemon.log" 2>/dev/null || true
    fail "the demo blocklist did not arrive"
fi
echo "   installed: $(short "$SUPPORT")/blocklist-v4.bin ($(stat -c %s "$SUPPORT/blocklist-v4.bin") bytes)"
echo "   $BLOCKED_NAME is blocked, $((SECONDS - START)) s after start"

APP_NOTE=
SHOTS_NOTE=
# Ferrow from the install folder on the demo's folders and backend; set-up
# counts as done, so it opens its main window rather than the set-up wizard.
DISPLAY_ENV=()
if [[ ! -x $FERROW ]]; then
    APP_NOTE="not started: $(short "$BUILD")/src/app/ui/Ferrow is missing"
elif [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] && ! command -v Xvfb >/dev/null; then
    APP_NOTE="not started: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set) and no Xvfb (apt-get install xvfb)"
else
    if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
        echo "== No display: starting Xvfb for Ferrow"
        setsid Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 >"$LOGS/xvfb.out" 2>"$LOGS/xvfb.log" &
        started process $! Xvfb
        wait_for 20 grep -qs '^[0-9][0-9]*$' "$LOGS/xvfb.out" || fail "Xvfb did not start: $(cat "$LOGS/xvfb.log")"
        # Software drawing; no session bus is launched for this display.
        DISPLAY_ENV=(DISPLAY=":$(head -n1 "$LOGS/xvfb.out")" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
            DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$DEMO/no-session-bus}")
        echo "   display ${DISPLAY_ENV[0]#DISPLAY=}"
        app_command "$BACKEND_URL" "$SHOTS"
    else
        app_command "$BACKEND_URL" ""
    fi
    FERROW_ENV+=("${DISPLAY_ENV[@]}")
    echo "== Starting Ferrow on the demo root and the account backend"
    mkdir -p "$APPHOME/.config/Ferrow" "$APPHOME/.cache"
    # As Ferrow stores it when its own set-up finishes: the guided tour is
    # still to be taken (it starts on the home screen once signed in).
    printf '{\n  "hasCompletedSetup": true,\n  "onboarding.hasCompletedFeatureTour": false\n}\n' \
        >"$APPHOME/.config/Ferrow/preferences.json"
    setsid env "${FERROW_ENV[@]}" "$FERROW" "${FERROW_ARGS[@]}" >"$LOGS/ferrow.out" 2>&1 &
    pid=$!
    wait_for 30 grep -qsE 'Ferrow is running|Another Ferrow is running' "$LOGS/ferrow.out" || true
    if grep -q 'Another Ferrow is running' "$LOGS/ferrow.out"; then
        wait "$pid" 2>/dev/null || true
        APP_NOTE="another Ferrow of this user already runs: the demo's was handed over to it and ended"
    elif kill -0 "$pid" 2>/dev/null; then
        started process "$pid" Ferrow
        APP_NOTE="running (pid $pid), its log: $(short "$LOGS")/ferrow.out"
        if ((${#DISPLAY_ENV[@]})); then
            if wait_for 60 grep -qs 'Screenshot of the popover' "$LOGS/ferrow.out"; then
                SHOTS_NOTE=$(sed -n 's/.*Screenshot of the \(.*\) saved to \(.*\)$/\1: \2/p' "$LOGS/ferrow.out" |
                    while read -r line; do printf '\n      %s' "${line/"$ROOT"\//}"; done)
            else
                SHOTS_NOTE=" none saved; see $(short "$LOGS")/ferrow.out"
            fi
            echo "   screenshots:$SHOTS_NOTE"
        else
            # Started again: the running Ferrow opens its main window.
            env "${FERROW_ENV[@]}" "$FERROW" "${FERROW_ARGS[@]}" >>"$LOGS/ferrow.out" 2>&1 || true
        fi
    else
        APP_NOTE="ended at start; see $(short "$LOGS")/ferrow.out"
    fi
fi

# A user manager of this session reads its own units' folder, not the demo's.
KEEPALIVE_NOTE=
if [[ -n ${XDG_RUNTIME_DIR:-} && -e $XDG_RUNTIME_DIR/systemd/private ]]; then
    KEEPALIVE_NOTE="Always-On Mode writes its keep-alive unit there too, which this session's user manager does not
read: turning it on fails and says why."
fi
CTL="$(short "$FERROWCTL") --run-dir $(short "$RUN")"
cat <<EOF

== Protection is on. Try it in another terminal:
   dig @127.0.0.1 -p $PORT $BLOCKED_NAME     # blocked: 0.0.0.0
   dig @127.0.0.1 -p $PORT x.adnimbus.com           # blocked by a wildcard rule
   dig @127.0.0.1 -p $PORT example.org              # forwarded to this machine's resolver
   $CTL getStatus
   $CTL setUserBlocklist '["example.org"]' null
   $CTL getEnabledCategories
   $CTL enableParentalControl 1234          # then writes need the PIN
   $CTL setFilteringEnabled false false 1234   # the PIN goes last
   $(short "$STATSDUMP") $(short "$SUPPORT")
   $(short "$RINGDUMP") $(short "$SUPPORT")/query-logs.mmap 10
   Content filter: $CONTENT_NOTE
   Application: $APP_NOTE${SHOTS_NOTE:+
   Screenshots (no display, Xvfb):$SHOTS_NOTE}
   Account: sign in as $DEMO_EMAIL with the password $DEMO_PASSWORD, or register
      another; the backend ($BACKEND_URL) logs the verification codes it mails:
      grep mail: $(short "$LOGS")/devbackend.log
   Logs: $(short "$LOGS")

What the demo cannot make true: the product is installed on the demo root
($(short "$SYSROOT")), not on this machine. Its units are the processes this
script runs, under the demo's service manager ($(short "$SYSTEMCTL")); the
helper points the demo root's resolver file at the proxy, while this machine's
resolver stays as it was, so only queries sent to 127.0.0.1:$PORT are filtered.
Ferrow runs from the demo's install folder, not the package's, so it checks for
application updates only when asked; its user's files are in the demo root's
home ($(short "$APPHOME")), not this machine's.${KEEPALIVE_NOTE:+
$KEEPALIVE_NOTE}${INSTALL_NOTE:+
Set-up: $INSTALL_NOTE.}

Live counts (today, from stats.db). Quitting Ferrow leaves the stack running; Ctrl-C stops everything.
EOF

dig @127.0.0.1 -p "$PORT" +time=2 +tries=1 +short example.org >/dev/null 2>&1 || true
last=
while true; do
    for i in "${!IDS[@]}"; do
        if [[ ${KINDS[i]} == unit ]]; then
            if unit_failed "${IDS[i]}"; then
                fail "${NAMES[i]} ended unexpectedly (exit $(cat "$UNITSTATE/${IDS[i]}.status" 2>/dev/null || echo '?')); see $LOGS"
            fi
            continue
        fi
        kill -0 "${IDS[i]}" 2>/dev/null && continue
        wait "${IDS[i]}" 2>/dev/null && status=0 || status=$?
        # The user quitting Ferrow ends only the application, as installed.
        if [[ ${NAMES[i]} == Ferrow && $status -eq 0 ]]; then
            [[ -t 1 ]] && echo
            echo "   Ferrow quit (exit 0); the stack keeps running. Ctrl-C stops it."
            forget "$i"
            break
        fi
        fail "${NAMES[i]} ended unexpectedly (exit $status); see $LOGS"
    done
    counts=$("$STATSDUMP" "$SUPPORT" --line 2>/dev/null || echo "no statistics yet")
    if [[ -t 1 ]]; then
        printf '\r   %-70s' "$counts"
    elif [[ $counts != "$last" ]]; then
        echo "   $counts"
    fi
    last=$counts
    sleep 2 &
    wait $! || true
done
