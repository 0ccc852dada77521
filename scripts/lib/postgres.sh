# A throw-away PostgreSQL server for the database tests: 127.0.0.1 only, a free port, a
# private socket folder, data in a temporary folder. start_test_postgres exports
# KESTRIN_TEST_PGHOST, _PGPORT, _PGDATABASE, _PGUSER and _PGPASSWORD, or fails saying why (tests
# run by hand without these variables skip their PostgreSQL cases). stop_test_postgres undoes it.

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

# A random port on 127.0.0.1 that nothing listens on, below the kernel's range for outgoing
# connections, so that no test's client socket takes it before the server listens.
test_postgres_free_port() {
  local port first=20000 end
  end=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$end" -gt $((first + 1000)) ] || first=1024
  while :; do
    port=$((first + RANDOM % (end - first)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

start_test_postgres() {
  if [ ! -x "$test_postgres_bin/initdb" ]; then
    echo "PostgreSQL 15 not found in $test_postgres_bin"
    return 1
  fi
  test_postgres_dir=$(mktemp -d)
  [ "$(id -u)" -eq 0 ] && chown postgres: "$test_postgres_dir"
  local port password data="$test_postgres_dir/data" superuser
  port=$(test_postgres_free_port)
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
CREATE DATABASE kestrin_test OWNER kestrin_test;
SQL
  export KESTRIN_TEST_PGHOST=127.0.0.1 KESTRIN_TEST_PGPORT=$port KESTRIN_TEST_PGDATABASE=kestrin_test
  export KESTRIN_TEST_PGUSER=kestrin_test KESTRIN_TEST_PGPASSWORD=$password
}

stop_test_postgres() {
  [ -n "$test_postgres_dir" ] || return 0
  if [ -f "$test_postgres_dir/data/postmaster.pid" ]; then
    test_postgres_run "$test_postgres_bin/pg_ctl" -D "$test_postgres_dir/data" -m immediate -w -s stop || true
  fi
  rm -rf "$test_postgres_dir"
  test_postgres_dir=""
  unset KESTRIN_TEST_PGHOST KESTRIN_TEST_PGPORT KESTRIN_TEST_PGDATABASE KESTRIN_TEST_PGUSER KESTRIN_TEST_PGPASSWORD
}
