# The Debian packages Kestrin needs, installed when missing. kestrin_packages is what building
# and running need; a script that needs more adds to it before install_missing_packages
# (kestrin_test_packages for the tests).
kestrin_packages=(
  cmake ninja-build g++ binutils pkg-config ccache
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-multimedia-dev
  libsqlite3-dev sqlite3 unixodbc unixodbc-dev libxcb1-dev fonts-dejavu-core
)

# Displays and window tools for the smoke tests, the bus daemon the tests start for themselves,
# the SQLite ODBC driver, and PostgreSQL 15's programs for the tests' throw-away server
# (scripts/lib/postgres.sh).
kestrin_test_packages=(
  xvfb x11-utils xauth trayer xdotool
  dbus-daemon dbus-x11
  libsqliteodbc
  postgresql-15
)

install_missing_packages() {
  local missing=()
  for package in "${kestrin_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # The server package makes and starts a system database cluster on its first install; the
  # tests start servers of their own, so none is made. The setting is there for this install only.
  local no_cluster=/etc/postgresql-common/createcluster.d/kestrin-no-main-cluster.conf
  if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
    $sudo mkdir -p "$(dirname "$no_cluster")"
    echo "create_main_cluster = false" | $sudo tee "$no_cluster" >/dev/null
  fi
  local status=0
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  $sudo rm -f "$no_cluster"
  return $status
}
