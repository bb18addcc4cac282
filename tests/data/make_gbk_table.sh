#!/bin/sh
# Writes gbk_table.txt: every two-byte GBK code (lead 81-FE, trail 40-FE but 7F)
# as the C library's iconv decodes it, one line a lead byte: the lead in hex, a
# tab, then its 190 characters in trail order, U+FFFD where CP936 has none.
# The codec test holds both codec sides to this table.
set -eu
cd "$(dirname "$0")"
replacement=$(printf '\357\277\275')
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
trails=$(seq 64 254 | grep -vx 127 | xargs printf '%03o ')
lead=129
while [ "$lead" -le 254 ]; do
  # One code a line, so an unmapped one (dropped by -c) leaves an empty line.
  l=$(printf %03o "$lead")
  codes=""
  for t in $trails; do codes="$codes\\$l\\$t\\n"; done
  chars=$(printf "$codes" | iconv -c -f CP936 -t UTF-8 | sed "s/^\$/$replacement/")
  [ "$(printf '%s\n' "$chars" | wc -l)" -eq 190 ] || { echo "lead $lead: not 190 codes" >&2; exit 1; }
  printf '%02X\t%s\n' "$lead" "$(printf '%s' "$chars" | tr -d '\n')" >> "$tmp"
  lead=$((lead + 1))
done
mv "$tmp" gbk_table.txt
trap - EXIT
