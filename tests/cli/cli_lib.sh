# Sourced by the command line's tests: a work folder removed at exit, the
# program run with its output kept, and checks that say what went wrong.
work=$(mktemp -d)
background_pids=()
cleanup() {
  local pid
  for pid in "${background_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs the program; its output in $out and $err, its exit status in $status.
# Standard input is empty, so no question can be answered.
# usage: cli ARGUMENT...
cli() {
  status=0
  timeout 60 "$cli_program" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# usage: expect_status STATUS ARGUMENT...
expect_status() {
  local wanted=$1
  shift
  cli "$@"
  [ "$status" = "$wanted" ] ||
    fail "afcdesk-cli $* exited with $status, not $wanted; stdout: $out; stderr: $err"
}

# Whether two files hold the same bytes.
same_file() { cmp -s "$1" "$2" || fail "$2 differs from $1"; }

# Files a transfer may leave behind when it is cut short.
no_leftovers() {
  local found
  found=$(find "$@" -name '.afcdesk-*' 2>/dev/null || true)
  [ -z "$found" ] || fail "temporary files left: $found"
}

# Waits until the file exists (a transfer under way), at most 20 s.
await_file() {
  local i
  for i in $(seq 200); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  fail "$1 never appeared"
}

# Checks JSON on standard input with a Python expression over `data`.
# usage: json_check DESCRIPTION EXPRESSION <<<"$out"
json_check() {
  python3 -c '
import json, sys
data = json.load(sys.stdin)
if not eval(sys.argv[2]):
    sys.exit("FAIL: %s: %s" % (sys.argv[1], json.dumps(data, ensure_ascii=False)))
' "$1" "$2" || exit 1
}

# Ctrl+C while 3 MiB go up to the demo iPad's Downloads (its folder: $1):
# exit 130, nothing in place, no temporary file left.
interrupted_put_leaves_nothing() {
  local root=$1 put_pid status=0
  head -c $((3 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
  "$cli_program" put "$work/big.bin" "Demo iPad:/Downloads" </dev/null >"$work/out" 2>"$work/err" &
  put_pid=$!
  background_pids+=("$put_pid")
  await_file "$root/Downloads/.afcdesk-1.part"
  kill -INT "$put_pid"
  wait "$put_pid" || status=$?
  [ "$status" = 130 ] || fail "put after Ctrl+C exited with $status: $(cat "$work/err")"
  [ ! -e "$root/Downloads/big.bin" ] || fail "a partial upload is in place"
  no_leftovers "$root"
}
