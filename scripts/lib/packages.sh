# Installs the Debian packages Kestrin needs that are not installed yet.
kestrin_packages=(
  cmake ninja-build g++ binutils pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-multimedia-dev
  libsqlite3-dev sqlite3 xvfb x11-utils xauth dbus dbus-daemon dbus-x11 postgresql
  unixodbc unixodbc-dev libsqliteodbc ccache
  trayer fonts-dejavu-core
  xdotool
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
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
