#!/usr/bin/env bash
# End-to-end collection benchmark: a run of ITEMS items against the sandbox
# with LATENCY ms per answer, beside the bound five fully busy workers allow
# and beside curl fetching the same addresses five at a time.
#
# The addresses for curl: the signed gateway address of every item (signed
# here with md5sum, exactly as the program signs them, with the first
# credential) and every picture address the answers name (main, property and
# description pictures), description pictures twice because the run fetches
# each twice (once to learn its type, once for the content). So curl does the
# same requests as the run, minus the program's work between them.
#
# Usage: bench/collection_bench.sh [ITEMS] [LATENCY_MS]   (defaults 300 20)
# Writes the "## Collection run" section of bench/RESULTS.md (other sections
# are kept). Needs build/release (configured by scripts/demo or by hand).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
items="${1:-300}"
latency="${2:-20}"
build="$root/build/release"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target zantiro-cli zantiro-sandbox >/dev/null

work="$(mktemp -d /tmp/zantiro-bench.XXXXXX)"
sandbox_pid=""
cleanup() {
  [ -n "$sandbox_pid" ] && { kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; }
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }

"$build/zantiro-sandbox" --port 0 --items "$items" --latency-ms "$latency" \
  --write-server-ini "$work/server.ini" --write-list "$work/list.txt" \
  >"$work/sandbox.out" 2>"$work/sandbox.log" &
sandbox_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/sandbox.out" ] && break
  sleep 0.05
done
port="$(head -n 1 "$work/sandbox.out" | sed -n 's|^listening on http://127.0.0.1:||p')"
[ -n "$port" ] || { echo "bench: the sandbox did not start" >&2; exit 1; }

# The demo's settings: description pictures on, 5.x layout.
printf '%s\r\n' '[DL_PIC]' 'download=真' 'taobao_only=假' 'fall=3' '[SAVE]' 'type=5' |
  iconv -f UTF-8 -t GBK >"$work/options.ini"

# --- our run ------------------------------------------------------------------
start="$(now)"
"$build/zantiro-cli" run --list "$work/list.txt" --out "$work/out/package.csv" \
  --options "$work/options.ini" --server "$work/server.ini" >"$work/run.log"
ours="$(calc "$(now) - $start")"
summary="$(tail -n 1 "$work/run.log")"

count() { grep -c -- "$1" "$work/run.log" || true; }
gateway=$(( $(count '线程：[0-9]  开始下载 第：') + $(count '正在尝试下一组App') ))
main=$(count '张 宝贝主图数据')
prop=$(count '张 销售属性图片数据')
desc=$(count '个宝贝 描述图片 [0-9]*/[0-9]*$')
again=$(count '正在重新下载')
requests=$(( 1 + gateway + main + prop + 2 * desc + again ))
bound="$(calc "$requests * $latency / 5 / 1000")"

