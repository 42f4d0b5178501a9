#!/usr/bin/env bash
# Starts and stops the database engines the capture tests read from, each in
# a folder of its own under the build tree and on a socket of its own.
#   source scripts/capture-engines.sh; capture_engines_start
#   capture_engines_stop
# Exports KESTRIN_TEST_MARIADB_SOCKET for the tests (user "capture",
# password "capture-pw", database "capture", which may also read the
# statistics tables mysql.table_stats and mysql.column_stats) and FIREBIRD_LOCK, the lock
# folder of the Firebird engine the tests embed (their databases are files
# the tests make).

capture_engines_start() {
  local root
  # A short path: a Unix socket's path is limited to about 100 bytes.
  root=$(mktemp -d /tmp/kestrin-engines.XXXXXX)
  CAPTURE_ENGINES_ROOT=$root
  mkdir -p "$root/mariadb" "$root/firebird-lock"
  export FIREBIRD_LOCK=$root/firebird-lock
  local data=$root/mariadb/data socket=$root/mariadb/mysqld.sock
  local user_args=()
  [ "$(id -u)" -ne 0 ] || user_args=(--user=root)
  if command -v mariadb-install-db >/dev/null && command -v mariadbd >/dev/null; then
    mariadb-install-db --no-defaults --datadir="$data" --auth-root-authentication-method=socket \
      --skip-test-db "${user_args[@]}" >"$root/mariadb/install.log" 2>&1
    mariadbd --no-defaults --datadir="$data" --socket="$socket" --skip-networking \
      --pid-file="$root/mariadb/mysqld.pid" --log-error="$root/mariadb/error.log" \
      --innodb-buffer-pool-size=64M --character-set-server=utf8mb4 "${user_args[@]}" >"$root/mariadb/server.log" 2>&1 &
    CAPTURE_MARIADB_PID=$!
    # Up to 2 minutes by the clock: a machine busy with other work starts it slowly.
    local deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
      [ -S "$socket" ] && mariadb --no-defaults --socket="$socket" -u root -e "SELECT 1" >/dev/null 2>&1 && break
      sleep 0.1
    done
    mariadb --no-defaults --socket="$socket" -u root <<'SQL'
CREATE DATABASE capture CHARACTER SET utf8mb4;
CREATE USER 'capture'@'localhost' IDENTIFIED BY 'capture-pw';
GRANT ALL ON capture.* TO 'capture'@'localhost';
-- The tests look at the statistics a request must not write.
GRANT SELECT ON mysql.table_stats TO 'capture'@'localhost';
GRANT SELECT ON mysql.column_stats TO 'capture'@'localhost';
SQL
    export KESTRIN_TEST_MARIADB_SOCKET=$socket
  else
    echo "capture engines: MariaDB server not installed" >&2
  fi
}

capture_engines_stop() {
  if [ -n "${CAPTURE_MARIADB_PID:-}" ]; then
    kill "$CAPTURE_MARIADB_PID" 2>/dev/null || true
    wait "$CAPTURE_MARIADB_PID" 2>/dev/null || true
    CAPTURE_MARIADB_PID=
  fi
  [ -z "${CAPTURE_ENGINES_ROOT:-}" ] || rm -rf "$CAPTURE_ENGINES_ROOT"
}
