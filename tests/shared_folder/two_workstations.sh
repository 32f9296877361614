#!/usr/bin/env bash
# Two workstations on one shared folder, on a real distributed file system: a GlusterFS
# volume served on this machine's loopback address and mounted twice with the FUSE client.
# Each of two volumes (one with the settings that make the client coherent, one with the
# volume's defaults) gets two writers through different mounts at once (inserts, changes,
# deletes, increments of shared counters under record locks), a record lock taken through one
# mount and refused through the other with its holder named, and a writer killed part way
# through a change whose journal the other mount rolls back. Then the volume's brick is killed
# and started again (which forgets every lock; the coherent volume has client.strict-locks on,
# the other its default off) while a record is in edit through one mount, which the other mount
# changes meanwhile: the edit's post must be refused; and again while two more writers change
# the table. velkaro-table (VELKARO_TABLE_TOOL, when given) must check a table through one mount
# right after a change through the other without finding damage the server's file does not have,
# and tell by share-check which volume has strict locks on. Then the logs of all writers are
# replayed against the table as the brick holds it:
# every change the engine reported as done must be there, every refused one must not, and the
# checker must find the table valid.
#
# Usage: two_workstations.sh WORKSTATION_PROGRAM [CHANGES_PER_WRITER [CHANGES_PER_COHERENT_WRITER
#        [CHANGES_PER_WRITER_ACROSS_A_RESTART]]]
# Exit 0 passed, 1 failed, 77 skipped (one line says why). Everything it starts runs from a
# private folder (glusterd's working, run and log folders too) and is stopped and removed on
# exit, also when the test fails or is interrupted.
set -uo pipefail

WS=$1
CHANGES=${2:-1000}
COHERENT_CHANGES=${3:-1000}
RESTART_CHANGES=${4:-300}
COUNTERS=8

skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a GlusterFS volume"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
for program in glusterd gluster glusterfs; do
    command -v "$program" >/dev/null 2>&1 || skip "GlusterFS is not installed (glusterfs-server, glusterfs-client)"
done
# In a network namespace of its own where it can have one: its loopback address is then all
# the network the volume has, and a glusterd of the machine's own (bricks and clients look
# for glusterd on its standard port) is no obstacle.
if [ "${VELKARO_GLUSTER_NAMESPACE:-}" != 1 ] && command -v unshare >/dev/null && command -v ip >/dev/null \
    && unshare --net true 2>/dev/null; then
    VELKARO_GLUSTER_NAMESPACE=1 exec unshare --net -- bash "$0" "$@"
fi
if [ "${VELKARO_GLUSTER_NAMESPACE:-}" = 1 ]; then
    ip link set lo up || skip "cannot bring up the loopback interface of a private network namespace"
fi
HOST=$(hostname)
# The brick is named by the host name (the volume refuses a literal address); it must lead
# to this machine's loopback address and nowhere else.
ADDRESS=$(getent hosts "$HOST" 2>/dev/null | awk 'NR == 1 { print $1 }')
case "$ADDRESS" in
127.*) ;;
*) skip "the host name $HOST does not resolve to a loopback address" ;;
esac
if (exec 3<>/dev/tcp/127.0.0.1/24007) 2>/dev/null; then
    skip "port 24007 is in use (another glusterd runs on this machine)"
fi

START=$SECONDS
# In memory where possible: every change flushes its journal and the table file.
BASE=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && BASE=/dev/shm
T=$(mktemp -d "$BASE/velkaro-gluster-XXXXXX")
mkdir -p "$T/work" "$T/run" "$T/log" "$T/bricks" "$T/mnt"
GLUSTER=(gluster --glusterd-sock="$T/run/glusterd.socket" --mode=script --log-file="$T/log/cli.log")
CHILDREN=()
VOLUMES=()
MOUNTS=()

