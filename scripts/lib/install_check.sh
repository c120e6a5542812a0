# Used by scripts/test: installs a built tree into a temporary prefix,
# moves the installed tree, and checks it as a user would:
#   - the layout: versioned libraries, memsh's relative RUNPATH;
#   - memsh runs from the moved tree, finding the runtime and the driver
#     beside it without settings;
#   - examples/embed builds with find_package(OrvRuntime) against the
#     installation (not the build tree) and with pkg-config orv-runtime,
#     and runs;
#   - examples/embed builds with the checkout as a subproject
#     (add_subdirectory: no tests, benchmarks or console, no GoogleTest).
# install_check <build dir> <jobs>
# Runs in a subshell of its own: its settings and its cleanup stay there.
install_check() (
  build=$1 jobs=$2 root=$(pwd)
  tmp=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$tmp'" EXIT
  unset ORV_DRIVER_PATH
  log=$tmp/log
  fail() {
    [ -f "$log" ] && cat "$log" >&2
    echo "install check: $*" >&2
    exit 1
  }

  cmake --install "$build" --prefix "$tmp/prefix" >"$log" || fail "install failed"
  p=$tmp/prefix
  [ -L "$p/lib/libOrvRUN.so.0" ] && [ -L "$p/lib/libOrvMEMX.so.0" ] ||
    fail "no versioned libraries in $p/lib"
  # (Outputs are read whole: grep -q ending early would break the pipe.)
  dyn=$(readelf -dW "$p/lib/libOrvRUN.so.0")
  grep -q 'SONAME.*\[libOrvRUN\.so\.0\]' <<<"$dyn" || fail "libOrvRUN.so has no versioned SONAME"
  dyn=$(readelf -dW "$p/bin/memsh")
  grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib\]' <<<"$dyn" || fail "memsh has no RUNPATH \$ORIGIN/../lib"

  # From here on only the moved tree exists.
  mv "$p" "$tmp/moved"
  p=$tmp/moved
  "$p/bin/memsh" -c "file Q name 'installed' create; long Id; key ById +Id; end" \
    -c "create Q; open Q; Q.Id = 1; add Q; add Q; expect error 40; records Q; expect value 1" \
    >"$log" 2>&1 ||
    fail "memsh of the moved installation failed"

  cmake -S examples/embed -B "$tmp/embed" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$p" >"$log" 2>&1 &&
    cmake --build "$tmp/embed" -j "$jobs" >>"$log" 2>&1 ||
    fail "examples/embed does not build with find_package(OrvRuntime)"
  deps=$(ldd "$tmp/embed/orv_embed")
  grep -q "$p/lib/libOrvRUN.so.0" <<<"$deps" ||
    fail "examples/embed is not linked with the installed runtime"
  "$tmp/embed/orv_embed" >"$log" 2>&1 || fail "examples/embed (find_package) failed"

  flags=$(PKG_CONFIG_PATH="$p/lib/pkgconfig" pkg-config --cflags --libs orv-runtime) ||
    fail "pkg-config knows no orv-runtime"
  # shellcheck disable=SC2086
  c++ -std=c++20 -o "$tmp/embed_pc" examples/embed/embed.cc $flags -Wl,-rpath,"$p/lib" \
    >"$log" 2>&1 || fail "examples/embed does not build with pkg-config"
  "$tmp/embed_pc" >"$log" 2>&1 || fail "examples/embed (pkg-config) failed"

  # No optimisation: this build only shows that the checkout builds as a
  # subproject.
  cmake -S examples/embed -B "$tmp/sub" -G Ninja -DORV_SOURCE_DIR="$root" >"$log" 2>&1 &&
    cmake --build "$tmp/sub" -j "$jobs" --target orv_embed >>"$log" 2>&1 ||
    fail "examples/embed does not build with add_subdirectory"
  "$tmp/sub/orv_embed" >"$log" 2>&1 || fail "examples/embed (add_subdirectory) failed"
  echo "install check: installed, moved, memsh ran; examples/embed built with" \
    "find_package, pkg-config and add_subdirectory, and ran"
)
