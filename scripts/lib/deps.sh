# Shared by scripts/test, scripts/run and scripts/fuzz: installs the Debian
# packages the build needs when any of them is missing. Runs apt-get only
# when needed. libclang-rt-14-dev holds clang's libFuzzer and sanitizer
# runtimes (the fuzz preset).
ensure_deps() {
  local pkgs="cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
    libbenchmark-dev libsqlite3-dev sqlite3 libreadline-dev libncurses-dev tmux pkg-config"
  local missing=""
  for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}

# The win32 preset's own: the MinGW-w64 cross compilers (their POSIX-threads
# variant) and Wine, which runs the 32-bit test programs (wine32 is an i386
# package: the architecture is added first).
ensure_win32_deps() {
  local pkgs="g++-mingw-w64-i686 wine wine32:i386"
  local missing=""
  for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}
