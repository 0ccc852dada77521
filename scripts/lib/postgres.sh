# A throw-away PostgreSQL server for the database tests: 127.0.0.1 only, a free port, a
# private socket folder, data in a temporary folder. start_test_postgres exports
# KESTRIN_TEST_PGHOST, _PGPORT, _PGDATABASE, _PGUSER and _PGPASSWORD, and _PGWRITER (a second role
# with the same password that owns nothing), or fails saying why (tests run by hand without these
# variables skip their PostgreSQL cases). stop_test_postgres undoes it.

test_postgres_bin=/usr/lib/postgresql/15/bin
test_postgres_dir=""

# Runs a server program as the server's owner: initdb and postgres refuse to run as root.
test_postgres_run() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# A free port on 127.0.0.1 outside the kernel's range for outgoing connections, so that no
# test's client socket takes it before the server listens: below the range where there is room
# (from 20000 when the range starts above it), else above it; only a range that takes every
# port from 1024 to 65535 leaves the server a port inside it. The range is read from the file
# given (the kernel's by default). Fails when no port of the choice is free.
test_postgres_free_port() {
  local range_file=${1:-/proc/sys/net/ipv4/ip_local_port_range} low=32768 high=60999 first=1024 last=65535
  local read_low read_high count start offset port
  # A range that does not read as one (two ports, the first not above the second) is not used.
  if read -r read_low read_high _ 2>/dev/null <"$range_file" && [[ $read_low =~ ^[0-9]{1,5}$ && $read_high =~ ^[0-9]{1,5}$ ]] &&
      [ "$((10#$read_low))" -ge 1 ] && [ "$((10#$read_low))" -le "$((10#$read_high))" ] && [ "$((10#$read_high))" -le 65535 ]; then
    low=$((10#$read_low)) high=$((10#$read_high))
  fi
  # Ports below 1024 are not the server's to take.
  if [ "$low" -gt 1024 ]; then
    last=$((low - 1))
    [ "$low" -le 20000 ] || first=20000
  elif [ "$high" -lt 65535 ]; then
    [ "$high" -lt 1024 ] || first=$((high + 1))
  fi
  count=$((last - first + 1))
  start=$(((RANDOM * 32768 + RANDOM) % count))
  for ((offset = 0; offset < count; offset++)); do
    port=$((first + (start + offset) % count))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  echo "no free port from $first to $last" >&2
  return 1
}

start_test_postgres() {
  if [ ! -x "$test_postgres_bin/initdb" ]; then
    echo "PostgreSQL 15 not found in $test_postgres_bin"
    return 1
  fi
  test_postgres_dir=$(mktemp -d)
  [ "$(id -u)" -eq 0 ] && chown postgres: "$test_postgres_dir"
  local port password data="$test_postgres_dir/data" superuser
  port=$(test_postgres_free_port) || { stop_test_postgres; return 1; }
  password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  superuser=$([ "$(id -u)" -eq 0 ] && echo postgres || id -un)

  # Local socket: trust (it lives in the owner-only folder); TCP: password.
  if ! test_postgres_run "$test_postgres_bin/initdb" -D "$data" -U "$superuser" --auth-local=trust \
      --auth-host=scram-sha-256 -E UTF8 --no-sync >"$test_postgres_dir/initdb.log" 2>&1; then
    echo "initdb failed:"
    cat "$test_postgres_dir/initdb.log"
    stop_test_postgres
    return 1
  fi
  if ! test_postgres_run "$test_postgres_bin/pg_ctl" -D "$data" -l "$test_postgres_dir/server.log" -w -s start \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$test_postgres_dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off"; then
    echo "PostgreSQL did not start:"
    cat "$test_postgres_dir/server.log"
    stop_test_postgres
    return 1
  fi
  test_postgres_run "$test_postgres_bin/psql" -q -h "$test_postgres_dir" -p "$port" -U "$superuser" -d postgres \
    -v ON_ERROR_STOP=1 -v password="$password" >/dev/null <<'SQL'
CREATE ROLE kestrin_test LOGIN PASSWORD :'password';
CREATE ROLE kestrin_test_writer LOGIN PASSWORD :'password';
CREATE DATABASE kestrin_test OWNER kestrin_test;
SQL
  export KESTRIN_TEST_PGHOST=127.0.0.1 KESTRIN_TEST_PGPORT=$port KESTRIN_TEST_PGDATABASE=kestrin_test
  export KESTRIN_TEST_PGUSER=kestrin_test KESTRIN_TEST_PGPASSWORD=$password KESTRIN_TEST_PGWRITER=kestrin_test_writer
}

stop_test_postgres() {
  [ -n "$test_postgres_dir" ] || return 0
  if [ -f "$test_postgres_dir/data/postmaster.pid" ]; then
    test_postgres_run "$test_postgres_bin/pg_ctl" -D "$test_postgres_dir/data" -m immediate -w -s stop || true
  fi
  rm -rf "$test_postgres_dir"
  test_postgres_dir=""
  unset KESTRIN_TEST_PGHOST KESTRIN_TEST_PGPORT KESTRIN_TEST_PGDATABASE KESTRIN_TEST_PGUSER KESTRIN_TEST_PGPASSWORD KESTRIN_TEST_PGWRITER
}
