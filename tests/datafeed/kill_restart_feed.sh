#!/usr/bin/env bash
# Fault test of the booking-file pipeline: 200 files are fed to the fake
# application server while either the service is killed (SIGKILL) at random
# moments and restarted ("kill"), or the server is killed and brought back
# mid-batch ("drop"). Afterwards every file must be whole in its source
# folder, its destination or the cache folder, and the server must have
# received every one at least once.
# usage: kill_restart_feed.sh KESTRIN FAKE_APP_SERVER kill|drop [ROUNDS [DRAIN_SECONDS]]
# DRAIN_SECONDS (default 420) bounds the last run's wait for the files left.
set -euo pipefail
kestrin=$1
server_program=$2
mode=$3
rounds=${4:-20}
drain_seconds=${5:-420}
work=$(mktemp -d)
server=""
service=""
cleanup() {
  [ -n "$service" ] && kill -9 "$service" 2>/dev/null || true
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "${KEEP_WORK:-}" != 1 ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT
inbox=$work/inbox
done_folder=$work/done
received=$work/received
originals=$work/originals
mkdir -p "$inbox" "$done_folder" "$received" "$originals"

for i in $(seq -w 0 199); do
  printf 'booking %s\n%s\n' "$i" "$(head -c 300 /dev/urandom | base64 -w 0)" > "$originals/f$i.dat"
done
cp "$originals"/*.dat "$inbox/"
# One untyped location (the bytes go out unchanged), moved on once sent.
printf '1|1|Fault inbox|8|%s|%s||1\n' "$inbox" "$done_folder" > "$work/locations.txt"

start_server() {
  local port_args=()
  [ -n "${port:-}" ] && port_args=(--port "$port")
  # Emptied here, not by the server's redirection: that runs in the child,
  # maybe after the wait below has read the last server's lines.
  : > "$work/server.out"
  "$server_program" "${port_args[@]}" --locations "$work/locations.txt" --received "$received" \
    < /dev/null >> "$work/server.out" 2>&1 &
  server=$!
  # Deadlines are generous: they only cost time when the test fails, and the
  # programs may run under a sanitizer on a machine busy with other work.
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if grep -q "listening on 127.0.0.1:" "$work/server.out"; then break; fi
    sleep 0.1
  done
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out" | head -1)
  [ -n "$port" ] || { echo "the fake server did not start"; cat "$work/server.out"; exit 1; }
}
start_service() {
  KESTRIN_PROGRAM_FOLDER=$work KESTRIN_RUN_INTERVAL=1 KESTRIN_READY_DELAY=1 KESTRIN_LOST_CONNECTION_RETRY=1 \
    "$kestrin" > "$work/service.out" 2>&1 &
  service=$!
}
random_ms() { echo $(( $1 + RANDOM % ($2 - $1) )); }
pause_ms() { sleep "$(printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )))"; }
received_count() { find "$received" -maxdepth 1 -name 'f*.dat' | wc -l; }
pending_count() { find "$inbox" "$work/DFCache/1_1" -maxdepth 1 -type f 2>/dev/null | wc -l; }

port=""
start_server
printf '[Connection]\nHost=app0:127.0.0.1:%s\nCompanyID=1\nDataFeedID=1\nRetryInterval=1\n' "$port" > "$work/kestrin.ini"

if [ "$mode" = kill ]; then
  for round in $(seq 1 "$rounds"); do
    start_service
    pause_ms "$(random_ms 1000 6000)"
    kill -9 "$service"
    wait "$service" 2>/dev/null || true
    service=""
    echo "round $round: killed the service; $(received_count) received, $(pending_count) pending"
  done
  start_service
elif [ "$mode" = drop ]; then
  start_service
  for round in $(seq 1 "$rounds"); do
    pause_ms "$(random_ms 200 1500)"
    kill -9 "$server"
    wait "$server" 2>/dev/null || true
    server=""
    pause_ms "$(random_ms 200 2000)"
    start_server
    echo "round $round: dropped the server; $(received_count) received, $(pending_count) pending"
  done
else
  echo "mode must be kill or drop"
  exit 2
fi

# The last run drains what is left.
deadline=$((SECONDS + drain_seconds))
while [ "$SECONDS" -lt "$deadline" ]; do
  if [ "$(received_count)" -ge 200 ] && [ "$(pending_count)" -eq 0 ]; then break; fi
  sleep 0.1
done
kill -TERM "$service"
wait "$service" 2>/dev/null || true
service=""

failed=0
# Every file is whole somewhere: its source, a destination or the cache.
declare -A present=()
while IFS= read -r -d '' file; do
  present[$(md5sum < "$file" | cut -c1-32)]=1
done < <(find "$inbox" "$done_folder" "$work/DFCache" -type f -print0 2>/dev/null)
for original in "$originals"/*.dat; do
  name=$(basename "$original")
  digest=$(md5sum < "$original" | cut -c1-32)
  if [ -z "${present[$digest]:-}" ]; then
    echo "LOST: $name is whole in no folder"
    failed=1
  fi
  if ! cmp -s "$original" "$received/$name"; then
    echo "NOT RECEIVED: $name"
    failed=1
  fi
done
echo "$mode: $(received_count) of 200 received; $(pending_count) still pending"
if [ "$failed" != 0 ]; then
  KEEP_WORK=1
  exit 1
fi
echo "every file accounted for"
