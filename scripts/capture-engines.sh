#!/usr/bin/env bash
# Starts and stops the database engines the capture tests read from, each in
# a folder of its own under the build tree and on a socket of its own.
#   source scripts/capture-engines.sh; capture_engines_start
#   capture_engines_stop
# Exports KESTRIN_TEST_MARIADB_SOCKET for the tests (user "capture",
# password "capture-pw", database "capture", which may also read the
# statistics tables mysql.table_stats and mysql.column_stats),
# KESTRIN_TEST_MARIADB_OTHER_SOCKET, a second, small server with the same user
# and database whose SQL mode reads "..." as a name (ANSI_QUOTES), which the
# tests also reach as another server behind a proxy, and FIREBIRD_LOCK, the
# lock folder of the Firebird engine the tests embed (their databases are
# files the tests make).

# Starts a MariaDB server in folder $1 with the test user and database;
# further arguments go to the server. Echoes its pid; its socket is
# $1/mysqld.sock.
capture_mariadb_start() {
  local dir=$1
  shift
  local data=$dir/data socket=$dir/mysqld.sock
  local user_args=()
  [ "$(id -u)" -ne 0 ] || user_args=(--user=root)
  # A folder of temporary files of its own: a server starting removes every
  # "#sql" file of its temporary folder, a running one's too, so two runs on
  # one machine sharing /tmp would break each other's queries.
  mkdir -p "$dir/tmp"
  TMPDIR=$dir/tmp mariadb-install-db --no-defaults --datadir="$data" --auth-root-authentication-method=socket \
    --skip-test-db "${user_args[@]}" >"$dir/install.log" 2>&1
  mariadbd --no-defaults --datadir="$data" --socket="$socket" --skip-networking --tmpdir="$dir/tmp" \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 "${user_args[@]}" "$@" >"$dir/server.log" 2>&1 &
  local pid=$!
  # Up to 2 minutes by the clock: a machine busy with other work starts it slowly.
  local deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -S "$socket" ] && mariadb --no-defaults --socket="$socket" -u root -e "SELECT 1" >/dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb --no-defaults --socket="$socket" -u root >>"$dir/install.log" 2>&1 <<'SQL'
CREATE DATABASE capture CHARACTER SET utf8mb4;
CREATE USER 'capture'@'localhost' IDENTIFIED BY 'capture-pw';
GRANT ALL ON capture.* TO 'capture'@'localhost';
-- The tests look at the statistics a request must not write.
GRANT SELECT ON mysql.table_stats TO 'capture'@'localhost';
GRANT SELECT ON mysql.column_stats TO 'capture'@'localhost';
SQL
  echo "$pid"
}

capture_engines_start() {
  local root
  # A short path: a Unix socket's path is limited to about 100 bytes.
  root=$(mktemp -d /tmp/kestrin-engines.XXXXXX)
  CAPTURE_ENGINES_ROOT=$root
  mkdir -p "$root/firebird-lock"
  export FIREBIRD_LOCK=$root/firebird-lock
  if command -v mariadb-install-db >/dev/null && command -v mariadbd >/dev/null; then
    CAPTURE_MARIADB_PID=$(capture_mariadb_start "$root/mariadb" --innodb-buffer-pool-size=64M)
    export KESTRIN_TEST_MARIADB_SOCKET=$root/mariadb/mysqld.sock
    CAPTURE_MARIADB_OTHER_PID=$(capture_mariadb_start "$root/other" --innodb-buffer-pool-size=8M \
      --performance-schema=OFF \
      --sql-mode=ANSI_QUOTES,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION)
    export KESTRIN_TEST_MARIADB_OTHER_SOCKET=$root/other/mysqld.sock
  else
    echo "capture engines: MariaDB server not installed" >&2
  fi
}

capture_engines_stop() {
  local pid
  for pid in "${CAPTURE_MARIADB_PID:-}" "${CAPTURE_MARIADB_OTHER_PID:-}"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    # The server is no child of this shell (its pid came through $( )): its
    # end is watched for, up to a minute, and then forced.
    local deadline=$((SECONDS + 60))
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  CAPTURE_MARIADB_PID=
  CAPTURE_MARIADB_OTHER_PID=
  [ -z "${CAPTURE_ENGINES_ROOT:-}" ] || rm -rf "$CAPTURE_ENGINES_ROOT"
}
