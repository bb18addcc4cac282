#!/usr/bin/env bash
# Soak run: one collection of ITEMS items against a sandbox with every fault
# switch on at a few percent, beside a run of the same market without faults.
# Then an independent reader (Python's csv module, strict GBK) checks that
# nothing was lost and nothing was claimed:
#   - succeeded + failed = total, and total is the list's length;
#   - every succeeded item id is in exactly one data line, and no other id is;
#   - the header has the layout's lines and every line the layout's width
#     (4.x: one header line, 46 columns; 5.x: three header lines, 44 columns);
#   - every picture the package lists (".tbi" files of the picture column,
#     file:/// pictures of the description) exists, is not empty and starts
#     with a picture signature;
#   - the summary line's counts match the file: data lines = succeeded, and
#     pictures_failed = the pictures the run without faults stored for the
#     succeeded items and this run did not;
#   - every cell of a succeeded item, pictures aside, is what the run without
#     faults wrote;
#   - a run that reports a clean success (exit 0) reports no loss.
# Prints one line of figures and exits non-zero on any loss.
#
# Usage: bench/soak.sh [ITEMS] [SEED] [LAYOUT]   (defaults 2000 1 5)
# Environment:
#   BUILD      build tree holding zantiro-cli and zantiro-sandbox, used as it
#              is (default build/release, configured and brought up to date)
#   RATE       rate of every fault switch (default 0.03)
#   HANG_RATE  rate of hung answers (default 0.0002): a hung picture address
#              holds its item for the picture time-out (90 s) once, as an
#              address that timed out is not asked again in the run (the
#              item's other pictures go on beside it), so a few percent of
#              some 25,000 picture fetches would still take long; at this rate
#              a 2,000-item run meets a handful of hangs. Hung gateway answers
#              end at TIMEOUT.
#   HANG_PICTURE_RATE  rate of hung picture addresses alone (default 0; the
#              sandbox's --hang-picture-rate), to see what a hung picture
#              host costs a run
#   TIMEOUT    the run's open-platform request time-out in seconds (default 5)
#   KEEP=1     keep the work folder (its path is in the figures line)
#   ROUND_ITEMS  items of the second round (default 300; 0: no second round)
#
# The second round puts a forwarding proxy (bench/forward_proxy.py, which
# fetches anything it is asked for and logs it) in front of every request
# ([NET] proxy) and makes one picture host, pics.localhost, hang every picture
# (the sandbox's --hang-host), beside a run of the same market without either.
# Besides the checks above it checks that the proxy was never asked for a
# refused address (169.254.0.0/16, 100.100.100.200, metadata names), that the
# dead host cost a few time-outs, not one per picture (its requests are
# counted), and prints the round's wall time beside the run without faults.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
items="${1:-2000}"
seed="${2:-1}"
layout="${3:-5}"
rate="${RATE:-0.03}"
hang_rate="${HANG_RATE:-0.0002}"
hang_picture_rate="${HANG_PICTURE_RATE:-0}"
timeout="${TIMEOUT:-5}"
case "$layout" in 4 | 5) ;; *) echo "soak: LAYOUT must be 4 or 5" >&2; exit 2 ;; esac

# shellcheck source=bench_common.sh
. "$root/bench/bench_common.sh"
bench_programs
bench_work zantiro-soak

# run DIR [OPTIONS]: one collection run of DIR's list into DIR/out/package.csv
# with OPTIONS (default the work folder's options.ini); sets $status.
run() {
  status=0
  "$build/zantiro-cli" run --list "$1/list.txt" --out "$1/out/package.csv" \
    --options "${2:-$work/options.ini}" --server "$1/server.ini" --timeout "$timeout" \
    >"$1/run.log" 2>"$1/run.err" || status=$?
}

faults=(--hang-rate "$hang_rate" --hang-picture-rate "$hang_picture_rate" --reset-rate "$rate" --truncate-rate "$rate" --garbage-rate "$rate"
  --rate-limit-rate "$rate" --missing-rate "$rate" --empty-pictures-rate "$rate"
  --bad-pictures-rate "$rate" --invalid-credentials 1)

# Description pictures on, dropped when they fail twice, the chosen layout.
write_options "$work/options.ini" "$layout"

# The same market without faults first: what every item looks like when
# nothing goes wrong, and how many pictures it has.
start_sandbox "$work/reference" --items "$items" --seed "$seed"
run "$work/reference"
reference_status=$status
stop_sandbox

start_sandbox "$work/soak" --items "$items" --seed "$seed" "${faults[@]}"
start="$(now)"
run "$work/soak"
wall="$(printf '%.1f' "$(calc "$(now) - $start")")"
stop_sandbox