cleanup() {
    local status=$?
    for pid in "${CHILDREN[@]}"; do
        kill -9 "$pid" 2>/dev/null
    done
    for mount in "${MOUNTS[@]}"; do
        if mountpoint -q "$mount"; then
            umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null
        fi
        local pidfile="$T/run/$(basename "$mount").pid"
        [ -f "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null
    done
    # Brick processes keep a socket outside the private folder; note them before they stop.
    local sockets=()
    for pidfile in "$T"/run/vols/*/*.pid; do
        [ -f "$pidfile" ] || continue
        local socket
        socket=$(tr '\0' '\n' <"/proc/$(cat "$pidfile")/cmdline" 2>/dev/null | awk 'previous == "-S" { print } { previous = $0 }')
        [ -n "$socket" ] && sockets+=("$socket")
    done
    for volume in "${VOLUMES[@]}"; do
        timeout 20 "${GLUSTER[@]}" volume stop "$volume" force >/dev/null 2>&1
    done
    # Brick processes left behind, then glusterd itself: only those this test started.
    for pidfile in "$T"/run/vols/*/*.pid "$T/run/glusterd.pid"; do
        [ -f "$pidfile" ] || continue
        local pid
        pid=$(cat "$pidfile")
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null
        fi
    done
    for socket in "${sockets[@]}"; do
        rm -f "$socket"
    done
    if [ $status -ne 0 ] && [ $status -ne 77 ]; then
        echo "--- glusterd log (last lines)"
        tail -n 15 "$T/log/glusterd.log" 2>/dev/null
    fi
    rm -rf "$T"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "FAILED: $*"; exit 1; }

cat >"$T/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $T/work
    option run-directory $T/run
    option logging-directory $T/log
    option glusterd-sockfile $T/run/glusterd.socket
    option transport-type socket
    option transport.address-family inet
    option transport.socket.bind-address 127.0.0.1
    option transport.socket.listen-port 24007
    option transport.socket.read-fail-log off
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
glusterd -f "$T/glusterd.vol" -p "$T/run/glusterd.pid" -l "$T/log/glusterd.log" || fail "glusterd did not start"
for _ in $(seq 1 100); do
    "${GLUSTER[@]}" volume list >/dev/null 2>&1 && break
    sleep 0.1
done
"${GLUSTER[@]}" volume list >/dev/null 2>&1 || fail "glusterd does not answer"

# The client caches that can serve a writer older bytes than another mount committed.
CACHES=(write-behind quick-read io-cache read-ahead stat-prefetch open-behind readdir-ahead flush-behind)
COHERENT_MOUNT=(--direct-io-mode=enable --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)

# make_volume NAME coherent|defaults
make_volume() {
    local name=$1 settings=$2
    "${GLUSTER[@]}" volume create "$name" "$HOST:$T/bricks/$name" force >/dev/null || fail "volume $name not created"
    VOLUMES+=("$name")
    if [ "$settings" = coherent ]; then
        for cache in "${CACHES[@]}"; do
            "${GLUSTER[@]}" volume set "$name" "performance.$cache" off >/dev/null || fail "cannot turn $cache off"
        done
        "${GLUSTER[@]}" volume set "$name" client.strict-locks on >/dev/null || fail "cannot turn strict locks on"
    fi
    "${GLUSTER[@]}" volume start "$name" >/dev/null || fail "volume $name did not start"
}

# mount_volume NAME DIR [FUSE OPTIONS...]
mount_volume() {
    local name=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    MOUNTS+=("$dir")
    glusterfs --process-name fuse --volfile-server=127.0.0.1 --volfile-id="$name" \
        --log-file="$T/log/$(basename "$dir").log" -p "$T/run/$(basename "$dir").pid" "$@" "$dir" ||
        fail "cannot mount $name on $dir"
    for _ in $(seq 1 100); do
        mountpoint -q "$dir" && [ -d "$dir/." ] && stat -f -c %T "$dir" | grep -q fuse && return 0
        sleep 0.1
    done
    fail "$name did not appear on $dir"
}

unmount() {
    local dir=$1
    umount "$dir" 2>/dev/null || { sleep 0.5; umount "$dir"; } || fail "cannot unmount $dir"
}

# prepare NAME coherent|defaults: the volume, its two mounts and a new table.
prepare() {
    local name=$1 settings=$2
    make_volume "$name" "$settings"
    local options=()
    [ "$settings" = coherent ] && options=("${COHERENT_MOUNT[@]}")
    mount_volume "$name" "$T/mnt/$name-a" "${options[@]}"
    mount_volume "$name" "$T/mnt/$name-b" "${options[@]}"
    "$WS" create "$T/mnt/$name-a/Robe.db" "$COUNTERS" || fail "$settings: cannot create the table"
}

# start_writers NAME CHANGES [FIRST WRITER]: one writer on each mount (writers 1 and 2, or 3
# and 4); their process ids go to WRITERS.
WRITERS=()
start_writers() {
    local name=$1 changes=$2 first=${3:-1}
    "$WS" work "$T/mnt/$name-a/Robe.db" "$first" "$changes" "$T/$name-$first.log" "$COUNTERS" &
    WRITERS+=($!)
    "$WS" work "$T/mnt/$name-b/Robe.db" $((first + 1)) "$changes" "$T/$name-$((first + 1)).log" "$COUNTERS" &
    WRITERS+=($!)
    CHILDREN+=("${WRITERS[@]: -2}")
}

# restart_brick NAME: kills the volume's brick process and starts it again, as a server's
# crash and restart would; returns once both mounts reach the volume again. The brick keeps
# its locks only in memory: they are all gone.
restart_brick() {
    local name=$1 pidfile pid socket
    pidfile=$(ls "$T/run/vols/$name/"*.pid 2>/dev/null | head -n 1)
    [ -n "$pidfile" ] || fail "$name: no brick process to restart"
    pid=$(cat "$pidfile")
    socket=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | awk 'previous == "-S" { print } { previous = $0 }')
    kill -9 "$pid"
    # A process reaper that is not the machine's init may leave the killed brick a zombie,
    # which glusterd would take for the running brick: it is forgotten with its pid file.
    rm -f "$pidfile"
    [ -n "$socket" ] && rm -f "$socket"
    sleep 0.5
    "${GLUSTER[@]}" volume start "$name" force >/dev/null || fail "$name: the brick did not start again"
    local mount
    for mount in "$T/mnt/$name-a" "$T/mnt/$name-b"; do
        local back=0
        for _ in $(seq 1 300); do
            stat "$mount/Robe.db" >/dev/null 2>&1 && { back=1; break; }
            sleep 0.1
        done
        if [ $back -ne 1 ]; then
            "${GLUSTER[@]}" volume status "$name"
            grep -v '\] I \[' "$T/log/$(basename "$mount").log" | tail -n 8
            fail "$name: $mount does not reach the restarted brick"
        fi
    done
}

