#!/usr/bin/env bash
# Measures afcdesk against the tools a user would pick instead, on the same
# files in the same run, and prints one table of medians and ratios.
#
#   bench/run.sh            builds in Release under build/bench, runs everything
#   bench/run.sh --smoke --no-build --build-dir DIR
#                           tiny sizes, one run, no goals judged; fails when a
#                           transfer or listing gives a wrong result
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
smoke=0
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=1 ;;
    --no-build) build_first=0 ;;
    --build-dir)
      build=$2
      shift
      ;;
    *)
      echo "usage: $0 [--smoke] [--no-build] [--build-dir DIR]" >&2
      exit 2
      ;;
  esac
  shift
done

if [ "$smoke" -eq 1 ]; then
  runs=1 transfer_mib=1 real_mib=1 entries=50 micro_min_time=0.001
else
  runs=9 transfer_mib=1024 real_mib=256 entries=10000 micro_min_time=0.2
fi

if [ "$build_first" -eq 1 ]; then
  "$root/scripts/install-deps.sh"
  mkdir -p "$build"
  # The build's output only when it fails: the table is what this prints.
  {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAFCDESK_BUILD_BENCH=ON \
      -DAFCDESK_BUILD_TESTS=OFF -DAFCDESK_BUILD_UI=OFF &&
      cmake --build "$build" -j"$(nproc)"
  } >"$build/bench-build.log" 2>&1 || {
    cat "$build/bench-build.log" >&2
    exit 1
  }
fi

transfer_bench=$build/bench/transfer_bench
responsiveness=$build/bench/window_responsiveness
micro_bench=$build/bench/afcdesk_micro_bench
sim_common=$build/common/simulator
real_common=$build/common/imobiledevice
emulator=$build/backends/imobiledevice/afcdesk-emulator
afc_loop=$build/bench/afc_loop

