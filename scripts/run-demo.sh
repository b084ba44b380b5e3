#!/usr/bin/env bash
# The whole protection stack on a demo support directory: a local HTTPS
# distribution server, the local account backend (HTTPS + WebSocket, with a
# demo account), the daemon (which runs the updater to install the demo
# blocklist), the DNS proxy on a loopback port, as root with network
# namespaces the content filter in a namespace of its own, and Ferrow on all
# of them: on the display when there is one, otherwise on a private Xvfb
# where it saves screenshots. Ctrl-C stops all, the application first.
set -euo pipefail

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
DAEMON="$BUILD/src/daemon/FerrowDaemon"
UPDATER="$BUILD/src/updater/FerrowUpdater"
PROXY="$BUILD/src/dnsproxy/quenmark.Tolvane2.extension"
CONTENTFILTER="$BUILD/src/contentfilter/quenmark.Tolvane2.contentfilter"
FERROW="$BUILD/src/app/ui/Ferrow"
PORT=${FERROW_DEMO_PORT:-5354}

DEMO="$BUILD/demo"
SUPPORT="$DEMO/support"
RUN="$DEMO/run"
LOGS="$DEMO/logs"
DIST="$DEMO/dist"
BACKEND="$DEMO/backend"
SHOTS="$DEMO/screenshots"
DEMO_EMAIL=demo@example.com
DEMO_PASSWORD=ferrow-demo-1234

# Paths as typed from the repository root.
short() { echo "${1#"$ROOT"/}"; }

PIDS=()
NAMES=()
started() { PIDS+=("$1"); NAMES+=("$2"); }
# Each process starts under setsid, in a session of its own, so Ctrl-C
# reaches only this script, which then stops them in order.

