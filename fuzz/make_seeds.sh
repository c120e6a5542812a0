#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
#   console    the examples (examples/*.msh), the tests' scripts
#              (tests/console/*.msh) and a grammar-made set: scripts drawn
#              from the console's grammar (docs/console.md). Bash draws a
#              new random seed in every subshell, so each run writes another
#              sample; the committed set is one of them, and any sample
#              serves as seeds
#   drvstring  driver strings: the switch in its spellings, values, blanks,
#              markers and cuts
#   entry      byte programs for entry_fuzz.cc: each byte pattern a start
#              that reaches a different kind of step
# Run from anywhere; rewrites the three folders.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus
rm -rf "$out/console" "$out/drvstring" "$out/entry"
mkdir -p "$out/console" "$out/drvstring" "$out/entry"

# ---- console ---------------------------------------------------------------
for f in examples/*.msh; do cp "$f" "$out/console/example_$(basename "$f")"; done
for f in tests/console/*.msh; do cp "$f" "$out/console/test_$(basename "$f")"; done

RANDOM=1414
pick() {  # pick WORD...: one of the words
  local a=("$@")
  printf '%s' "${a[RANDOM % ${#a[@]}]}"
}
num() {  # num: a number that is often at an edge
  pick 0 1 2 3 -1 7 12 255 256 65535 65536 -32768 2147483647 -2147483648 4294967295 \
    "$((RANDOM % 100))" "$((RANDOM % 10))" 0x42 0x22 1.5 -0.25 2024-02-29 1800-12-28 12:30:05.25
}
text() {
  pick "'Smith'" "'jones'" "''" "'it''s'" "x'00ff10'" "\"dq\"" "'$(printf '%*s' $((RANDOM % 40)) '' | tr ' ' x)'" \
    "'Ab cD'" "x''" "'1990-05-17'" "'-12.5'"
}
value() { if ((RANDOM % 2)); then num; else text; fi; }

# One declaration: sets fields, keys, memos, blobs (labels) for the statements.
declare_file() {
  local label=$1
  fields=() keys=() memos=() blobs=()
  local attrs
  attrs=$(pick "" "create" "create thread" "name ''" "create notrace" "thread create" \
    "create string '/THREADEDCONTENT' thread" "driver 'MEMORY' create" "owner 'pw' create")
  echo "file $label name '$(pick t1 t2 shared T1 "")' $attrs"
  local n=$((RANDOM % 6 + 1)) i
  for ((i = 1; i <= n; i++)); do
    local fl="F$i"
    case $((RANDOM % 10)) in
      0) echo "  long $fl" ;;
      1) echo "  string $fl $(pick 1 5 20 100)" ;;
      2) echo "  cstring $fl $(pick 2 9 30)" ;;
      3) echo "  pstring $fl $(pick 2 6 40)" ;;
      4) echo "  decimal $fl $(pick 5 9 15) $(pick 0 2 4)" ;;
      5) echo "  $(pick byte short ushort ulong date time sreal real bfloat4 bfloat8) $fl" ;;
      6) echo "  short $fl dim $(pick 2 3 '2 3')" ;;
      7) echo "  group $fl"; echo "    string ${fl}a 10"; echo "    long ${fl}b"; echo "  end" ;;
      8) echo "  pdecimal $fl $(pick 3 5 7) $(pick 0 1 3)" ;;
      9) echo "  type $(pick 1 3 6 12 18 22) $fl $(pick 1 4 8)" ;;
    esac
    fields+=("$fl")
  done
  if ((RANDOM % 3 == 0)) && ((n >= 2)); then
    echo "  string Ov 4 over F1"
  fi
  local k=$((RANDOM % 3))
  for ((i = 1; i <= k; i++)); do
    echo "  $(pick key key index) K$i $(pick + - '')${fields[RANDOM % n]} $(pick '' "+${fields[0]}") $(pick '' dup opt nocase 'dup nocase' 'attr 8')"
    keys+=("K$i")
  done
  if ((RANDOM % 2)); then echo "  dynamic index D"; keys+=("D"); fi
  if ((RANDOM % 2)); then echo "  memo M $(pick 10 40 200) $(pick '' binary)"; memos+=("M"); fi
  if ((RANDOM % 2)); then echo "  blob B $(pick '' text)"; blobs+=("B"); fi
  echo "end"
}

statement() {
  local f=$1
  local fld="$f.${fields[RANDOM % ${#fields[@]}]}"
  local key="$f.${keys[RANDOM % (${#keys[@]} > 0 ? ${#keys[@]} : 1)]:-K1}"
  case $((RANDOM % 40)) in
    0) echo "create $f" ;;
    1) echo "open $f $(pick '' 0x42 0x22 'read write deny none' 'read deny all' 0x40)" ;;
    2) echo "close $f" ;;
    3 | 4 | 5) echo "$fld = $(value); add $f" ;;
    6) echo "append $f" ;;
    7) echo "put $f $(pick '' 'at 1' 'at 2' 'at -1')" ;;
    8) echo "delete $f" ;;
    9) echo "set $f $(pick '' "by $key" 'at 2')" ;;
    10) echo "set $key $(pick '' 'by value' 'at 1' 'by value at 2')" ;;
    11) echo "next $f" ;;
    12) echo "previous $f" ;;
    13) echo "skip $f $(num)" ;;
    14) echo "get $f $(pick 1 2 3 0 -1)" ;;
    15) echo "get $key $(pick '' 'entry 1' 'entry 9')" ;;
    16) echo "\$p = position $(pick "$f" "$key"); reset $(pick "$f" "$key") \$p" ;;
    17) echo "records $(pick "$f" "$key" "$f exceed 2")" ;;
    18) echo "build $(pick "$f" "$key" "$f.D '$(pick +F1 -F1 'F1,-F2' bad)'")" ;;
    19) echo "$(pick null setnull setnonnull) $(pick "$f" "$fld")" ;;
    20) echo "nulls $f $(pick '' "= '0101'" "= '1'")" ;;
    21) echo "prop $(pick "$f" "$fld" "$key") $(pick name label fields keys drvstring 29458 29466 31745 type size) $(pick '' 'index 1' "= $(value)")" ;;
    22) echo "propx $f $(pick name 29460 29455 29529)" ;;
    23) if ((${#blobs[@]})); then
          echo "blob $(pick read write size prop) $f.B $(pick '' "'bytes' at $(pick 0 4 100)" '0 9' size 'size = 3' changed)"
        else echo "show $f"; fi ;;
    24) if ((${#memos[@]})); then echo "$f.M = $(text)"; else echo "show $fld"; fi ;;
    25) echo "clear $f $(pick '' high low -1 1)" ;;
    26) echo "\$s = snapshot save $f $(pick '' noblobs); $(statement_simple "$f"); snapshot restore $f \$s $(pick '' norecord); snapshot free $f \$s" ;;
    27) echo "command $f '$(pick REGISTER IMPORTFILE CLEANUP register)'" ;;
    28) echo "$(pick recordsize keynumber name stream lock watch probe) $f" ;;
    29) echo "op $f $(pick 2 24 32 33 41 60 72 86 91 95 98 104 107) $(pick '' "key $key" 1 '1 2' "'x'" 'text')" ;;
    30) echo "list $f $(pick '' "by ${key#*.}" 'limit 2' 'as csv' 'as json' 'as line')" ;;
    31) echo "expect $(pick ok error 'error 40' 'value 1' "rows $((RANDOM % 4))" "$fld = $(value)")" ;;
    32) echo "repeat $((RANDOM % 20)) { $fld = \$i; add $f }" ;;
    33) echo "on T$((RANDOM % 2)) $(statement_simple "$f")" ;;
    34) echo "copy $f '$(pick copy1 t2 '')'; rename $f '$(pick r1 t1 '')'" ;;
    35) echo "remove $f" ;;
    36) echo "duplicate $(pick "$f" "$key")" ;;
    37) echo "builder $f $(pick '' 'toggle 1 accept 3' 'accept 4' close 'toggle 1 toggle 1 accept 3')" ;;
    38) echo "empty $f" ;;
    *) echo "$(pick print show mode) $(pick "$f" "$fld" json box \$p "'text'")" ;;
  esac
}

statement_simple() {
  local f=$1
  pick "next $f" "add $f" "set $f" "previous $f" "records $f" "get $f 1" "delete $f"
}

for ((s = 1; s <= 80; s++)); do
  {
    files=$((RANDOM % 2 + 1))
    for ((j = 1; j <= files; j++)); do
      declare_file "F$j"
      echo "create F$j; open F$j"
      for ((r = 0; r < RANDOM % 5; r++)); do echo "F$j.${fields[0]} = $r; add F$j"; done
      steps=$((RANDOM % 30 + 5))
      for ((i = 0; i < steps; i++)); do statement "F$j"; done
    done
  } > "$out/console/grammar_$(printf '%03d' "$s").msh"
done

# ---- drvstring -------------------------------------------------------------
i=0
while IFS= read -r line; do
  i=$((i + 1))
  printf '%s' "$line" > "$out/drvstring/$(printf '%02d' "$i").txt"
done <<'EOF'
/THREADEDCONTENT
threadedcontent
/ThreadedContent /OTHER=1
THREADEDCONTENT=yes
/THREADEDCONTENT = 1 /X
  /  THREADEDCONTENT
/X THREADEDCONTENT
/X=THREADEDCONTENT
//THREADEDCONTENT//
/THREADEDCONTENT/THREADEDCONTENT
/A /B= /C = x y /D
=/=/=
/THREADEDCONTENTX
/THREADEDCONTEN
	/THREADEDCONTENT	/B	=	c
/
EOF
printf '/THREADEDCONTENT\0/X' > "$out/drvstring/nul_inside.txt"
printf '/%0300d' 0 > "$out/drvstring/long_name.txt"

# ---- entry -----------------------------------------------------------------
# The first 64 bytes fill the buffer that pointer items point into; the
# next byte shapes the files; then steps (see entry_fuzz.cc).
RANDOM=99
for ((s = 1; s <= 24; s++)); do
  {
    for ((i = 0; i < 64; i++)); do printf "\\x$(printf %02x $((RANDOM % 256)))"; done
    printf "\\x$(printf %02x $((s * 9 % 256)))"
    for ((i = 0; i < 20; i++)); do
      kind=$(( (RANDOM % 3 == 0) ? RANDOM % 24 : 24 + RANDOM % 232 ))
      printf "\\x$(printf %02x $kind)"
      for ((b = 0; b < 14; b++)); do printf "\\x$(printf %02x $((RANDOM % 256)))"; done
    done
  } > "$out/entry/seq_$(printf '%02d' "$s").bin"
done
echo "seeds written to $out/{console,drvstring,entry}"
