#!/bin/sh
# Lists the same rows with memsh and with the sqlite3 shell, side by side,
# in box, csv and json, and prints the best time of each.
#
#   bench/listing_vs_sqlite.sh [MEMSH] [ROWS] [ROUNDS] [OUT]
#
# MEMSH defaults to build/bin/memsh, ROWS to 1000000, ROUNDS to 5, OUT (where
# the listings go) to /dev/null. Both tools hold the rows in memory: a
# memsh table of a LONG and a STRING(12) with one key, and an in-memory
# sqlite table of an integer primary key and a text, the same values in
# both (Id 1..ROWS, Name the Id as text). Each tool times its own listing
# (memsh `timer on`, sqlite `.timer on`), so filling the table is not
# counted. The rounds alternate between the tools; the best round counts.
set -eu
memsh=${1:-build/bin/memsh}
rows=${2:-1000000}
rounds=${3:-5}
out=${4:-/dev/null}
command -v sqlite3 >/dev/null || {
  echo "sqlite3 is not installed (apt-get install sqlite3)" >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/memsh.msh" <<EOF
file T name 'bench_listing' create
  long Id
  string Name 12
  key K +Id
end
create T; open T
repeat $rows { T.Id = \$i; T.Name = \$i; add T }
output '$out'
timer on
list T as box
list T as csv
list T as json
EOF
cat >"$work/sqlite.sql" <<EOF
create table t(Id integer primary key, Name text);
with recursive c(i) as (select 1 union all select i + 1 from c where i < $rows)
  insert into t select i, i from c;
.output $out
.timer on
.mode box
select * from t;
.mode csv
select * from t;
.mode json
select * from t;
EOF

# The three times of one run, in ms: box csv json.
run_memsh() { "$memsh" "$work/memsh.msh" | sed -n 's/^time: \([0-9.]*\) ms$/\1/p' | tail -3 | tr '\n' ' '; }
run_sqlite() {
  sqlite3 :memory: <"$work/sqlite.sql" | sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' |
    tail -3 | awk '{ printf "%.1f ", $1 * 1000 }'
}

best() { # best of the values in $1 (space separated) for column $2
  echo "$1" | awk -v c="$2" '{ if (NR == 1 || $c < b) b = $c } END { printf "%.0f", b }'
}

m_all="" s_all=""
i=0
while [ $i -lt "$rounds" ]; do
  m_all="$m_all$(run_memsh)
"
  s_all="$s_all$(run_sqlite)
"
  i=$((i + 1))
done
m_all=$(printf '%s' "$m_all" | sed '/^ *$/d')
s_all=$(printf '%s' "$s_all" | sed '/^ *$/d')

echo "listing $rows rows to $out, best of $rounds rounds (ms)"
printf '%-6s %8s %8s\n' mode memsh sqlite3
col=1
for mode in box csv json; do
  printf '%-6s %8s %8s\n' "$mode" "$(best "$m_all" $col)" "$(best "$s_all" $col)"
  col=$((col + 1))
done