# --- the same addresses with curl ----------------------------------------------
base="http://127.0.0.1:$port"
preset="$(curl -s "$base/zntr_api//app3.xml")"
# The first credential: the first appkey/appsecret pair of the document.
key="$(printf '%s' "$preset" | grep -o 'appkey="[^"]*"' | head -n 1 | cut -d'"' -f2)"
secret="$(printf '%s' "$preset" | grep -o 'appsecret="[^"]*"' | head -n 1 | cut -d'"' -f2)"
fields='prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty '
stamp="$(date '+%Y-%m-%d %H:%M:%S')"
mkdir -p "$work/answers"
: >"$work/gateway.cfg"
iconv -f GBK -t UTF-8 "$work/list.txt" | tr -d '\r' | awk -F'[|][|]' '{print $2}' | while read -r id; do
  sign="$(printf '%s' "${secret}app_key${key}fields${fields}formatxmlmethodtaobao.item.getnum_iid${id}sign_methodmd5timestamp${stamp}v2.0${secret}" |
    md5sum | cut -c1-32 | tr a-f A-F)"
  query="app_key=$key&fields=$fields&format=xml&method=taobao.item.get&num_iid=$id&sign_method=md5&timestamp=$stamp&v=2.0&sign=$sign"
  printf 'url = "%s"\noutput = "%s"\n' "$base/router/rest?${query// /%20}" "$work/answers/$id.xml" >>"$work/gateway.cfg"
done
# Untimed pass: the answers tell the picture addresses.
curl -s --parallel --parallel-max 5 -K "$work/gateway.cfg" 2>/dev/null

# Picture addresses as the run fetches them: "&amp;" as "&", Chinese
# characters as percent-encoded GBK bytes.
answers_utf8() {
  local f
  for f in "$work"/answers/*.xml; do
    if head -c 200 "$f" | grep -qi 'encoding="utf-8"'; then cat "$f"; else iconv -c -f GBK -t UTF-8 "$f" || true; fi
    echo
  done
}
pictures() {
  answers_utf8 | sed 's/<url>/\n<url>/g; s/<\/url>/\n/g' | sed -n 's/^<url>//p'
  answers_utf8 | sed -n 's/.*<desc>\(.*\)<\/desc>.*/\1/p' | sed 's/&quot;/\n/g' |
    grep -a '^http://' | sed 's/&amp;/\&/g' | awk '{print; print}'
}
pictures >"$work/pictures.txt"
{ iconv -c -f UTF-8 -t GBK "$work/pictures.txt" || true; } | perl -pe 's/([\x80-\xff])/sprintf("%%%02X",ord($1))/ge' |
  awk '{printf "url = \"%s\"\noutput = \"/dev/null\"\n", $0}' >"$work/pictures.cfg"
sed 's|^output = .*|output = "/dev/null"|' "$work/gateway.cfg" >"$work/all.cfg"
cat "$work/pictures.cfg" >>"$work/all.cfg"
curl_requests=$(grep -c '^url = ' "$work/all.cfg")

start="$(now)"
curl -s --parallel --parallel-max 5 -K "$work/all.cfg" 2>/dev/null
theirs="$(calc "$(now) - $start")"
ratio="$(calc "$ours / $theirs")"

fmt() { printf '%.2f' "$1"; }
section="$(cat <<EOF
## Collection run

\`zantiro-cli run\` against \`zantiro-sandbox --items $items --latency-ms $latency\`
(every gateway, picture and page answer waits $latency ms), description pictures
on, 5.x layout; beside it the bound that five fully busy workers allow (requests
x latency / 5) and \`curl --parallel --parallel-max 5\` fetching the same
addresses: the signed gateway address of every item and every picture address
the answers name, description pictures twice as the run fetches them (see the
script's head for how the list is made). Release build (RelWithDebInfo),
shared 2-core machine (load average $(cut -d' ' -f1 /proc/loadavg) at the end), $(date -u '+%Y-%m-%d').

Command: \`bench/collection_bench.sh $items $latency\`

| figure | value |
|---|---|
| run result | \`$summary\` |
| requests made by the run (from its log: 1 credential fetch, $gateway gateway, $main main, $prop property, $((2 * desc + again)) description picture fetches) | $requests |
| our wall time | $(fmt "$ours") s ($(fmt "$(calc "$items / $ours")") items/s) |
| bound for five busy workers (requests x $latency ms / 5) | $(fmt "$bound") s |
| curl --parallel-max 5, $curl_requests requests | $(fmt "$theirs") s |
| ours / curl | $(fmt "$ratio") |
EOF
)"
echo "$section"

results="$root/bench/RESULTS.md"
[ -f "$results" ] || printf '# Benchmark results\n' >"$results"
# Replace an earlier "## Collection run" section, keep every other one.
awk '/^## Collection run$/ {skip=1; next} /^## / {skip=0} !skip' "$results" >"$work/results.md"
sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/results.md"
{ cat "$work/results.md"; echo; echo "$section"; } >"$results"