# check REFERENCE SOAK STATUS REFERENCE_STATUS WALL ITEMS [PROXY_LOG HUNG_HOST REFERENCE_WALL]:
# the independent reader over two runs' folders; prints the figures line.
check() {
python3 - "$work" "$layout" "$@" "$seed" <<'PY'
import csv, io, os, re, sys, urllib.parse

work, layout = sys.argv[1:3]
args, seed = sys.argv[3:-1], sys.argv[-1]
reference_name, soak_name, status, reference_status, wall, items = args[:6]
proxy_log, hung_host, reference_wall = args[6:9] if len(args) >= 9 else ("", "", "")
layout, status, reference_status = int(layout), int(status), int(reference_status)
width = 46 if layout == 4 else 44
header_lines = 1 if layout == 4 else 3
id_column, picture_column, description_column = (44, 35, 24) if layout == 4 else (36, 28, 20)
signatures = (b"\x89PNG\r\n\x1a\n", b"\xff\xd8\xff", b"GIF87a", b"GIF89a", b"BM", b"II*\x00", b"MM\x00*")
problems = []

def problem(text):
    if len(problems) < 20:
        print("soak: " + text, file=sys.stderr)
    problems.append(text)

def check_picture(path, what):
    try:
        with open(path, "rb") as f:
            head = f.read(16)
    except OSError as error:
        problem(f"{what} {path} is missing: {error.strerror}")
        return
    webp = head[:4] == b"RIFF" and head[8:12] == b"WEBP"
    if not head:
        problem(f"{what} {path} is empty")
    elif not webp and not head.startswith(signatures):
        problem(f"{what} {path} is no picture (starts {head[:8]!r})")

class Run:
    """One run's list, summary and package, checked on the way in."""

    def __init__(self, name, status):
        folder = os.path.join(work, name)
        self.name = name
        # The item list as the sandbox wrote it: name||id||price||address, GBK, CR LF.
        with open(os.path.join(folder, "list.txt"), "rb") as f:
            lines = [l for l in f.read().decode("gbk").split("\r\n") if l]
        self.ids = [line.split("||")[1] for line in lines]
        if len(set(self.ids)) != len(self.ids):
            problem(f"{name}: the item list repeats ids")
        self.port = re.search(r"127\.0\.0\.1:(\d+)", lines[0]).group(1) if lines else ""
        with open(os.path.join(folder, "run.log"), "rb") as f:
            log = f.read().decode("utf-8", errors="replace").splitlines()
        summaries = [l for l in log if l.startswith("summary ")]
        if not summaries:
            with open(os.path.join(folder, "run.err"), "rb") as f:
                error = f.read().decode("utf-8", errors="replace")[-2000:]
            sys.exit(f"soak: {name}: no summary line; the run's error output:\n{error}")
        self.summary_line = summaries[-1]
        summary = dict(re.findall(r"(\w+)=(\S*)", self.summary_line))
        self.total, self.succeeded, self.failed = (int(summary.get(k, "0")) for k in ("total", "succeeded", "failed"))
        self.pictures_failed = int(summary["pictures_failed"]) if "pictures_failed" in summary else None
        if status not in (0, 3):
            problem(f"{name}: the run ended with status {status}: {self.summary_line}")
        if self.succeeded + self.failed != self.total:
            problem(f"{name}: succeeded {self.succeeded} + failed {self.failed} != total {self.total}")
        if self.total != len(self.ids):
            problem(f"{name}: total {self.total} != {len(self.ids)} items in the list")
        if status == 0 and self.pictures_failed is not None and (self.failed or self.pictures_failed):
            problem(f"{name}: exit 0 although the summary reports losses: {self.summary_line}")
        self.read_package(summary.get("rescue") or summary.get("package", ""))

    def read_package(self, path):
        rows = []
        try:
            with open(path, "rb") as f:
                text = f.read().decode("gbk")  # strict: a byte that is not GBK is a fault
            rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        except (OSError, UnicodeDecodeError, csv.Error) as error:
            problem(f"{self.name}: cannot read the package {path!r}: {error}")
        if len(rows) < header_lines:
            problem(f"{self.name}: the package has {len(rows)} lines, fewer than its header")
        for number, row in enumerate(rows, 1):
            if len(row) != width:
                problem(f"{self.name}: line {number} has {len(row)} columns, not {width}")
        data = [r for r in rows[header_lines:] if len(r) == width]
        if len(rows) - header_lines != self.succeeded:
            problem(f"{self.name}: {len(rows) - header_lines} data lines for {self.succeeded} succeeded items")
        self.lines = {}
        for row in data:
            item_id = row[id_column]
            if item_id in self.lines:
                problem(f"{self.name}: item {item_id} is in more than one line")
            self.lines[item_id] = row
        strangers = set(self.lines) - set(self.ids)
        if strangers:
            problem(f"{self.name}: {len(strangers)} lines hold ids not in the list, e.g. {min(strangers)}")

        # The picture folder: the CSV's folder plus its file name up to the first ".".
        folder = os.path.join(os.path.dirname(path), os.path.basename(path).split(".")[0])
        listed = set()
        self.pictures = {}  # item id -> (main and property pictures, distinct description pictures)
        for item_id, row in self.lines.items():
            main = [e.split(":")[0] for e in row[picture_column].split("|;") if e]
            for name in main:
                listed.add(os.path.realpath(os.path.join(folder, name + ".tbi")))
                check_picture(os.path.join(folder, name + ".tbi"), f"{self.name}: picture of item {item_id}")
            described = set()
            for url in re.findall(r"file://(/[A-Za-z0-9\-._~/%:]*)", row[description_column]):
                described.add(urllib.parse.unquote(url, errors="strict"))
            for path_ in described:
                listed.add(os.path.realpath(path_))
                check_picture(path_, f"{self.name}: description picture of item {item_id}")
            self.pictures[item_id] = (len(main), len(described))
        self.unlisted = 0
        for parent, _, files in os.walk(folder):
            self.unlisted += sum(os.path.realpath(os.path.join(parent, f)) not in listed for f in files)

reference = Run(reference_name, reference_status)
soak = Run(soak_name, status)
if reference.failed or (reference.pictures_failed or 0):
    problem(f"the run without faults lost something: {reference.summary_line}")

# Lines of items that made it through the faults hold what the run without
# faults holds, cell for cell; only pictures (names, and those lost) and the
# sandbox's port may differ.
differ = 0
for item_id, row in soak.lines.items():
    expected = reference.lines.get(item_id)
    if expected is None:
        problem(f"item {item_id} succeeded under faults but not without them")
        continue
    for column, (ours, theirs) in enumerate(zip(row, expected)):
        if column in (picture_column, description_column):
            continue
        if ours.replace(soak.port, "PORT") != theirs.replace(reference.port, "PORT"):
            differ += 1
            problem(f"item {item_id} column {column + 1}: {ours[:60]!r} != {theirs[:60]!r} without faults")

# Every picture the run without faults stored and the soak did not is a lost one.
lost = 0
for item_id in soak.lines:
    if item_id in reference.lines:
        (main, described), (ref_main, ref_described) = soak.pictures[item_id], reference.pictures[item_id]
        lost += (ref_main - main) + (ref_described - described)
if soak.pictures_failed is not None and soak.pictures_failed != lost:
    problem(f"pictures_failed={soak.pictures_failed} but {lost} pictures of succeeded items are missing")

main_pictures = sum(m for m, _ in soak.pictures.values())
description_pictures = sum(d for _, d in soak.pictures.values())
round_figures = ""
if proxy_log:
    # Every address the proxy was asked for, and none it must never be.
    with open(proxy_log) as f:
        asked = [line.split(" ", 1)[0] for line in f if line.strip()]
    refused = [a for a in asked if re.match(r"(169\.254\.|100\.100\.100\.200:|metadata[.:]|\[f[de])", a)]
    if refused:
        problem(f"the proxy was asked for refused addresses: {sorted(set(refused))[:5]}")
    hung = sum(a.startswith(hung_host + ":") for a in asked)
    round_figures = (f"proxied_requests={len(asked)} refused_asked={len(refused)} "
                     f"hung_host_requests={hung} reference_wall={reference_wall}s ")

print(f"{soak_name} items={items} seed={seed} layout={layout}.x status={status} total={soak.total} "
      f"succeeded={soak.succeeded} failed={soak.failed} "
      f"pictures_failed={'-' if soak.pictures_failed is None else soak.pictures_failed} "
      f"pictures_missing={lost} lines={len(soak.lines)} pictures={main_pictures} "
      f"description_pictures={description_pictures} cells_differing={differ} "
      f"unlisted_files={soak.unlisted} wall={wall}s {round_figures}problems={len(problems)} work={work}")
sys.exit(1 if problems else 0)
PY
}

