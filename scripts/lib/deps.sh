# Shared by scripts/test, scripts/run and scripts/fuzz: installs the Debian
# packages the build needs when any of them is missing. Runs apt-get only
# when needed.

# Installs those of the named packages that are not installed yet (as root,
# apt-get update first). With --i386, adds the i386 architecture first.
install_missing() {
  local add_i386=0
  if [ "${1:-}" = --i386 ]; then
    add_i386=1
    shift
  fi
  local missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ "$add_i386" = 1 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update
  # shellcheck disable=SC2086  # one word per package
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}

# libclang-rt-14-dev holds clang's libFuzzer and sanitizer runtimes (the
# fuzz preset).
ensure_deps() {
  install_missing cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev libgtest-dev \
    libgmock-dev googletest libbenchmark-dev libsqlite3-dev sqlite3 libreadline-dev \
    libncurses-dev tmux pkg-config
}

# The win32 preset's own: the MinGW-w64 cross compilers (their POSIX-threads
# variant) and Wine, which runs the 32-bit test programs (wine32 is an i386
# package: the architecture is added first).
ensure_win32_deps() {
  install_missing --i386 g++-mingw-w64-i686 wine wine32:i386
}