# Everything the runs make lives here, on the build's disk, and goes at exit.
work=$(mktemp -d "$build/bench-work.XXXXXX")
emulator_pid=
cleanup() {
  if [ -n "$emulator_pid" ]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- samples -----------------------------------------------------------------

declare -A samples=()
record() { samples[$1]+="$2 "; }

# The value of `name=` in a driver's output line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

median() {
  printf '%s\n' $1 | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() { printf '%s\n' $1 | sort -g | tail -n 1; }

# Wall time of a command in seconds, its output dropped.
time_command() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

fail() {
  echo "bench: $*" >&2
  exit 1
}

# Results are checked on the first run; later runs repeat the same work.
check_same() { [ "$run" -gt 1 ] || cmp -s "$1" "$2" || fail "$3: $2 differs from $1"; }

# --- the simulated device ----------------------------------------------------

rack=$work/rack
device_dir=$rack/bench-device
device_root=$device_dir/root
local_source=$work/local.bin

make_simulated_device() {
  mkdir -p "$device_root/bench/many"
  cat >"$device_dir/identity.txt" <<'EOF'
DeviceName=Bench iPhone
DeviceClass=iPhone
ProductType=iPhone12,1
ProductVersion=17.0
SerialNumber=BENCH0000001
UniqueDeviceID=00008030-00BENCH0000001E
EOF
  # The fault knobs would cost a file look-up per AFC call: not the device's time.
  echo "fault_knobs=0" >"$device_dir/flags.txt"
  touch "$device_dir/plugged"
  head -c "${transfer_mib}M" /dev/urandom >"$device_root/bench/big.bin"
  head -c "${transfer_mib}M" /dev/urandom >"$local_source"
  # A folder of `entries` entries: files, with every tenth one a folder.
  (
    cd "$device_root/bench/many"
    for ((i = 0; i < entries; i++)); do
      name=$(printf 'entry_%05d' "$i")
      if ((i % 10 == 0)); then mkdir "$name"; else : >"$name.txt"; fi
    done
  )
}

# A device whose every AFC call takes 0.5 ms, as over a USB cable, in a rack
# of its own; its big folder is the bench device's.
slow_rack=$work/slow-rack
make_slow_device() {
  local folder=$slow_rack/slow-device
  mkdir -p "$folder/root/bench"
  sed 's/^DeviceName=.*/DeviceName=Slow iPhone/; s/BENCH/SLOW0/' "$device_dir/identity.txt" \
    >"$folder/identity.txt"
  echo "delay_us=500" >"$folder/faults.txt"
  cp -a "$device_root/bench/many" "$folder/root/bench/"
  touch "$folder/plugged"
}

# --- the rows ----------------------------------------------------------------

# One sample of each side of a row; the order flips every run, so neither
# side always runs on a cache the other just warmed.
alternate() {
  local ours=$1
  shift
  if ((run % 2)); then
    "$ours"
    for reference in "$@"; do "$reference"; done
  else
    for reference in "$@"; do "$reference"; done
    "$ours"
  fi
}

driver() {
  AFCDESK_SIM_RACK=$rack "$transfer_bench" "$sim_common" "$@"
}

download_out=$work/download.bin
download_afcdesk() {
  local line
  line=$(driver download /bench/big.bin "$download_out") || fail "download failed"
  record download.afcdesk "$(field seconds "$line")"
  record download.memory "$(field rss_growth_kib "$line")"
  check_same "$device_root/bench/big.bin" "$download_out" "download"
  rm -f "$download_out"
}
download_cp() {
  record download.cp "$(time_command cp "$device_root/bench/big.bin" "$download_out")"
  rm -f "$download_out"
}
download_dd() {
  record download.dd "$(time_command dd if="$device_root/bench/big.bin" of="$download_out" \
    bs=61440 status=none)"
  rm -f "$download_out"
}

upload_out=$device_root/bench/upload.bin
upload_afcdesk() {
  local line
  line=$(driver upload "$local_source" /bench/upload.bin) || fail "upload failed"
  record upload.afcdesk "$(field seconds "$line")"
  record upload.memory "$(field rss_growth_kib "$line")"
  check_same "$local_source" "$upload_out" "upload"
  rm -f "$upload_out"
}
upload_cp() {
  record upload.cp "$(time_command cp "$local_source" "$upload_out")"
  rm -f "$upload_out"
}
upload_dd() {
  record upload.dd "$(time_command dd if="$local_source" of="$upload_out" bs=61440 status=none)"
  rm -f "$upload_out"
}

listing_afcdesk() {
  local line
  line=$(driver list /bench/many) || fail "listing failed"
  [ "$(field count "$line")" -eq "$entries" ] ||
    fail "listing gave $(field count "$line") names of $entries"
  record listing.afcdesk "$(field seconds "$line")"
}
listing_ls() { record listing.ls "$(time_command ls -l "$device_root/bench/many")"; }

# Row 7: the longest stretch in which the window let no events run.
responsiveness_listing() {
  local line
  line=$(AFCDESK_SIM_RACK=$slow_rack "$responsiveness" "$sim_common" "Slow iPhone" list \
    /bench/many) || fail "the window's listing failed"
  [ "$(field count "$line")" -eq $((entries - (entries + 9) / 10)) ] ||
    fail "the window listed $(field count "$line") files"
  record stall.listing "$(field longest_ms "$line")"
  record stall.listing_seconds "$(field seconds "$line")"
}
responsiveness_download() {
  local line folder=$work/window-download
  mkdir -p "$folder"
  line=$(AFCDESK_SIM_RACK=$rack "$responsiveness" "$sim_common" "Bench iPhone" download \
    /bench/big.bin "$folder") || fail "the window's download failed"
  check_same "$device_root/bench/big.bin" "$folder/big.bin" "window download"
  record stall.download "$(field longest_ms "$line")"
  record stall.download_seconds "$(field seconds "$line")"
  rm -rf "$folder"
}

# --- the real device path: the libimobiledevice backend against the emulator ---

real_root=$work/real-root
real_source=$work/real-local.bin
real_out=$work/real-download.bin

# Starts the emulator with one paired device serving `real_root`; false when
# it is not built.
start_emulator() {
  [ -x "$emulator" ] && [ -x "$afc_loop" ] && [ -d "$real_common" ] || return 1
  mkdir -p "$real_root"
  head -c "${real_mib}M" /dev/urandom >"$real_root/big.bin"
  head -c "${real_mib}M" /dev/urandom >"$real_source"
  sync
  export USBMUXD_SOCKET_ADDRESS=UNIX:$work/usbmuxd.sock
  "$emulator" --listen "$USBMUXD_SOCKET_ADDRESS" --device "$real_root" --paired \
    </dev/null >"$work/emulator.log" 2>&1 &
  emulator_pid=$!
  # Ready once the plain loop gets a small file through it.
  echo probe >"$real_root/probe.txt"
  local waited
  for ((waited = 0; waited < 100; waited++)); do
    "$afc_loop" download /probe.txt "$work/probe.txt" >/dev/null 2>&1 && return 0
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the emulator did not start: $(cat "$work/emulator.log")"
}

real_download_afcdesk() {
  local line
  line=$("$transfer_bench" "$real_common" download /big.bin "$real_out") ||
    fail "download through the libimobiledevice backend failed"
  record real_download.afcdesk "$(field seconds "$line")"
  check_same "$real_root/big.bin" "$real_out" "real download"
  rm -f "$real_out"
}
real_download_loop() {
  local line
  line=$("$afc_loop" download /big.bin "$real_out") || fail "afc_loop download failed"
  record real_download.loop "$(field seconds "$line")"
  check_same "$real_root/big.bin" "$real_out" "afc_loop download"
  rm -f "$real_out"
}
real_upload_afcdesk() {
  local line
  line=$("$transfer_bench" "$real_common" upload "$real_source" /upload.bin) ||
    fail "upload through the libimobiledevice backend failed"
  record real_upload.afcdesk "$(field seconds "$line")"
  check_same "$real_source" "$real_root/upload.bin" "real upload"
  rm -f "$real_root/upload.bin"
}
real_upload_loop() {
  local line
  line=$("$afc_loop" upload "$real_source" /upload.bin) || fail "afc_loop upload failed"
  record real_upload.loop "$(field seconds "$line")"
  check_same "$real_source" "$real_root/upload.bin" "afc_loop upload"
  rm -f "$real_root/upload.bin"
}

# --- the table ---------------------------------------------------------------

table=()
# row TITLE OURS REFERENCE-NAME REFERENCE GOAL-KIND GOAL
#   speed: reference time / our time, met at GOAL or more
#   time:  our time / reference time, met at GOAL or less
row() {
  local ours reference ratio verdict
  ours=$(median "${samples[$2]}")
  reference=$(median "${samples[$4]}")
  if [ "$5" = speed ]; then
    ratio=$(awk -v o="$ours" -v r="$reference" 'BEGIN { printf "%.2f", r / o }')
    verdict=$(awk -v x="$ratio" -v g="$6" 'BEGIN { print (x >= g ? "yes" : "NO") }')
    goal=">= $6"
  else
    ratio=$(awk -v o="$ours" -v r="$reference" 'BEGIN { printf "%.2f", o / r }')
    verdict=$(awk -v x="$ratio" -v g="$6" 'BEGIN { print (x <= g ? "yes" : "NO") }')
    goal="<= $6"
  fi
  [ "$smoke" -eq 0 ] || verdict=-
  table+=("$(printf '%-30s %9.3f s  %-16s %9.3f s  %6s  %-8s %s' "$1" "$ours" "$3" "$reference" \
    "$ratio" "$goal" "$verdict")")
}

stall_row() {
  local longest verdict
  longest=$(maximum "${samples[$2]}")
  verdict=$(awk -v m="$longest" 'BEGIN { print (m <= 100 ? "yes" : "NO") }')
  [ "$smoke" -eq 0 ] || verdict=-
  table+=("$(printf '%-30s %9.1f ms  %-16s %9.3f s  %6s  %-8s %s' "$1" "$longest" "(whole operation)" \
    "$(median "${samples[$3]}")" "" "<= 100ms" "$verdict")")
}

memory_row() {
  local peak verdict
  peak=$(maximum "${samples[$2]}")
  verdict=$(awk -v k="$peak" 'BEGIN { print (k < 8192 ? "yes" : "NO") }')
  [ "$smoke" -eq 0 ] || verdict=-
  table+=("$(printf '%-30s %9.2f MiB %-16s %11s  %6s  %-8s %s' "$1" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "(peak growth)" "" "" "< 8 MiB" "$verdict")")
}

micro_rows() {
  local name time unit
  while IFS=, read -r name _ time _ unit _; do
    name=${name//\"/}
    table+=("$(printf '%-46s %9.1f %s' "$name" "$time" "$unit")")
  done < <("$micro_bench" --benchmark_min_time="$micro_min_time" --benchmark_format=csv \
    2>/dev/null | tail -n +2)
}

# --- run ---------------------------------------------------------------------

load_before=$(cut -d' ' -f1 /proc/loadavg)
make_simulated_device
make_slow_device
# Fresh files still being written back make cp wait for them: start clean and cached.
sync
cat "$device_root/bench/big.bin" "$local_source" >/dev/null
ls -l "$device_root/bench/many" >/dev/null

for ((run = 1; run <= runs; run++)); do
  alternate download_afcdesk download_cp download_dd
  alternate upload_afcdesk upload_cp upload_dd
  alternate listing_afcdesk listing_ls
done

# The slow listing takes seconds per run: three runs, the worst one counts.
for ((run = 1; run <= (runs < 3 ? runs : 3); run++)); do
  responsiveness_listing
  responsiveness_download
done

real_path=0
if start_emulator; then
  real_path=1
  for ((run = 1; run <= runs; run++)); do
    alternate real_download_afcdesk real_download_loop
    alternate real_upload_afcdesk real_upload_loop
  done
fi

size="$transfer_mib MiB"
row "1 download $size" download.afcdesk cp download.cp speed 0.80
row "1 download $size" download.afcdesk "dd bs=61440" download.dd speed 0.95
row "2 upload $size" upload.afcdesk cp upload.cp speed 0.80
row "2 upload $size" upload.afcdesk "dd bs=61440" upload.dd speed 0.95
row "3 listing $entries entries" listing.afcdesk "ls -l" listing.ls time 1.50
if [ "$real_path" -eq 1 ]; then
  row "4 real download $real_mib MiB" real_download.afcdesk "afc_file_read" real_download.loop speed 0.90
  row "4 real upload $real_mib MiB" real_upload.afcdesk "afc_file_write" real_upload.loop speed 0.90
else
  table+=("4 real path                      not run: the emulator or afc_loop is not built")
fi
memory_row "5 memory, download $size" download.memory
memory_row "5 memory, upload $size" upload.memory
stall_row "7 window stall, list $entries" stall.listing stall.listing_seconds
stall_row "7 window stall, download $size" stall.download stall.download_seconds
table+=("   (row 7: simulator at 0.5 ms per AFC call for the listing; longest of the runs)")
table+=("6 micro-benchmarks (time per call)")
micro_rows

echo "afcdesk benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -sr)," \
  "load average $load_before before, $(cut -d' ' -f1 /proc/loadavg) after"
echo "medians of $runs runs; ratio = speed vs reference for transfers, time vs reference for listing"
printf '%-30s %11s  %-16s %11s  %6s  %-8s %s\n' row afcdesk reference reference ratio goal met
printf '%s\n' "${table[@]}"