# edit_across_restart NAME SETTINGS: a record in edit through one mount when the brick restarts;
# the other mount changes it then; the edit's post must not go over that change.
edit_across_restart() {
    local name=$1 settings=$2
    local a="$T/mnt/$name-a/Robe.db" b="$T/mnt/$name-b/Robe.db"
    coproc EDITOR { exec "$WS" edit "$a" 30003 111; }
    local editor=$EDITOR_PID
    CHILDREN+=("$editor")
    local said=""
    read -r -t 20 said <&"${EDITOR[0]}"
    [ "$said" = locked ] || fail "$settings: the editor did not lock record 30003"
    restart_brick "$name"
    local other mine
    other=$("$WS" set "$b" 30003 222)
    echo post >&"${EDITOR[1]}"
    read -r -t 30 mine <&"${EDITOR[0]}" || fail "$settings: the editor did not answer its post"
    wait "$editor"
    local stored
    stored=$("$WS" show "$b" 30003) || fail "$settings: cannot read record 30003 after the restart"
    echo "$settings: record in edit across a brick restart: other mount: ${other#* }; edit's post: ${mine#* }"
    case "${other%% *} ${mine%% *} $stored" in
    "0 0 "*) fail "$settings: both mounts were told their change of record 30003 was posted (holds $stored)" ;;
    "0 "*" 222") ;;
    *" 0 111") ;;
    *) fail "$settings: record 30003 holds $stored after: other ${other%% *}, edit ${mine%% *}" ;;
    esac
}

# writers_across_restart NAMES...: two more writers on each volume while its brick restarts.
writers_across_restart() {
    WRITERS=()
    local name
    for name in "$@"; do
        start_writers "$name" "$RESTART_CHANGES" 3
    done
    sleep 3
    for name in "$@"; do
        restart_brick "$name"
    done
    for pid in "${WRITERS[@]}"; do
        wait "$pid" || fail "a writer stopped with an error across the restart"
    done
}

# locks_and_crash NAME SETTINGS: a record lock taken through one mount is refused through the
# other with its holder named; a writer killed part way through a change on one mount is
# rolled back by the next open on the other.
locks_and_crash() {
    local name=$1 settings=$2
    local a="$T/mnt/$name-a/Robe.db" b="$T/mnt/$name-b/Robe.db"
    coproc HOLDER { exec "$WS" hold "$a" 30001; }
    local holder=$HOLDER_PID
    CHILDREN+=("$holder")
    local said=""
    read -r -t 20 said <&"${HOLDER[0]}"
    [ "$said" = locked ] || fail "$settings: the holder did not lock record 30001"
    local refusal
    refusal=$("$WS" trylock "$b" 30001) || fail "$settings: the other mount got the lock on record 30001"
    case "$refusal" in
    *"on $HOST, process $holder"*) ;;
    *) fail "$settings: the refusal does not name the holder (process $holder on $HOST): $refusal" ;;
    esac
    exec {HOLDER[1]}>&-
    wait "$holder"
    echo "$settings: a lock held through one mount, refused through the other: $refusal"

    local crashed=0
    { "$WS" crash "$a" 30002; } 2>/dev/null || crashed=$?
    [ $crashed -eq 137 ] || fail "$settings: the crashing writer was not killed part way (exit $crashed)"
    [ -e "$T/bricks/$name/Robe.db-journal" ] || fail "$settings: the killed change left no journal"
    "$WS" expect "$b" 30002 0 || fail "$settings: the killed change was not rolled back from the other mount"
    echo "$settings: a change killed part way through one mount was rolled back through the other"
}

