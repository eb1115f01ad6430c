#!/usr/bin/env bash
# Builds (through scripts/setup.sh), runs every benchmark of bench/ and prints one table: step, our
# figure, the engine's own tool's figure in the same run, their ratio, the target, and whether it
# holds. It reports; it does not judge: the exit code is 0 unless the build fails.
#
#   scripts/bench.sh [--runs N] [--verbose] [--only bench_a,bench_b]
#
#   --runs N    run every benchmark N times in a row, print each run's table, then a summary
#   --verbose   also show each benchmark's own output (always kept in the cache directory's logs)
#   --only L    run only the benchmarks of the comma-separated list L (bench_text,bench_exchange)
#
# Environment:
#   AGENCY_BUILD_DIR         build directory (default build/)
#   AGENCY_BENCH_CACHE       where generated databases are kept between runs (default /tmp/agency-bench);
#                            one that no longer opens as this build's database is made again
#   AGENCY_BENCH_POSTGRESQL  postgresql://user@host:port/db of a role that may create databases: every
#                            benchmark runs a second time on that server; the server table lists
#                            those that measure SQLite only. bench_listing_view and bench_text keep
#                            their server databases (agency_bench_view_N, agency_bench_text_N)
#                            between runs, as the cache keeps files. Unset, the server runs use a
#                            throwaway cluster of their own (scripts/pg-cluster.sh), started and
#                            stopped by this script, whose databases are made again every time;
#                            set to "none", the benchmarks run on SQLite only
#
# CPU pinning from outside is kept, since children inherit it: taskset -c 0,1 scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=1
verbose=0
only=""
while (($#)); do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --runs=*) runs=${1#--runs=}; shift ;;
    --verbose) verbose=1; shift ;;
    --only) only=${2:?--only needs a list of benchmarks}; shift 2 ;;
    --only=*) only=${1#--only=}; shift ;;
    -h|--help) sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then echo "--runs takes a whole number of at least 1" >&2; exit 2; fi

