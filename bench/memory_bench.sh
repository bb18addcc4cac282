#!/usr/bin/env bash
# Peak memory of a collection run as the list grows: `zantiro-cli run` of N
# items from the sandbox (no latency, description pictures on, 5.x layout),
# for each N of SIZES, with its peak resident set (GNU time's %M, or the
# kernel's VmHWM polled when GNU time is missing) beside the size of the
# package it wrote (the CSV text, and the picture folder). From two sizes the
# growth per item can be read off and set beside the CSV text per item.
#
# Usage: bench/memory_bench.sh [SIZES]   (default "1000 10000")
# Environment:
#   BUILD     build tree holding zantiro-cli and zantiro-sandbox, used as it is
#             when both are there (default build/release, configured and
#             brought up to date)
#   SHARED    the sandbox's --shared-pictures (default 2)
#   PARALLEL  when set, [NET] picture_parallel=PARALLEL in the run's options.ini
#   HUGE_MB   when set, every picture is HUGE_MB MiB, sent in chunks with no
#             length announced (the sandbox's --huge-pictures), and the run
#             takes pictures of up to twice that ([limits] max_picture_mb);
#             the section written is then "## Memory of a run with huge
#             pictures", and GNU time -v's "Maximum resident set size" is the
#             gauge (the same figure as %M)
#   RESULTS   file whose "## Memory of a run" section is replaced (default
#             bench/RESULTS.md; "-" prints the section only)
#   KEEP=1    keep the work folder
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="${1:-1000 10000}"
shared="${SHARED:-2}"
results="${RESULTS:-$root/bench/RESULTS.md}"
# shellcheck source=bench_common.sh
. "$root/bench/bench_common.sh"
bench_programs
bench_work zantiro-memory
mb() { awk "BEGIN { printf \"%.1f\", $1 / 1048576 }"; }

write_options "$work/options.ini" 5
huge_flags=()
heading="## Memory of a run"
if [ -n "${HUGE_MB:-}" ]; then
  huge_flags=(--huge-pictures "$HUGE_MB")
  heading="## Memory of a run with huge pictures"
  printf '%s\r\n' '[limits]' "max_picture_mb=$((HUGE_MB * 2))" >>"$work/options.ini"
fi

if [ -n "${HUGE_MB:-}" ] && /usr/bin/time -v true >/dev/null 2>&1; then
  gauge="GNU time -v's Maximum resident set size"
elif /usr/bin/time -f '%M' true >/dev/null 2>&1; then
  gauge="GNU time's %M"
else
  gauge="VmHWM of /proc/PID/status, polled every 50 ms"
fi

# measure DIR: runs the collection of DIR's list; sets $peak_kb and $wall.
measure() {
  local dir="$1" start pid line
  start="$(now)"
  if [ "$gauge" = "GNU time -v's Maximum resident set size" ]; then
    /usr/bin/time -v -o "$dir/time.txt" "$build/zantiro-cli" run --list "$dir/list.txt" \
      --out "$dir/out/package.csv" --options "$work/options.ini" --server "$dir/server.ini" \
      >"$dir/run.log" 2>"$dir/run.err" || true
    peak_kb="$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/time.txt")"
  elif [ "$gauge" = "GNU time's %M" ]; then
    /usr/bin/time -f '%M' -o "$dir/time.txt" "$build/zantiro-cli" run --list "$dir/list.txt" \
      --out "$dir/out/package.csv" --options "$work/options.ini" --server "$dir/server.ini" \
      >"$dir/run.log" 2>"$dir/run.err" || true
    peak_kb="$(tail -n 1 "$dir/time.txt")"
  else
    "$build/zantiro-cli" run --list "$dir/list.txt" --out "$dir/out/package.csv" \
      --options "$work/options.ini" --server "$dir/server.ini" >"$dir/run.log" 2>"$dir/run.err" &
    pid=$!
    peak_kb=0
    while kill -0 "$pid" 2>/dev/null; do
      line="$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status" 2>/dev/null || true)"
      [ -n "$line" ] && [ "$line" -gt "$peak_kb" ] && peak_kb="$line"
      sleep 0.05
    done
    wait "$pid" || true
  fi
  wall="$(calc "$(now) - $start")"
}

rows=""
notes=""
previous=""
for n in $sizes; do
  dir="$work/n$n"
  start_sandbox "$dir" --items "$n" --shared-pictures "$shared" "${huge_flags[@]}"
  measure "$dir"
  stop_sandbox
  summary="$(grep '^summary ' "$dir/run.log" | tail -n 1 || true)"
  [ -n "$summary" ] || { echo "memory: the run printed no summary:" >&2; tail -n 20 "$dir/run.err" >&2; exit 1; }
  csv=$(stat -c %s "$dir/out/package.csv" 2>/dev/null || echo 0)
  pictures_bytes=$(du -sb "$dir/out/package" 2>/dev/null | cut -f1 || echo 0)
  pictures_files=$(find "$dir/out/package" -type f 2>/dev/null | wc -l)
  peak=$((peak_kb * 1024))

  row="| $n | $(mb "$peak") MB | $(mb "$csv") MB ($((csv / n)) bytes/item) | $(mb "$pictures_bytes") MB, $pictures_files files | $(printf '%.1f' "$wall") s |"
  echo "$row"
  rows+="$row"$'\n'
  notes+="- $n items: \`${summary//$work/WORK}\`"$'\n'
  if [ -n "$previous" ]; then
    read -r pn ppeak pcsv <<<"$previous"
    growth="$(calc "($peak - $ppeak) / ($n - $pn)")"
    text="$(calc "($csv - $pcsv) / ($n - $pn)")"
    notes+="- from $pn to $n items the peak grew by $(mb "$((peak - ppeak))") MB, $(printf '%.0f' "$growth") bytes per item, beside $(printf '%.0f' "$text") bytes of CSV text per item (ratio $(printf '%.2f' "$(calc "$growth / $text")"))"$'\n'
  fi
  previous="$n $peak $csv"
done

parallel_note="the program's default picture_parallel"
[ -z "${PARALLEL:-}" ] || parallel_note="picture_parallel=$PARALLEL"
huge_note=""
command_env=""
aim="under 150 MB at 10,000 items, growing no faster than
the package text"
if [ -n "${HUGE_MB:-}" ]; then
  huge_note=" Every picture is $HUGE_MB MiB (\`--huge-pictures $HUGE_MB\`: the picture's bytes, then
zeros, in chunks with no length announced) and the run takes pictures up to $((HUGE_MB * 2)) MiB."
  command_env="HUGE_MB=$HUGE_MB "
  aim="under 200 MB whatever the picture hosts send"
fi
section="$(cat <<EOF
$heading

Peak resident set ($gauge) of \`zantiro-cli run\` of N items against
\`zantiro-sandbox --items N --shared-pictures $shared\` (no latency), description pictures
on, 5.x layout; $parallel_note.$huge_note Beside it the package the run wrote: the
GBK CSV text and the picture folder. Release build (RelWithDebInfo) in \`${build#$root/}\`,
shared 2-core machine (load average $(cut -d' ' -f1 /proc/loadavg) at the end),
$(date -u '+%Y-%m-%d %H:%M') UTC. Aim: $aim.

Command: \`${command_env}bench/memory_bench.sh "$sizes"\`

| items | peak RSS | package CSV | picture folder | wall time |
|---|---|---|---|---|
${rows%$'\n'}

${notes%$'\n'}
EOF
)"
echo
echo "$section"

replace_section "$results" "$heading" "$section"
