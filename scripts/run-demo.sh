#!/usr/bin/env bash
# Builds kestrin and the fake application server, then runs both: the server
# hands out one location that watches inbox/ in the service's program folder
# and stores every booking it receives under received/; the service feeds it.
# Drop a booking file into inbox/ and look at received/ (and done/, where the
# service moves a file once it was sent). Ctrl-C, or any signal that ends the
# script, stops both. The first run installs packages and builds for several
# minutes before anything starts.
#
# Variables (the README lists them too):
#   KESTRIN_DEMO_FOLDER   the service's program folder (build/demo)
#   KESTRIN_DEMO_PORT     the fake server's request port (19860; messages on the next)
#   KESTRIN_DEMO_NO_BUILD 1: install and build nothing, run what is built
#   KESTRIN_DEMO_BIN      the build folder whose programs run (build/release)
#   JOBS                  compile jobs of the build (the number of cores)
#   KESTRIN_RUN_INTERVAL  seconds between two listings of inbox/ (5 here)
# Arguments are passed on to kestrin.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
folder=${KESTRIN_DEMO_FOLDER:-$root/build/demo}
# Not the README's by-hand example's port (19760, with 19761 for messages),
# so that the two can run at once.
port=${KESTRIN_DEMO_PORT:-19860}
if [ "${KESTRIN_DEMO_NO_BUILD:-}" != 1 ]; then
  echo "installing packages and building kestrin and the fake application server in build/release" \
    "(the first run takes several minutes; KESTRIN_DEMO_NO_BUILD=1 skips this)"
  bash scripts/setup-debian.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF
  cmake --build build/release -j "${JOBS:-$(nproc)}" --target kestrin fake_app_server
fi
bin=${KESTRIN_DEMO_BIN:-$root/build/release}
mkdir -p "$folder/inbox" "$folder/done" "$folder/received"
# One location of type 0: a MIR location, whose files of another recognised
# format (AIR, IUR, XML bookings) are read by the reader of that format, and
# those of no format by the MIR reader. Files move to done/ once sent. Its
# rules (one XPath each) empty, before a booking is sent, the names, titles,
# e-mail addresses and phone numbers of the passengers and of the people who
# booked or pay; names inside free texts and remarks go out as they stand.
rules=(
  '//*[Surname]'                 # each name block: AIR, MIR, IUR, BSI/PROTAS, Trainline
  '//Person'                     # Evolvi: passengers, contacts and agents
  '//FirstName[not(*)]'          # Trainline's people, TBF's name items
  '//FirstName/Name'
  '//LastName'
  '//Title[../FirstName]'
  '//PassengerName'              # MIR's and TBF's passenger-name texts
  '//TTrainlinePassenger/Name'   # Trainline: identification, delivery and billing
  '//DeliveryDetails'
  '//BillingDetails'
  '//NameOnCard'                 # names on payment cards
  '//CreditCard/Name'
  '//CreditCardHolderName'
  '//NameOnSF'
  '//PassportNumber'
  '//ReservationName'            # hotel guests, car reservations
  '//GuestTitle'
  '//GuestFirstName'
  '//GuestLastName'
  '//Email'                      # e-mail addresses
  '//EmailAddress'
  '//PROTAS/EM'
  '//Phone[Number]'              # phone numbers
  '//PhoneNumber[../FirstName]'
  '//PhoneNbr'
  '//PhoneData'
  '//PaxPhoneNumber'
  '//PhoneNo1'
  '//PhoneNo2'
  '//PhoneNo3'
)
# Fields after the eighth of a location line are its rules.
printf '1|1|Demo inbox|0|%s|%s||1' "$folder/inbox" "$folder/done" > "$folder/locations.txt"
printf '|%s' "${rules[@]}" >> "$folder/locations.txt"
printf '\n' >> "$folder/locations.txt"
printf '[Connection]\nHost=app0:127.0.0.1:%s\nCompanyID=1\nDataFeedID=1\nRetryInterval=5\n' "$port" \
  > "$folder/kestrin.ini"
# However the script ends (Ctrl-C, kill, the service stopping by itself), the
# service is stopped and waited for, then the server.
server=""
service=""
stop_both() {
  trap - EXIT INT TERM HUP
  if [ -n "$service" ]; then
    kill -TERM "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
}
trap stop_both EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
"$bin/tests/support/fake_app_server" --port "$port" --locations "$folder/locations.txt" \
  --received "$folder/received" < /dev/null > "$folder/fake_app_server.log" 2>&1 &
server=$!
echo "starting the fake application server on 127.0.0.1:$port"
# The service starts once the server listens, so that its first connection
# is taken. The server says so in its log's first lines.
for _ in $(seq 1 300); do
  grep -q '^listening on ' "$folder/fake_app_server.log" 2>/dev/null && break
  if ! kill -0 "$server" 2>/dev/null; then
    server=""
    echo "the fake application server did not start:" >&2
    cat "$folder/fake_app_server.log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^listening on ' "$folder/fake_app_server.log"; then
  echo "the fake application server does not listen after 30 s (log: $folder/fake_app_server.log)" >&2
  exit 1
fi
echo "fake application server on 127.0.0.1:$port (log: $folder/fake_app_server.log)"
echo "drop a booking file into $folder/inbox, for example:"
echo "  cp $root/tests/fixtures/bsi/wrapped.xml $folder/inbox/"
echo "and find what the server received in $folder/received 10 to 35 s later (the file itself moves to"
echo "$folder/done; a file of no booking format stays where it is, and the log in $folder/Logs names it)"
# The service runs as a child the script waits for, so that a signal to the
# script reaches the traps above at once.
KESTRIN_PROGRAM_FOLDER="$folder" KESTRIN_RUN_INTERVAL="${KESTRIN_RUN_INTERVAL:-5}" "$bin/src/app/kestrin" "$@" &
service=$!
status=0
wait "$service" || status=$?
service=""
exit "$status"