outcome=0
check reference soak "$status" "$reference_status" "$wall" "$items" || outcome=1

round_items="${ROUND_ITEMS:-300}"
if [ "$round_items" -gt 0 ]; then
  hung_host=pics.localhost
  python3 "$root/bench/forward_proxy.py" "$work/proxy.log" >"$work/proxy.out" 2>"$work/proxy.err" &
  proxy_pid=$!
  trap 'kill "$proxy_pid" 2>/dev/null || true; stop_sandbox; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  for _ in $(seq 1 200); do [ -s "$work/proxy.out" ] && break; sleep 0.05; done
  proxy="$(sed -n 's|^listening on ||p' "$work/proxy.out")"
  [ -n "$proxy" ] || { echo "soak: the proxy did not start" >&2; cat "$work/proxy.err" >&2; exit 1; }
  cp "$work/options.ini" "$work/proxied.ini"
  printf '%s\r\n' '[NET]' "proxy=$proxy" >>"$work/proxied.ini"

  start_sandbox "$work/round-reference" --items "$round_items" --seed "$seed"
  start="$(now)"
  run "$work/round-reference"
  reference_status=$status
  reference_wall="$(printf '%.1f' "$(calc "$(now) - $start")")"
  stop_sandbox

  start_sandbox "$work/round" --items "$round_items" --seed "$seed" --hang-host "$hung_host"
  : >"$work/proxy.log"
  start="$(now)"
  run "$work/round" "$work/proxied.ini"
  wall="$(printf '%.1f' "$(calc "$(now) - $start")")"
  stop_sandbox
  check round-reference round "$status" "$reference_status" "$wall" "$round_items" \
    "$work/proxy.log" "$hung_host" "$reference_wall" || outcome=1
fi
exit "$outcome"
