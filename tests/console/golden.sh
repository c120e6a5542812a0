#!/bin/sh
# Runs memsh and compares what it printed (standard output and error, in
# order) and its exit status with a golden file.
#   golden.sh MEMSH GOLDEN [-stdin FILE] [ARGS...]
# Runs in the folder of GOLDEN, so scripts name their fixtures relatively.
# Line ends are compared as "\n": a Windows build writes "\r\n".
# Set MEMSH_UPDATE_GOLDEN=1 to rewrite the golden file instead.
set -u
memsh=$1
golden=$2
shift 2
input=/dev/null
if [ "${1:-}" = "-stdin" ]; then
  input=$2
  shift 2
fi
cd "$(dirname "$golden")" || exit 2
actual=$(mktemp)
trap 'rm -f "$actual" "$actual.raw"' EXIT
"$memsh" "$@" <"$input" >"$actual.raw" 2>&1
status=$?
tr -d '\r' <"$actual.raw" >"$actual"
rm -f "$actual.raw"
echo "exit $status" >>"$actual"
if [ "${MEMSH_UPDATE_GOLDEN:-}" = 1 ]; then
  cp "$actual" "$golden"
  exit 0
fi
if ! diff -u "$golden" "$actual"; then
  echo "memsh output differs from $golden" >&2
  exit 1
fi
