# Shared pieces of the end-to-end benchmark scripts (sourced, not run): the
# build the programs come from, a work folder that goes away on exit, one
# sandbox at a time, the run's options file and the section of RESULTS.md a
# script owns. Expects `root` set to the repository and `set -euo pipefail`.

# bench_programs: sets $build to BUILD (default build/release); a BUILD given
# by the caller is used as it is when both programs are there, otherwise the
# tree is configured if needed and brought up to date.
bench_programs() {
  build="${BUILD:-$root/build/release}"
  if [ -z "${BUILD:-}" ] || [ ! -x "$build/zantiro-cli" ] || [ ! -x "$build/zantiro-sandbox" ]; then
    if [ ! -f "$build/build.ninja" ]; then
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" -j2 --target zantiro-cli zantiro-sandbox >/dev/null
  fi
}

# bench_work NAME: sets $work to a new folder under /tmp, removed on exit
# unless KEEP is set; a sandbox still running then is stopped.
bench_work() {
  work="$(mktemp -d "/tmp/$1.XXXXXX")"
  sandbox_pid=""
  trap 'stop_sandbox; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
}

stop_sandbox() {
  [ -n "$sandbox_pid" ] && { kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; }
  sandbox_pid=""
}

# start_sandbox DIR FLAGS...: serves a market into DIR (server.ini, list.txt)
# until stop_sandbox; sets $port.
start_sandbox() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  "$build/zantiro-sandbox" --port 0 "$@" --write-server-ini "$dir/server.ini" --write-list "$dir/list.txt" \
    >"$dir/sandbox.out" 2>"$dir/sandbox.log" &
  sandbox_pid=$!
  for _ in $(seq 1 400); do
    [ -s "$dir/sandbox.out" ] && break
    kill -0 "$sandbox_pid" 2>/dev/null || break
    sleep 0.05
  done
  port="$(head -n 1 "$dir/sandbox.out" 2>/dev/null | sed -n 's|^listening on http://127.0.0.1:||p')"
  [ -n "$port" ] || { echo "bench: the sandbox did not start" >&2; cat "$dir/sandbox.log" >&2; exit 1; }
}

# write_options FILE LAYOUT: the demo's settings (description pictures on,
# dropped when they fail twice) in LAYOUT (4 or 5), GBK; with PARALLEL set,
# [NET] picture_parallel=PARALLEL too.
write_options() {
  {
    printf '%s\r\n' '[DL_PIC]' 'download=真' 'taobao_only=假' 'fall=3' '[SAVE]' "type=$2"
    [ -z "${PARALLEL:-}" ] || printf '%s\r\n' '[NET]' "picture_parallel=$PARALLEL"
  } | iconv -f UTF-8 -t GBK >"$1"
}

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }

# replace_section FILE HEADING TEXT: TEXT (starting with HEADING) takes the
# place of FILE's section under HEADING, at the end; other sections stay.
# FILE "-" leaves every file alone.
replace_section() {
  local file="$1" heading="$2" text="$3"
  [ "$file" != "-" ] || return 0
  [ -f "$file" ] || printf '# Benchmark results\n' >"$file"
  awk -v h="$heading" '$0 == h {skip=1; next} /^## / {skip=0} !skip' "$file" >"$work/results.md"
  sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/results.md"
  { cat "$work/results.md"; echo; echo "$text"; } >"$file"
}