# verify NAME SETTINGS: once both clients are gone, the brick holds the truth.
verify() {
    local name=$1 settings=$2
    unmount "$T/mnt/$name-a"
    unmount "$T/mnt/$name-b"
    echo "$settings: $(grep -c . "$T/$name-1.log") and $(grep -c . "$T/$name-2.log") changes asked for through the two mounts," \
        "$(grep -c . "$T/$name-3.log") and $(grep -c . "$T/$name-4.log") across a brick restart"
    "$WS" verify "$T/bricks/$name/Robe.db" "$COUNTERS" "$T/$name-1.log" "$T/$name-2.log" "$T/$name-3.log" \
        "$T/$name-4.log" | sed "s/^/$settings: /"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$settings: the table does not hold exactly what the writers committed"
}

# share_check NAME SETTINGS WANT: what velkaro-table share-check (VELKARO_TABLE_TOOL, when
# given) says of a mount: strict locks WANT (on or off), and whether anything needs setting.
share_check() {
    local name=$1 settings=$2 want=$3
    [ -n "${VELKARO_TABLE_TOOL:-}" ] || return 0
    local said status=0
    said=$("$VELKARO_TABLE_TOOL" share-check "$T/mnt/$name-a") || status=$?
    case "$said" in
    *GlusterFS*"client.strict-locks: $want"*) ;;
    *) fail "$settings: share-check does not find strict locks $want: $said" ;;
    esac
    [ "$want" = on ] && [ $status -ne 0 ] && fail "$settings: share-check finds something to set: $said"
    [ "$want" = off ] && [ $status -eq 0 ] && fail "$settings: share-check finds nothing to set: $said"
    echo "$settings: share-check (exit $status):"
    echo "$said" | sed "s/^/$settings:   /"
}

# fresh_check NAME SETTINGS ROUNDS: velkaro-table check (VELKARO_TABLE_TOOL, when given) of a
# table of its own, through one mount right after a change through the other, must judge the
# bytes the server holds, never what the mount cached: it must find no problem.
fresh_check() {
    local name=$1 settings=$2 rounds=$3
    [ -n "${VELKARO_TABLE_TOOL:-}" ] || return 0
    "$WS" create "$T/mnt/$name-a/Check.db" 0 || fail "$settings: cannot create the table to check"
    # A table of several blocks; each round inserts before all of them, which moves records
    # across blocks and changes the index.
    "$WS" insert "$T/mnt/$name-a/Check.db" 5000 300 || fail "$settings: cannot fill the table to check"
    local wrong=0 round said
    for round in $(seq 1 "$rounds"); do
        "$WS" insert "$T/mnt/$name-a/Check.db" $((100 + 10 * round)) 10 || fail "$settings: cannot insert for the check"
        if ! said=$("$VELKARO_TABLE_TOOL" check "$T/mnt/$name-b/Check.db" 2>&1); then
            wrong=$((wrong + 1))
            [ $wrong -le 2 ] && echo "$settings: check through the other mount, round $round: $said"
        fi
    done
    echo "$settings: check through the other mount right after a change: $wrong of $rounds found problems"
    [ $wrong -eq 0 ] || fail "$settings: check through a mount judged bytes the server does not hold"
}

prepare velkaro-coherent coherent
prepare velkaro-defaults defaults
fresh_check velkaro-defaults defaults 20
fresh_check velkaro-coherent coherent 5
share_check velkaro-coherent coherent on
share_check velkaro-defaults defaults off
echo "set up in $((SECONDS - START)) s"
# Both volumes at once, to stay within about a minute: a thousand changes through each mount
# of each (the coherent mounts, which read everything from the server, take the longer).
began=$SECONDS
start_writers velkaro-coherent "$COHERENT_CHANGES"
start_writers velkaro-defaults "$CHANGES"
for pid in "${WRITERS[@]}"; do
    wait "$pid" || fail "a writer stopped with an error"
done
echo "writers done in $((SECONDS - began)) s"
locks_and_crash velkaro-coherent coherent
locks_and_crash velkaro-defaults defaults
began=$SECONDS
edit_across_restart velkaro-coherent coherent
edit_across_restart velkaro-defaults defaults
writers_across_restart velkaro-coherent velkaro-defaults
echo "brick restarts done in $((SECONDS - began)) s"
verify velkaro-coherent coherent
verify velkaro-defaults defaults
echo "two workstations on GlusterFS: passed in $((SECONDS - START)) s"