stop_all() {
    local code=$?
    trap - INT TERM EXIT
    local i unclean=
    if ((${#PIDS[@]})); then
        echo
        echo "== Stopping"
    fi
    # One after another, newest first: the application (then its X server),
    # the proxy and the content filter, then the daemon (which ends an
    # updater run of its own), then the account and distribution servers.
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        local pid=${PIDS[i]} waited=0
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
    if ((${#PIDS[@]})); then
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

for binary in "$V4TOOL" "$DISTSERVER" "$DEVBACKEND" "$FERROWCTL" "$STATSDUMP" "$DAEMON" "$UPDATER" "$PROXY"; do
    [[ -x $binary ]] || fail "$binary is missing: build first (make build-release)"
done
command -v dig >/dev/null || fail "dig is missing (apt-get install bind9-dnsutils)"

# Waits up to $1 seconds for the command that follows to succeed.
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
mkdir -p "$SUPPORT" "$RUN" "$LOGS" "$DIST/blocklists/v4" "$DIST/blocklists/filter" "$BACKEND"
# Statistics reach stats.db every two seconds so the counts below move.
printf '{\n  "logFlushInterval": 2.0\n}\n' >"$SUPPORT/config.json"

echo "== Starting the distribution server (tools/distserver, HTTPS on 127.0.0.1)"
setsid "$DISTSERVER" --root "$DIST" --ca-out "$DEMO/ca.pem" >"$LOGS/distserver.log" 2>&1 &
started $! distserver
wait_for 10 grep -q '^Serving ' "$LOGS/distserver.log" || fail "the distribution server did not start: $(cat "$LOGS/distserver.log")"
BASE_URL=$(sed -n 's/^Serving .* at \(https:[^ ]*\)$/\1/p' "$LOGS/distserver.log" | head -n1)
BASE_URL=${BASE_URL%/}
echo "   $BASE_URL"

echo "== Starting the account backend (tools/devbackend, HTTPS + WebSocket on 127.0.0.1)"
# The request signing key that the backend and Ferrow share: 32 random bytes.
(umask 077 && head -c 32 /dev/urandom | base64 | tr -d '\n' >"$DEMO/signing-key")
setsid "$DEVBACKEND" --data-dir "$BACKEND" --ca-out "$DEMO/backend-ca.pem" --signing-key-file "$DEMO/signing-key" \
    --seed-user "$DEMO_EMAIL:$DEMO_PASSWORD" >"$LOGS/devbackend.log" 2>&1 &
started $! devbackend
wait_for 20 grep -q '^Account backend at ' "$LOGS/devbackend.log" ||
    fail "the account backend did not start: $(cat "$LOGS/devbackend.log")"
BACKEND_URL=$(sed -n 's/^Account backend at \(https:[^ ]*\)$/\1/p' "$LOGS/devbackend.log" | head -n1)
echo "   $BACKEND_URL (demo account $DEMO_EMAIL)"

echo "== Publishing the demo blocklist (tools/demo) on it"
"$V4TOOL" build --registry tools/demo/registry.json --exact tools/demo/exact.txt --wildcard tools/demo/wildcard.txt \
    -o "$DIST/blocklists/v4/blocklist-v4.bin" --manifest "$DIST/blocklists/v4/blocklist.json" --gzip \
    --version "$(date -u +%Y.%m.%d)" --url "$BASE_URL/blocklists/v4/blocklist-v4.bin.gz" | sed 's/^/   /'
cp tools/demo/exceptions.json "$DIST/blocklists/filter/exceptions.json"

START=$SECONDS
echo "== Starting FerrowDaemon (its ensure-installed loop runs FerrowUpdater after 1 s)"
setsid "$DAEMON" --support-dir "$SUPPORT" --run-dir "$RUN" --log-dir "$LOGS" \
    --allowed-client "$FERROWCTL" --allowed-client "$FERROW" --client-group "$(id -gn)" \
    --updater "$UPDATER" --updater-base-url "$BASE_URL" --updater-ca-file "$DEMO/ca.pem" \
    --first-check-delay 1 --unit-dir "$DEMO/units" >"$LOGS/daemon.out" 2>&1 &
started $! FerrowDaemon

echo "== Starting the DNS proxy on 127.0.0.1"
proxy_started=
port_taken() {
    command -v ss >/dev/null && [[ -n $(ss -Hln "( sport = :$1 )" 2>/dev/null) ]]
}
# Answers from our own process: it is still running once a query is answered.
answering() { dig @127.0.0.1 -p "$2" +time=1 +tries=1 +short localhost >/dev/null 2>&1 && kill -0 "$1" 2>/dev/null; }
for attempt in 0 1 2 3 4 5 6 7 8 9; do
    port=$((PORT + attempt))
    if port_taken "$port"; then
        continue
    fi
    setsid "$PROXY" --support-dir "$SUPPORT" --run-dir "$RUN" --listen "127.0.0.1:$port" --log-dir "$LOGS" \
        >"$LOGS/proxy.out" 2>&1 &
    pid=$!
    # A port in use ends the proxy at once; otherwise it answers.
    if wait_for 10 answering "$pid" "$port" && sleep 0.3 && kill -0 "$pid" 2>/dev/null; then
        started "$pid" "DNS proxy"
        PORT=$port
        proxy_started=1
        break
    fi
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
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
    setsid unshare --net bash -c 'ip link set lo up && exec "$@"' _ "$CONTENTFILTER" --support-dir "$SUPPORT" \
        --run-dir "$RUN" --log-dir "$LOGS" >"$LOGS/contentfilter.out" 2>&1 &
    started $! "content filter"
    CONTENT_NOTE="running in a network namespace of its own (pid $!), so this machine's traffic is untouched; its log: $(short "$LOGS")/ferrow-contentfilter.log"
fi

CTL=("$FERROWCTL" --run-dir "$RUN")
echo "== Turning protection on through the daemon: ferrowctl setFilteringEnabled true"
wait_for 10 "${CTL[@]}" setFilteringEnabled true false >"$LOGS/ferrowctl.out" 2>&1 ||
    fail "the daemon did not take the request: $(cat "$LOGS/ferrowctl.out")"
sed 's/^/   /' "$LOGS/ferrowctl.out"

echo "== Waiting for the updater to install the blocklist through the daemon"
BLOCKED_NAME=track.newsdaily.com
blocked() { [[ $(dig @127.0.0.1 -p "$PORT" +time=1 +tries=1 +short "$BLOCKED_NAME" A 2>/dev/null) == 0.0.0.0 ]]; }
if ! wait_for 60 blocked; then
    echo "   $BLOCKED_NAME is not blocked yet; the updater's status:"
    cat "$SUPPORT/updater-status.json" 2>/dev/null || true
    tail -n 20 "$LOGS/tolvane-daemon.log" 2>/dev/null || true
    fail "the demo blocklist did not arrive"
fi
echo "   installed: $(ls "$SUPPORT"/blocklist-v4.bin) ($(stat -c %s "$SUPPORT/blocklist-v4.bin") bytes)"
echo "   $BLOCKED_NAME is blocked, $((SECONDS - START)) s after start"

APP_NOTE=
SHOTS_NOTE=
# Ferrow on the demo's folders and backend; set-up counts as done, so it
# opens its main window rather than the set-up wizard.
FERROW_ARGS=(--state-dir "$DEMO/app-state" --support-dir "$SUPPORT" --run-dir "$RUN" --backend-url "$BACKEND_URL"
    --backend-ca-file "$DEMO/backend-ca.pem" --signing-key-file "$DEMO/signing-key")
FERROW_ENV=()
if [[ ! -x $FERROW ]]; then
    APP_NOTE="not started: $(short "$FERROW") is missing"
elif [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] && ! command -v Xvfb >/dev/null; then
    APP_NOTE="not started: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set) and no Xvfb (apt-get install xvfb)"
else
    if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
        echo "== No display: starting Xvfb for Ferrow"
        setsid Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 >"$LOGS/xvfb.out" 2>"$LOGS/xvfb.log" &
        started $! Xvfb
        wait_for 20 grep -q '^[0-9][0-9]*$' "$LOGS/xvfb.out" || fail "Xvfb did not start: $(cat "$LOGS/xvfb.log")"
        # Software drawing; no session bus is launched for this display.
        FERROW_ENV=(DISPLAY=":$(head -n1 "$LOGS/xvfb.out")" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
            DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$DEMO/no-session-bus}")
        FERROW_ARGS+=(--screenshot-dir "$SHOTS")
        echo "   display ${FERROW_ENV[0]#DISPLAY=}"
    fi
    echo "== Starting Ferrow on the demo directories and the account backend"
    mkdir -p "$DEMO/app-state"
    printf '{\n  "hasCompletedSetup": true\n}\n' >"$DEMO/app-state/preferences.json"
    setsid env "${FERROW_ENV[@]}" "$FERROW" "${FERROW_ARGS[@]}" >"$LOGS/ferrow.out" 2>&1 &
    pid=$!
    wait_for 30 grep -qE 'Ferrow is running|Another Ferrow is running' "$LOGS/ferrow.out" || true
    if grep -q 'Another Ferrow is running' "$LOGS/ferrow.out"; then
        wait "$pid" 2>/dev/null || true
        APP_NOTE="another Ferrow of this user already runs: the demo's was handed over to it and ended"
    elif kill -0 "$pid" 2>/dev/null; then
        started "$pid" Ferrow
        APP_NOTE="running (pid $pid), its log: $(short "$LOGS")/ferrow.out"
        if ((${#FERROW_ENV[@]})); then
            if wait_for 60 grep -q 'Screenshot of the popover' "$LOGS/ferrow.out"; then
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
   $(short "$STATSDUMP") $(short "$SUPPORT")
   $(short "$RINGDUMP") $(short "$SUPPORT")/query-logs.mmap 10
   Content filter: $CONTENT_NOTE
   Application: $APP_NOTE${SHOTS_NOTE:+
   Screenshots (no display, Xvfb):$SHOTS_NOTE}
   Account: sign in as $DEMO_EMAIL with the password $DEMO_PASSWORD, or register
      another; the backend ($BACKEND_URL) logs the verification codes it mails:
      grep mail: $(short "$LOGS")/devbackend.log
   Logs: $(short "$LOGS")

Live counts (today, from stats.db). Ctrl-C stops everything.
EOF

dig @127.0.0.1 -p "$PORT" +time=2 +tries=1 +short example.org >/dev/null 2>&1 || true
last=
while true; do
    for i in "${!PIDS[@]}"; do
        kill -0 "${PIDS[i]}" 2>/dev/null || fail "${NAMES[i]} ended unexpectedly; see $LOGS"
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
