#!/usr/bin/env bash
# End-to-end collection benchmark: a run of ITEMS items against the sandbox at
# each of a few latencies (ms per answer), beside the bound of the plain
# five-worker design and beside curl replaying that design's requests five at
# a time.
#
# The plain design's requests: the credential document, the signed gateway
# address of every item, and every picture address the answers name (main,
# property and description pictures), each description picture twice (once
# for its type, once for its content) and a picture that many descriptions
# share once per description. Its bound is that count x latency / 5: five
# workers, never idle. The curl list is built from the answers alone (the
# gateway addresses signed here with md5sum, exactly as the program signs
# them, with the first credential), so curl makes those requests minus the
# program's work between them. The run's own request count comes from the
# sandbox's /_diag/requests, so what the run saves by fetching a picture once
# shows beside what the design would fetch.
#
# Usage: bench/collection_bench.sh [ITEMS] [LATENCIES]   (defaults 300 "5 20 100")
#   LATENCIES is one number or a quoted list, e.g. "20" or "5 20 100".
# Environment:
#   BUILD     build tree holding zantiro-cli and zantiro-sandbox, used as it is
#             when both are there (default build/release, configured and
#             brought up to date)
#   SHARED    pictures every description of a shop shares (the sandbox's
#             --shared-pictures; default 2: a banner and a size chart)
#   PARALLEL  when set, written as [NET] picture_parallel=PARALLEL into the
#             run's options.ini (unset: the program's default)
#   RESULTS   file whose "## Collection run" section is replaced (default
#             bench/RESULTS.md; "-" prints the section only)
#   KEEP=1    keep the work folder
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
items="${1:-300}"
latencies="${2:-5 20 100}"
shared="${SHARED:-2}"
results="${RESULTS:-$root/bench/RESULTS.md}"
# shellcheck source=bench_common.sh
. "$root/bench/bench_common.sh"
bench_programs
bench_work zantiro-bench
fmt() { printf '%.2f' "$1"; }
write_options "$work/options.ini" 5