export AGENCY_BUILD_DIR=${AGENCY_BUILD_DIR:-build}
case $AGENCY_BUILD_DIR in /*) build=$AGENCY_BUILD_DIR ;; *) build=$root/$AGENCY_BUILD_DIR ;; esac
bash scripts/setup.sh

export AGENCY_BENCH_CACHE=${AGENCY_BENCH_CACHE:-/tmp/agency-bench}
mkdir -p "$AGENCY_BENCH_CACHE/logs"
server=${AGENCY_BENCH_POSTGRESQL:-}
cluster=""
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
runtime=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then runtime=$(mktemp -d /tmp/agency-bench-runtime.XXXXXX); export XDG_RUNTIME_DIR=$runtime; fi

# Every benchmark the build knows: the executables bench/CMakeLists.txt adds, in its order.
mapfile -t benchmarks < <(sed -n 's/^[[:space:]]*add_executable(\(bench_[A-Za-z0-9_]*\).*/\1/p' bench/CMakeLists.txt)
if [ -n "$only" ]; then
  chosen=()
  for b in "${benchmarks[@]}"; do
    if [[ ",$only," == *",$b,"* ]]; then chosen+=("$b"); fi
  done
  if ((${#chosen[@]} == 0)); then echo "--only names none of: ${benchmarks[*]}" >&2; exit 2; fi
  benchmarks=("${chosen[@]}")
fi

results=$(mktemp /tmp/agency-bench-results.XXXXXX)
trap 'rm -f "$results"; if [ -n "$runtime" ]; then rm -rf "$runtime"; fi; if [ -n "$cluster" ]; then bash "$root/scripts/pg-cluster.sh" stop "$cluster"; fi' EXIT
if [ -z "$server" ]; then
  cluster=$(mktemp -d /tmp/agency-bench-pg.XXXXXX)
  server=$(bash scripts/pg-cluster.sh start "$cluster")
elif [ "$server" = none ]; then
  server=""
fi
engines=(sqlite)
if [ -n "$server" ]; then engines+=(postgresql); fi
stamp=$(date +%Y%m%d-%H%M%S)

echo "benchmarks: ${benchmarks[*]}"
echo "CPUs: $(nproc) usable ($(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)), build: $build"
echo "cache: $AGENCY_BENCH_CACHE (remove it to generate the data afresh); logs: $AGENCY_BENCH_CACHE/logs"

for ((run = 1; run <= runs; run++)); do
  for engine in "${engines[@]}"; do
    for b in "${benchmarks[@]}"; do
      log=$AGENCY_BENCH_CACHE/logs/$stamp-run$run-$engine-$b.log
      echo "run $run/$runs, $engine: $b" >&2
      status=0
      if [ ! -x "$build/bin/$b" ]; then
        echo "$build/bin/$b was not built" >"$log"
        status=127
      elif [ "$engine" = sqlite ]; then
        (cd "$AGENCY_BENCH_CACHE" && AGENCY_BENCH_POSTGRESQL= "$build/bin/$b") >"$log" 2>&1 || status=$?
      else
        (cd "$AGENCY_BENCH_CACHE" && AGENCY_BENCH_POSTGRESQL=$server "$build/bin/$b") >"$log" 2>&1 || status=$?
      fi
      if ((verbose)); then grep -v '^BENCH	' "$log" >&2 || true; fi
      if grep -q '^BENCH	' "$log"; then
        grep '^BENCH	' "$log" | sed "s/^BENCH	/$run	$engine	$b	/" >>"$results"
      fi
      # A benchmark that stopped early or printed no figures shows as a row of its own.
      if ((status != 0)) || ! grep -q '^BENCH	' "$log"; then
        printf '%s\t%s\t%s\t%s (no figures: exit %s, see %s)\t-\t-\t-\t-\t%s\n' "$run" "$engine" "$b" "$b" "$status" \
          "$log" "$(grep -v '^BENCH' "$log" | tail -n 1 | tr '\t' ' ')" >>"$results"
      fi
    done
  done
done

python3 - "$results" "$runs" <<'EOF'
import statistics, sys

path, runs = sys.argv[1], int(sys.argv[2])
rows = []
for line in open(path, encoding="utf-8"):
    f = line.rstrip("\n").split("\t")
    if len(f) != 9:
        continue
    run, (engine, bench, step, ours, tool, unit, target, note) = int(f[0]), f[1:]
    rows.append(dict(run=run, engine=engine, bench=bench, step=step, unit=unit, target=target, note=note,
                     ours=None if ours == "-" else float(ours), tool=None if tool == "-" else float(tool)))

def judge(r):
    """ratio (or None) and holds: 'yes', 'no' or '—' (nothing to hold)."""
    t, ours, tool = r["target"], r["ours"], r["tool"]
    ratio = ours / tool if ours is not None and tool else None
    if t.startswith("x") and ratio is not None:
        return ratio, "yes" if ratio <= float(t[1:]) else "no"
    if t.startswith("<") and ours is not None:
        return ratio, "yes" if ours < float(t[1:]) else "no"
    return ratio, "—"

def fig(v, unit):
    if v is None:
        return "—"
    return f"{v:.1f} {unit}" if v >= 100 else f"{v:.3f} {unit}"

def target_text(t):
    return f"≤ {t[1:]}x" if t.startswith("x") else (f"< {t[1:]}" if t.startswith("<") else "—")

def width(s):  # CJK characters take two columns on a terminal
    return sum(2 if ord(c) > 0x2e80 else 1 for c in s)

def pad(s, w, right=False):
    gap = " " * max(0, w - width(s))
    return gap + s if right else s + gap

def table(header, lines, right):
    ws = [max(width(x) for x in col) for col in zip(header, *lines)]
    out = ["  ".join(pad(c, ws[i], right[i]) for i, c in enumerate(header)).rstrip()]
    out.append("  ".join("-" * w for w in ws))
    for l in lines:
        out.append("  ".join(pad(c, ws[i], right[i]) for i, c in enumerate(l)).rstrip())
    return "\n".join(out)

# A benchmark that cannot run on the server says so in each of its rows there ("not on the server:
# ..."): it measures SQLite only, and the server table names it below the rows that were measured.
def sqlite_only(rs):
    return bool(rs) and all(r["ours"] is None and r["tool"] is None and r["note"].startswith("not on the server")
                            for r in rs)

def engine_name(engine):
    return "embedded engine (SQLite)" if engine == "sqlite" else "server (PostgreSQL)"

header = ["step", "ours", "the tool's", "ratio", "target", "holds", "tool / note"]
right = [False, True, True, True, False, False, False]
engines = list(dict.fromkeys(r["engine"] for r in rows))
for run in range(1, runs + 1):
    for engine in engines:
        lines, only = [], []
        run_rows = [r for r in rows if r["run"] == run and r["engine"] == engine]
        for bench in dict.fromkeys(r["bench"] for r in run_rows):
            rs = [r for r in run_rows if r["bench"] == bench]
            if engine != "sqlite" and sqlite_only(rs):
                only.append(f"{bench} ({rs[0]['note'][len('not on the server'):].lstrip(': ')})")
        for r in run_rows:
            if any(o.startswith(r["bench"] + " (") for o in only):
                continue
            ratio, holds = judge(r)
            unit = r["unit"] if r["unit"] != "-" else ""
            lines.append([r["step"], fig(r["ours"], unit), fig(r["tool"], unit),
                          "—" if ratio is None else f"{ratio:.2f}", target_text(r["target"]), holds, r["note"]])
        if lines or only:
            print(f"\n== run {run} of {runs}, {engine_name(engine)}")
        if lines:
            print(table(header, lines, right))
        if only:
            print("measure SQLite only, not run on the server: " + "; ".join(only))

if runs > 1:
    print(f"\n== summary of {runs} runs: ratio (or figure) min / median / max, and how many runs hold")
    for engine in engines:
        skip = {b for b in dict.fromkeys(r["bench"] for r in rows if r["engine"] == engine)
                if engine != "sqlite" and sqlite_only([r for r in rows if r["engine"] == engine and r["bench"] == b])}
        steps = list(dict.fromkeys(r["step"] for r in rows if r["engine"] == engine and r["bench"] not in skip))
        lines = []
        for step in steps:
            rs = [r for r in rows if r["engine"] == engine and r["step"] == step]
            vals, held, judged = [], 0, 0
            for r in rs:
                ratio, holds = judge(r)
                v = ratio if r["target"].startswith("x") else r["ours"]
                if v is not None:
                    vals.append(v)
                if holds != "—":
                    judged += 1
                    held += holds == "yes"
            unit = "" if rs[0]["target"].startswith("x") or rs[0]["unit"] == "-" else " " + rs[0]["unit"]
            spread = (f"{min(vals):.2f} / {statistics.median(vals):.2f} / {max(vals):.2f}{unit}" if vals else "—")
            lines.append([step, spread, target_text(rs[0]["target"]), f"{held}/{judged}" if judged else "—"])
        print(f"\n{engine_name(engine)}")
        if lines:
            print(table(["step", "min / median / max", "target", "holds"], lines, [False, True, False, False]))
        if skip:
            print("measure SQLite only: " + ", ".join(sorted(skip)))
EOF
exit 0