# curl_lists DIR: the plain design's requests as curl config files, from the
# answers: DIR/gateway.cfg (answers saved) and DIR/all.cfg (everything, to
# /dev/null). Makes the untimed pass that fetches the answers.
curl_lists() {
  local dir="$1" base="http://127.0.0.1:$port" preset key secret fields stamp
  preset="$(curl -s "$base/zntr_api//app3.xml")"
  # The first credential: the first appkey/appsecret pair of the document.
  key="$(printf '%s' "$preset" | grep -o 'appkey="[^"]*"' | head -n 1 | cut -d'"' -f2)"
  secret="$(printf '%s' "$preset" | grep -o 'appsecret="[^"]*"' | head -n 1 | cut -d'"' -f2)"
  fields='prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty '
  stamp="$(date '+%Y-%m-%d %H:%M:%S')"
  mkdir -p "$dir/answers"
  : >"$dir/gateway.cfg"
  iconv -f GBK -t UTF-8 "$dir/list.txt" | tr -d '\r' | awk -F'[|][|]' '{print $2}' | while read -r id; do
    sign="$(printf '%s' "${secret}app_key${key}fields${fields}formatxmlmethodtaobao.item.getnum_iid${id}sign_methodmd5timestamp${stamp}v2.0${secret}" |
      md5sum | cut -c1-32 | tr a-f A-F)"
    query="app_key=$key&fields=$fields&format=xml&method=taobao.item.get&num_iid=$id&sign_method=md5&timestamp=$stamp&v=2.0&sign=$sign"
    printf 'url = "%s"\noutput = "%s"\n' "$base/router/rest?${query// /%20}" "$dir/answers/$id.xml" >>"$dir/gateway.cfg"
  done
  curl -s --parallel --parallel-max 5 -K "$dir/gateway.cfg" 2>/dev/null

  # Picture addresses as the run fetches them: "&amp;" as "&", Chinese
  # characters as percent-encoded GBK bytes; description pictures twice.
  answers_utf8() {
    local f
    for f in "$dir"/answers/*.xml; do
      if head -c 200 "$f" | grep -qi 'encoding="utf-8"'; then cat "$f"; else iconv -c -f GBK -t UTF-8 "$f" || true; fi
      echo
    done
  }
  {
    answers_utf8 | sed 's/<url>/\n<url>/g; s/<\/url>/\n/g' | sed -n 's/^<url>//p'
    answers_utf8 | sed -n 's/.*<desc>\(.*\)<\/desc>.*/\1/p' | sed 's/&quot;/\n/g' |
      grep -a '^http://' | sed 's/&amp;/\&/g' | awk '{print; print}'
  } >"$dir/pictures.txt"
  { iconv -c -f UTF-8 -t GBK "$dir/pictures.txt" || true; } | perl -pe 's/([\x80-\xff])/sprintf("%%%02X",ord($1))/ge' |
    awk '{printf "url = \"%s\"\noutput = \"/dev/null\"\n", $0}' >"$dir/pictures.cfg"
  {
    printf 'url = "%s"\noutput = "/dev/null"\n' "$base/zntr_api//app3.xml"
    sed 's|^output = .*|output = "/dev/null"|' "$dir/gateway.cfg"
    cat "$dir/pictures.cfg"
  } >"$dir/all.cfg"
}

rows=""
notes=""
for latency in $latencies; do
  dir="$work/l$latency"
  start_sandbox "$dir" --items "$items" --latency-ms "$latency" --shared-pictures "$shared"

  # --- our run ----------------------------------------------------------------
  start="$(now)"
  "$build/zantiro-cli" run --list "$dir/list.txt" --out "$dir/out/package.csv" \
    --options "$work/options.ini" --server "$dir/server.ini" >"$dir/run.log" 2>"$dir/run.err" || true
  ours="$(calc "$(now) - $start")"
  summary="$(grep '^summary ' "$dir/run.log" | tail -n 1 || true)"
  [ -n "$summary" ] || { echo "bench: the run printed no summary:" >&2; tail -n 20 "$dir/run.err" >&2; exit 1; }
  our_requests="$(curl -s "http://127.0.0.1:$port/_diag/requests?reset=1" | sed -n 's/^total //p')"

  # The run's log names every fetch the plain design makes.
  count() { grep -c -- "$1" "$dir/run.log" || true; }
  gateway=$(($(count '线程：[0-9]  开始下载 第：') + $(count '正在尝试下一组App')))
  main=$(count '张 宝贝主图数据')
  prop=$(count '张 销售属性图片数据')
  desc=$(count '个宝贝 描述图片 [0-9]*/[0-9]*$')
  again=$(count '正在重新下载')
  design=$((1 + gateway + main + prop + 2 * desc + again))
  bound="$(calc "$design * $latency / 5 / 1000")"

  # --- the plain design's requests with curl -----------------------------------
  curl_lists "$dir"
  curl_requests=$(grep -c '^url = ' "$dir/all.cfg")
  start="$(now)"
  curl -s --parallel --parallel-max 5 -K "$dir/all.cfg" 2>/dev/null || true
  theirs="$(calc "$(now) - $start")"
  stop_sandbox

  case "$latency" in 100) aim="0.35" ;; 20) aim="0.5" ;; *) aim="-" ;; esac
  row="| $latency ms | $(fmt "$ours") s ($(fmt "$(calc "$items / $ours")") items/s) | $our_requests | $design | $(fmt "$bound") s | $(fmt "$(calc "$ours / $bound")") (aim $aim) | $(fmt "$theirs") s ($curl_requests) | $(fmt "$(calc "$ours / $theirs")") |"
  echo "$row"
  rows+="$row"$'\n'
  notes+="- $latency ms: \`${summary//$work/WORK}\`; the design's count: 1 credential fetch, $gateway gateway, $main main, $prop property, $((2 * desc + again)) description picture fetches ($desc pictures in descriptions, $again retries)"$'\n'
done

parallel_note="the program's default picture_parallel"
[ -z "${PARALLEL:-}" ] || parallel_note="picture_parallel=$PARALLEL"
section="$(cat <<EOF
## Collection run

\`zantiro-cli run\` of $items items against \`zantiro-sandbox --items $items --latency-ms L
--shared-pictures $shared\` (every gateway, picture and page answer waits L ms; every
description of a shop also shows $shared pictures the whole shop shares, as banners and
size charts do), description pictures on, 5.x layout; $parallel_note.
Beside it the plain five-worker design: its requests (every description picture fetched
twice, a shared picture once per description), its bound (requests x L / 5) and \`curl
--parallel --parallel-max 5\` replaying those requests (see the script's head for how the
list is made). "Our requests" are what the sandbox counted (\`/_diag/requests\`). Release
build (RelWithDebInfo) in \`${build#$root/}\`, shared 2-core machine (load average
$(cut -d' ' -f1 /proc/loadavg) at the end), $(date -u '+%Y-%m-%d %H:%M') UTC.

Command: \`bench/collection_bench.sh $items "$latencies"\`

| latency | our wall time | our requests | design's requests | design's bound | ours / bound | curl, design's requests | ours / curl |
|---|---|---|---|---|---|---|---|
${rows%$'\n'}

${notes%$'\n'}
EOF
)"
echo
echo "$section"

replace_section "$results" "## Collection run" "$section"
