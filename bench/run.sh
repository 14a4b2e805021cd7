#!/usr/bin/env bash
# Measures afcdesk against the tools a user would pick instead, on the same
# files in the same run, and prints one table of medians and ratios.
#
#   bench/run.sh            builds in Release under build/bench, runs everything
#   bench/run.sh --smoke --no-build --build-dir DIR
#                           tiny sizes, one run, no goals judged; fails when a
#                           transfer or listing gives a wrong result
#   bench/run.sh --only GROUP,...
#                           only these groups of rows: download upload listing
#                           stall link fast four folders micro
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
smoke=0
build_first=1
only=all
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=1 ;;
    --no-build) build_first=0 ;;
    --only)
      only=$2
      shift
      ;;
    --build-dir)
      # Absolute: ifuse's daemon leaves the current folder.
      build=$(realpath -m "$2")
      shift
      ;;
    *)
      echo "usage: $0 [--smoke] [--no-build] [--build-dir DIR] [--only GROUP,...]" >&2
      exit 2
      ;;
  esac
  shift
done

# The modelled links: a USB 2.0 cable's one-way delay and speed, each way,
# and a fast one (USB 3) on which the software's own time sets the pace.
link_delay_us=250
link_rate_mbs=35
fast_delay_us=50
fast_rate_mbs=400
if [ "$smoke" -eq 1 ]; then
  runs=1 transfer_mib=1 link_mib=1 entries=50 micro_min_time=0.001
  fast_mib=1 few_runs=1 folder_runs=1 big_files=3 big_file_bytes=3000 small_files=20
  small_file_bytes=4096
else
  runs=5 transfer_mib=512 link_mib=256 entries=10000 micro_min_time=0.2
  # Rows of many seconds a run get three, the folders' minutes one.
  fast_mib=1024 few_runs=3 folder_runs=1 big_files=1000 big_file_bytes=3000000 small_files=10000
  small_file_bytes=4096
fi
# Whether the group of rows $1 runs.
wanted() { [ "$only" = all ] || [[ ",$only," == *",$1,"* ]]; }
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

window_bench=$build/bench/window_bench
micro_bench=$build/bench/afcdesk_micro_bench
sim_common=$build/common/simulator
real_common=$build/common/imobiledevice
emulator=$build/backends/imobiledevice/afcdesk-emulator
link_proxy=$build/bench/link_proxy
afc_loop=$build/bench/afc_loop

# Everything the runs make lives here, on the build's disk, and goes at exit.
work=$(mktemp -d "$build/bench-work.XXXXXX")
emulator_pid=
proxy_pid=
fast_proxy_pid=
# The emulators and links of the four-device row.
four_pids=()
mount_point=$work/ifuse
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  local pid
  fusermount -u "$mount_point" 2>/dev/null || true
  for pid in "${four_pids[@]}"; do stop "$pid"; done
  stop "$fast_proxy_pid"
  stop "$proxy_pid"
  stop "$emulator_pid"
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
minimum() { printf '%s\n' $1 | sort -g | head -n 1; }
maximum() { printf '%s\n' $1 | sort -g | tail -n 1; }
# "median (min-max)" of the samples, in seconds.
spread() {
  printf '%7.3f (%.3f-%.3f)' "$(median "$1")" "$(minimum "$1")" "$(maximum "$1")"
}
# Whether the samples spread by more than a quarter of their median.
unsteady() {
  awk -v lo="$(minimum "$1")" -v hi="$(maximum "$1")" -v m="$(median "$1")" \
    'BEGIN { exit !(m > 0 && (hi - lo) / m > 0.25) }'
}

# The load average around each group of runs, and the groups to run again.
declare -A load=()
load_now() { cut -d' ' -f1 /proc/loadavg; }
begin_group() { load[$1]=$(load_now); }
end_group() { load[$1]="${load[$1]}->$(load_now)"; }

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

# Runs a command with its output to OUT; prints the processor time it took
# (user and system, its children included) in seconds.
cpu_seconds() {
  local out=$1
  shift
  /usr/bin/time -f '%U %S' -o "$work/cpu.txt" "$@" >"$out" || return 1
  awk '{ printf "%.6f", $1 + $2 }' "$work/cpu.txt"
}

# Results are checked on the first run; later runs repeat the same work.
check_same() { [ "$run" -gt 1 ] || cmp -s "$1" "$2" || fail "$3: $2 differs from $1"; }
check_same_tree() { [ "$run" -gt 1 ] || diff -rq "$1" "$2" >/dev/null || fail "$3: $2 differs from $1"; }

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

# The window core's own sequence on the library under COMMON, device NAME.
window() {
  local common=$1 name=$2
  shift 2
  "$window_bench" "$common" "$name" "$@"
}
sim_window() { AFCDESK_SIM_RACK=$rack window "$sim_common" "Bench iPhone" "$@"; }

download_out=$work/download
download_afcdesk() {
  local line
  mkdir -p "$download_out"
  line=$(sim_window download /bench/big.bin "$download_out") || fail "download failed"
  record download.afcdesk "$(field seconds "$line")"
  record download.memory "$(field rss_growth_kib "$line")"
  record stall.download "$(field longest_ms "$line")"
  check_same "$device_root/bench/big.bin" "$download_out/big.bin" "download"
  rm -rf "$download_out"
}
download_cp() {
  record download.cp "$(time_command cp "$device_root/bench/big.bin" "$work/cp.bin")"
  rm -f "$work/cp.bin"
}
download_dd() {
  record download.dd "$(time_command dd if="$device_root/bench/big.bin" of="$work/dd.bin" \
    bs=61440 status=none)"
  rm -f "$work/dd.bin"
}

upload_out=$device_root/bench/local.bin
upload_afcdesk() {
  local line
  line=$(sim_window upload "$local_source" /bench) || fail "upload failed"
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
# The window flushes an upload before it takes the place of the old file, and
# the simulator's flush is an fsync: this is dd doing the same.
upload_dd_fsync() {
  record upload.dd_fsync "$(time_command dd if="$local_source" of="$upload_out" bs=61440 \
    conv=fsync status=none)"
  rm -f "$upload_out"
}

files_of_listing=$((entries - (entries + 9) / 10))
listing_afcdesk() {
  local line
  line=$(sim_window list /bench/many) || fail "listing failed"
  [ "$(field count "$line")" -eq "$files_of_listing" ] ||
    fail "the window listed $(field count "$line") files of $files_of_listing"
  record listing.afcdesk "$(field seconds "$line")"
}
listing_ls() { record listing.ls "$(time_command ls -l "$device_root/bench/many")"; }

# Row 7: the longest stretch in which the window let no events run.
responsiveness_listing() {
  local line
  line=$(AFCDESK_SIM_RACK=$slow_rack window "$sim_common" "Slow iPhone" list /bench/many) ||
    fail "the window's listing failed"
  [ "$(field count "$line")" -eq "$files_of_listing" ] ||
    fail "the window listed $(field count "$line") files"
  record stall.listing "$(field longest_ms "$line")"
  record stall.listing_seconds "$(field seconds "$line")"
}

# --- the real device path over a modelled USB link -----------------------------
# The libimobiledevice backend, the plain libimobiledevice loop and ifuse,
# each through link_proxy to the device emulator.

real_root=$work/real-root
real_source=$work/real-local.bin
fast_socket=$work/fast-usbmuxd.sock
# The folders of photos and of notes, on the device and on this computer:
# each file a little different from the others.
local_folders=$work/local-folders
make_folders() {
  local i blob=$work/blob.bin
  mkdir -p "$real_root/photos" "$real_root/notes"
  head -c "$big_file_bytes" /dev/urandom >"$blob"
  for ((i = 0; i < big_files; i++)); do
    { printf '%07d\n' "$i"; tail -c +9 "$blob"; } >"$real_root/photos/IMG_$(printf '%04d' "$i").JPG"
  done
  for ((i = 0; i < small_files; i++)); do
    printf "%0${small_file_bytes}d" "$i" >"$real_root/notes/note_$(printf '%05d' "$i").txt"
  done
  mkdir -p "$local_folders"
  cp -a "$real_root/photos" "$real_root/notes" "$local_folders/"
}
link_udid=00008030-00000000BE0C0001
link_bytes=$((link_mib * 1024 * 1024))

# Starts the emulator with one paired device serving `real_root` and the link
# in front of it; false when they are not built.
start_link() {
  [ -x "$emulator" ] && [ -x "$afc_loop" ] && [ -x "$link_proxy" ] && [ -d "$real_common" ] ||
    return 1
  mkdir -p "$real_root/uploads"
  head -c "${link_mib}M" /dev/urandom >"$real_root/big.bin"
  head -c "${link_mib}M" /dev/urandom >"$real_source"
  head -c "${fast_mib}M" /dev/urandom >"$real_root/fast.bin"
  cp -a "$device_root/bench/many" "$real_root/"
  if wanted folders; then make_folders; fi
  sync
  "$emulator" --listen "UNIX:$work/emulator.sock" --device "$real_root" --name "Link iPhone" \
    --udid "$link_udid" --paired </dev/null >"$work/emulator.log" 2>&1 &
  emulator_pid=$!
  "$link_proxy" --listen "UNIX:$work/usbmuxd.sock" --target "UNIX:$work/emulator.sock" \
    --delay-us "$link_delay_us" --rate-mbs "$link_rate_mbs" </dev/null >"$work/proxy.log" 2>&1 &
  proxy_pid=$!
  "$link_proxy" --listen "UNIX:$fast_socket" --target "UNIX:$work/emulator.sock" \
    --delay-us "$fast_delay_us" --rate-mbs "$fast_rate_mbs" </dev/null >"$work/fast-proxy.log" 2>&1 &
  fast_proxy_pid=$!
  export USBMUXD_SOCKET_ADDRESS=UNIX:$work/usbmuxd.sock
  # Ready once the plain loop gets a small file through it.
  echo probe >"$real_root/probe.txt"
  local waited
  for ((waited = 0; waited < 100; waited++)); do
    "$afc_loop" download /probe.txt "$work/probe.txt" >/dev/null 2>&1 && return 0
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the emulator did not start: $(cat "$work/emulator.log" "$work/proxy.log")"
}

link_window() { window "$real_common" "Link iPhone" "$@"; }

# The link's own limit: the bytes at its rate, as if nothing else took time.
link_limit() { awk -v b="$link_bytes" -v r="$link_rate_mbs" 'BEGIN { printf "%.6f", b / (r * 1e6) }'; }

link_download_afcdesk() {
  local line folder=$work/link-download
  mkdir -p "$folder"
  line=$(link_window download /big.bin "$folder") ||
    fail "download through the libimobiledevice backend failed"
  record link_download.afcdesk "$(field seconds "$line")"
  record link_download.limit "$(link_limit)"
  check_same "$real_root/big.bin" "$folder/big.bin" "link download"
  rm -rf "$folder"
}
link_download_loop() {
  local line
  line=$("$afc_loop" download /big.bin "$work/loop.bin") || fail "afc_loop download failed"
  record link_download.loop "$(field seconds "$line")"
  check_same "$real_root/big.bin" "$work/loop.bin" "afc_loop download"
  rm -f "$work/loop.bin"
}
link_upload_afcdesk() {
  local line
  line=$(link_window upload "$real_source" /) ||
    fail "upload through the libimobiledevice backend failed"
  record link_upload.afcdesk "$(field seconds "$line")"
  record link_upload.limit "$(link_limit)"
  check_same "$real_source" "$real_root/real-local.bin" "link upload"
  rm -f "$real_root/real-local.bin"
}
link_upload_loop() {
  local line
  line=$("$afc_loop" upload "$real_source" /loop.bin) || fail "afc_loop upload failed"
  record link_upload.loop "$(field seconds "$line")"
  check_same "$real_source" "$real_root/loop.bin" "afc_loop upload"
  rm -f "$real_root/loop.bin"
}
link_listing_afcdesk() {
  local line
  line=$(link_window list /many) || fail "the window's listing over the link failed"
  [ "$(field count "$line")" -eq "$files_of_listing" ] ||
    fail "the window listed $(field count "$line") files over the link"
  record link_listing.afcdesk "$(field seconds "$line")"
}

# ifuse, as people mount a phone: default options, the only device, a fresh
# mount for each sample so that no cache of the last one helps. False when
# it can't mount.
ifuse_mount() {
  mkdir -p "$mount_point"
  ifuse "$mount_point" >/dev/null 2>>"$work/ifuse.log" && mountpoint -q "$mount_point" && return 0
  # A failed start can leave its mount behind.
  fusermount -u "$mount_point" 2>/dev/null
  return 1
}
ifuse_unmount() { fusermount -u "$mount_point"; }
# The first mount on a fresh emulator can fail: a few tries.
ifuse_usable() {
  command -v ifuse >/dev/null && [ -c /dev/fuse ] || return 1
  local try
  for ((try = 0; try < 5; try++)); do
    ifuse_mount && ifuse_unmount && return 0
    sleep 0.5
  done
  return 1
}
link_download_ifuse() {
  ifuse_mount || fail "ifuse did not mount"
  record link_download.ifuse "$(time_command cp "$mount_point/big.bin" "$work/ifuse.bin")"
  ifuse_unmount
  check_same "$real_root/big.bin" "$work/ifuse.bin" "ifuse download"
  rm -f "$work/ifuse.bin"
}
# `cp` into the mount fails against the emulator, which can neither create a
# file opened "r+" nor truncate one: the same writes go by `dd` into a file
# made beforehand. ifuse writes 4 KiB per round trip, so it moves a part of
# the file and its time is scaled to the whole (a speed, as the ratio is).
ifuse_upload_mib=$(((link_mib + 15) / 16))
link_upload_ifuse() {
  local part=$work/ifuse-part.bin seconds
  head -c "${ifuse_upload_mib}M" "$real_source" >"$part"
  : >"$real_root/ifuse.bin"
  ifuse_mount || fail "ifuse did not mount"
  seconds=$(time_command dd if="$part" of="$mount_point/ifuse.bin" bs=61440 conv=notrunc \
    status=none)
  ifuse_unmount
  record link_upload.ifuse "$(awk -v s="$seconds" -v f="$link_mib" -v p="$ifuse_upload_mib" \
    'BEGIN { printf "%.6f", s * f / p }')"
  check_same "$part" "$real_root/ifuse.bin" "ifuse upload"
  rm -f "$real_root/ifuse.bin" "$part"
}
link_listing_ifuse() {
  ifuse_mount || fail "ifuse did not mount"
  local listed=$work/ifuse-ls.txt
  record link_listing.ifuse "$(time_command ls -l "$mount_point/many")"
  ls -l "$mount_point/many" >"$listed"
  ifuse_unmount
  [ "$(grep -c '^-' "$listed")" -eq "$files_of_listing" ] ||
    fail "ifuse listed $(grep -c '^-' "$listed") files of $files_of_listing"
}

# --- the fast link: speed and processor time -----------------------------------

fast_bytes=$((fast_mib * 1024 * 1024))
on_fast_link() { USBMUXD_SOCKET_ADDRESS=UNIX:$fast_socket "$@"; }
# Processor seconds per GiB moved of SECONDS for the fast file.
per_gib() { awk -v s="$1" -v m="$fast_mib" 'BEGIN { printf "%.6f", s * 1024 / m }'; }

fast_download_afcdesk() {
  local cpu folder=$work/fast-download
  mkdir -p "$folder"
  cpu=$(on_fast_link cpu_seconds "$work/fast.out" "$window_bench" "$real_common" "Link iPhone" \
    download /fast.bin "$folder") || fail "download over the fast link failed"
  record fast_download.afcdesk "$(field seconds "$(cat "$work/fast.out")")"
  record fast_download.limit "$(awk -v b="$fast_bytes" -v r="$fast_rate_mbs" \
    'BEGIN { printf "%.6f", b / (r * 1e6) }')"
  record fast_cpu.afcdesk "$(per_gib "$cpu")"
  check_same "$real_root/fast.bin" "$folder/fast.bin" "fast download"
  rm -rf "$folder"
}
fast_download_loop() {
  local cpu
  cpu=$(on_fast_link cpu_seconds "$work/fast.out" "$afc_loop" download /fast.bin \
    "$work/fast-loop.bin") || fail "afc_loop download over the fast link failed"
  record fast_download.loop "$(field seconds "$(cat "$work/fast.out")")"
  record fast_cpu.loop "$(per_gib "$cpu")"
  check_same "$real_root/fast.bin" "$work/fast-loop.bin" "afc_loop fast download"
  rm -f "$work/fast-loop.bin"
}
# ifuse in the foreground, so that its own processor time can be read before
# it ends; false when it does not mount.
ifuse_pid=
ifuse_mount_here() {
  local waited
  mkdir -p "$mount_point"
  ifuse -f "$mount_point" >/dev/null 2>>"$work/ifuse.log" &
  ifuse_pid=$!
  for ((waited = 0; waited < 100; waited++)); do
    mountpoint -q "$mount_point" && return 0
    kill -0 "$ifuse_pid" 2>/dev/null || break
    sleep 0.1
  done
  fusermount -u "$mount_point" 2>/dev/null
  stop "$ifuse_pid"
  return 1
}
# The processor seconds ifuse's process has taken so far.
ifuse_cpu() {
  awk -v t="$(getconf CLK_TCK)" '{ printf "%.6f", ($14 + $15) / t }' "/proc/$ifuse_pid/stat"
}
ifuse_unmount_here() {
  fusermount -u "$mount_point"
  wait "$ifuse_pid" 2>/dev/null || true
}
fast_download_ifuse() {
  local try cp_cpu start end
  for ((try = 0; try < 5; try++)); do on_fast_link ifuse_mount_here && break; done
  mountpoint -q "$mount_point" || fail "ifuse did not mount over the fast link"
  start=$EPOCHREALTIME
  cp_cpu=$(cpu_seconds /dev/null cp "$mount_point/fast.bin" "$work/ifuse-fast.bin") ||
    fail "ifuse cp over the fast link failed"
  end=$EPOCHREALTIME
  record fast_download.ifuse "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')"
  record fast_cpu.ifuse "$(per_gib "$(awk -v a="$cp_cpu" -v b="$(ifuse_cpu)" \
    'BEGIN { print a + b }')")"
  ifuse_unmount_here
  check_same "$real_root/fast.bin" "$work/ifuse-fast.bin" "ifuse fast download"
  rm -f "$work/ifuse-fast.bin"
}

# --- four devices at once, each behind a USB 2.0 link of its own -----------------
# One emulator per device, as each phone is a cable of its own, and one
# window_bench process per device: the window core drives one device's
# transfer at a time.

four_udid() { printf '00008030-00000000BE0C%04d' "$((10 + $1))"; }
start_four() {
  local k waited
  for k in 1 2 3 4; do
    "$emulator" --listen "UNIX:$work/four-emulator$k.sock" --device "$real_root" \
      --name "Four iPhone $k" --udid "$(four_udid "$k")" --paired </dev/null \
      >"$work/four-emulator$k.log" 2>&1 &
    four_pids+=($!)
    "$link_proxy" --listen "UNIX:$work/four-usbmuxd$k.sock" \
      --target "UNIX:$work/four-emulator$k.sock" --delay-us "$link_delay_us" \
      --rate-mbs "$link_rate_mbs" </dev/null >"$work/four-proxy$k.log" 2>&1 &
    four_pids+=($!)
  done
  for k in 1 2 3 4; do
    for ((waited = 0; waited < 100; waited++)); do
      USBMUXD_SOCKET_ADDRESS=UNIX:$work/four-usbmuxd$k.sock "$afc_loop" download /probe.txt \
        "$work/four-probe.txt" >/dev/null 2>&1 && continue 2
      sleep 0.1
    done
    fail "emulator $k of four did not start: $(cat "$work/four-emulator$k.log")"
  done
}
four_download() {
  local k pids=() line first= last=
  for k in 1 2 3 4; do
    mkdir -p "$work/four-download$k"
    USBMUXD_SOCKET_ADDRESS=UNIX:$work/four-usbmuxd$k.sock "$window_bench" "$real_common" \
      "Four iPhone $k" download /big.bin "$work/four-download$k" >"$work/four$k.out" &
    pids+=($!)
  done
  for k in 1 2 3 4; do wait "${pids[$((k - 1))]}" || fail "download $k of four failed"; done
  # From the first start to the last end: the four share the time line.
  for k in 1 2 3 4; do
    line=$(cat "$work/four$k.out")
    record four.memory "$(field rss_growth_kib "$line")"
    first=$(awk -v a="$first" -v b="$(field started "$line")" \
      'BEGIN { printf "%.6f", (a == "" || b < a) ? b : a }')
    last=$(awk -v a="$last" -v b="$(field started "$line")" -v s="$(field seconds "$line")" \
      'BEGIN { printf "%.6f", (a == "" || b + s > a) ? b + s : a }')
    check_same "$real_root/big.bin" "$work/four-download$k/big.bin" "download $k of four"
    rm -rf "$work/four-download$k"
  done
  record four.afcdesk "$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.6f", b - a }')"
  record four.limit "$(link_limit)"
}

# --- whole folders over the fast link, against ifuse cp -r ----------------------

folder_download_afcdesk() {
  local line folder=$work/folder-download
  mkdir -p "$folder"
  line=$(on_fast_link link_window download-folder "/$1" "$folder") ||
    fail "the window's download of /$1 failed"
  record "folder_down_$1.afcdesk" "$(field seconds "$line")"
  check_same_tree "$real_root/$1" "$folder/$1" "folder download"
  rm -rf "$folder"
}
folder_download_ifuse() {
  local folder=$work/folder-ifuse
  mkdir -p "$folder"
  on_fast_link ifuse_mount || fail "ifuse did not mount"
  record "folder_down_$1.ifuse" "$(time_command cp -r "$mount_point/$1" "$folder/")"
  ifuse_unmount
  check_same_tree "$real_root/$1" "$folder/$1" "ifuse folder download"
  rm -rf "$folder"
}
folder_upload_afcdesk() {
  local line
  line=$(on_fast_link link_window upload-folder "$local_folders/$1" /uploads) ||
    fail "the window's upload of $1 failed"
  record "folder_up_$1.afcdesk" "$(field seconds "$line")"
  check_same_tree "$local_folders/$1" "$real_root/uploads/$1" "folder upload"
  rm -rf "${real_root:?}/uploads/$1"
}
# ifuse writes 4 KiB per round trip, as in rows 4: it copies a tenth of the
# folder's files, and its time is scaled to the whole.
folder_upload_ifuse() {
  local part=$work/ifuse-part/$1 files seconds
  files=$(find "$local_folders/$1" -type f | sort)
  mkdir -p "$part"
  head -n "$(($(wc -l <<<"$files") / 10 + 1))" <<<"$files" | xargs cp -t "$part"
  on_fast_link ifuse_mount || fail "ifuse did not mount"
  seconds=$(time_command cp -r "$part" "$mount_point/uploads/")
  ifuse_unmount
  record "folder_up_$1.ifuse" "$(awk -v s="$seconds" -v all="$(wc -l <<<"$files")" \
    -v p="$(find "$part" -type f | wc -l)" 'BEGIN { printf "%.6f", s * all / p }')"
  check_same_tree "$part" "$real_root/uploads/$1" "ifuse folder upload"
  rm -rf "${real_root:?}/uploads/$1" "$work/ifuse-part"
}
photos_down_afcdesk() { folder_download_afcdesk photos; }
photos_down_ifuse() { folder_download_ifuse photos; }
notes_down_afcdesk() { folder_download_afcdesk notes; }
notes_down_ifuse() { folder_download_ifuse notes; }
photos_up_afcdesk() { folder_upload_afcdesk photos; }
photos_up_ifuse() { folder_upload_ifuse photos; }
notes_up_afcdesk() { folder_upload_afcdesk notes; }
notes_up_ifuse() { folder_upload_ifuse notes; }

# --- the table ---------------------------------------------------------------

table=()
verdict_of() { [ "$smoke" -eq 0 ] && echo "$1" || echo -; }

# row TITLE OURS REFERENCE-NAME REFERENCE GOAL-KIND GOAL GROUP
#   speed: reference time / our time, met at GOAL or more
#   time:  our time / reference time, met at GOAL or less
#   info:  speed ratio, no goal
# Each side shows its median and, in brackets, its fastest and slowest run.
row() {
  local ours reference ratio verdict goal note=
  ours=$(median "${samples[$2]}")
  reference=$(median "${samples[$4]}")
  case $5 in
    time)
      ratio=$(awk -v o="$ours" -v r="$reference" 'BEGIN { printf "%.2f", o / r }')
      verdict=$(awk -v x="$ratio" -v g="$6" 'BEGIN { print (x <= g ? "yes" : "NO") }')
      goal="<= $6"
      ;;
    *)
      ratio=$(awk -v o="$ours" -v r="$reference" 'BEGIN { printf "%.2f", r / o }')
      verdict=$(awk -v x="$ratio" -v g="$6" 'BEGIN { print (x >= g ? "yes" : "NO") }')
      goal=">= $6"
      ;;
  esac
  if [ "$5" = info ]; then goal="" verdict=""; fi
  if unsteady "${samples[$2]}" || unsteady "${samples[$4]}"; then note=" rerun: spread"; fi
  table+=("$(printf '%-24s %-25s %-14s %-25s %6s %-7s %-4s %s%s' "$1" "$(spread "${samples[$2]}")" \
    "$3" "$(spread "${samples[$4]}")" "$ratio" "$goal" "$(verdict_of "$verdict")" \
    "${load[$7]}" "$note")")
}

stall_row() {
  local longest
  longest=$(maximum "${samples[$2]}")
  table+=("$(printf '%-24s %9.1f ms (longest)     %-40s %6s %-7s %s' "$1" "$longest" "" "" \
    "<= 100ms" "$(verdict_of "$(awk -v m="$longest" 'BEGIN { print (m <= 100 ? "yes" : "NO") }')")")")
}

# memory_row TITLE SAMPLES LIMIT-MIB: the largest growth of the runs.
memory_row() {
  local peak
  peak=$(maximum "${samples[$2]}")
  table+=("$(printf '%-24s %9.2f MiB (peak growth) %-40s %6s %-7s %s' "$1" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "" "" "< $3 MiB" \
    "$(verdict_of "$(awk -v k="$peak" -v l="$3" 'BEGIN { print (k < l * 1024 ? "yes" : "NO") }')")")")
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

load_before=$(load_now)
make_simulated_device
make_slow_device
# Fresh files still being written back make cp wait for them: start clean and cached.
sync
cat "$device_root/bench/big.bin" "$local_source" >/dev/null
ls -l "$device_root/bench/many" >/dev/null

group() {
  local name=$1
  shift
  begin_group "$name"
  for ((run = 1; run <= runs; run++)); do alternate "$@"; done
  end_group "$name"
}
# The same for rows whose runs take many seconds each.
few_group() {
  local all=$runs
  runs=$few_runs
  group "$@"
  runs=$all
}

if wanted download; then group download download_afcdesk download_cp download_dd; fi
if wanted upload; then group upload upload_afcdesk upload_cp upload_dd upload_dd_fsync; fi
if wanted listing; then group listing listing_afcdesk listing_ls; fi
# The slow listing takes seconds per run: three runs, the worst one counts.
if wanted stall; then
  for ((run = 1; run <= (runs < 3 ? runs : 3); run++)); do responsiveness_listing; done
fi

# With ifuse when it mounts: the groups over a link, each side given.
link_group() {
  local name=$1 ours=$2 loop=$3 ifuse=$4
  if [ "$ifuse_path" -eq 1 ] && [ -n "$ifuse" ]; then
    group "$name" "$ours" $loop "$ifuse"
  else
    group "$name" "$ours" $loop
  fi
}
link_path=0 ifuse_path=0
if (wanted link || wanted fast || wanted four || wanted folders) && start_link; then
  link_path=1
  ifuse_usable && ifuse_path=1
  if wanted link; then
    link_group link_download link_download_afcdesk link_download_loop link_download_ifuse
    link_group link_upload link_upload_afcdesk link_upload_loop link_upload_ifuse
    link_group link_listing link_listing_afcdesk "" link_listing_ifuse
  fi
  if wanted fast; then
    link_group fast_download fast_download_afcdesk fast_download_loop fast_download_ifuse
  fi
  if wanted four; then
    start_four
    few_group four four_download
  fi
  if wanted folders && [ "$ifuse_path" -eq 1 ]; then
    few_runs=$folder_runs
    few_group photos_down photos_down_afcdesk photos_down_ifuse
    few_group photos_up photos_up_afcdesk photos_up_ifuse
    few_group notes_down notes_down_afcdesk notes_down_ifuse
    few_group notes_up notes_up_afcdesk notes_up_ifuse
  fi
fi

size="$transfer_mib MiB"
# link_row WHAT REFERENCE-NAME REFERENCE GOAL-KIND GOAL: a row over the link.
link_row() {
  local title="4 link $1 $link_mib MiB"
  [ "$1" != listing ] || title="4 link listing $entries"
  row "$title" "link_$1.afcdesk" "$2" "link_$1.$3" "$4" "$5" "link_$1"
}
if wanted download; then
  row "1 download $size" download.afcdesk cp download.cp info 0 download
  row "1 download $size" download.afcdesk "dd bs=61440" download.dd speed 0.95 download
  memory_row "5 memory, download $size" download.memory 8
fi
if wanted upload; then
  row "2 upload $size" upload.afcdesk cp upload.cp info 0 upload
  row "2 upload $size" upload.afcdesk "dd bs=61440" upload.dd info 0 upload
  row "2 upload $size" upload.afcdesk "dd conv=fsync" upload.dd_fsync speed 0.95 upload
  memory_row "5 memory, upload $size" upload.memory 8
fi
if wanted listing; then row "3 listing $entries" listing.afcdesk "ls -l" listing.ls time 1.20 listing; fi
if [ "$link_path" -eq 1 ] && wanted link; then
  link_row download "link limit" limit speed 0.95
  link_row download "afc_loop 1 MiB" loop info 0
  link_row upload "link limit" limit speed 0.95
  link_row upload "afc_loop 1 MiB" loop info 0
  if [ "$ifuse_path" -eq 1 ]; then
    link_row download "ifuse cp" ifuse speed 1.10
    link_row upload "ifuse dd *" ifuse speed 1.10
    link_row listing "ifuse ls -l" ifuse time 0.30
    table+=("   (* $ifuse_upload_mib MiB by dd into a file made first, the time scaled to $link_mib MiB)")
  fi
fi
if [ "$link_path" -eq 1 ] && wanted fast; then
  fast_title="8 fast download $fast_mib MiB"
  row "$fast_title" fast_download.afcdesk "fast limit" fast_download.limit info 0 fast_download
  row "$fast_title" fast_download.afcdesk "afc_loop 1 MiB" fast_download.loop speed 1.5 fast_download
  row "8 fast CPU s/GiB" fast_cpu.afcdesk "afc_loop" fast_cpu.loop info 0 fast_download
  if [ "$ifuse_path" -eq 1 ]; then
    row "$fast_title" fast_download.afcdesk "ifuse cp" fast_download.ifuse speed 2.0 fast_download
    row "8 fast CPU s/GiB" fast_cpu.afcdesk "ifuse + cp" fast_cpu.ifuse time 0.50 fast_download
  fi
  table+=("   (row 8: a link of $fast_delay_us us and $fast_rate_mbs MB/s each way; CPU: user + system of the whole process, ifuse's daemon with its cp)")
fi
if [ "$link_path" -eq 1 ] && wanted four; then
  row "9 four at once $link_mib MiB" four.afcdesk "4 link limits" four.limit speed 0.85 four
  memory_row "9 memory, each of four" four.memory 16
  table+=("   (row 9: four emulators, each behind a link of its own as in rows 4; from the first start to the last end)")
fi
if [ "$link_path" -eq 1 ] && [ "$ifuse_path" -eq 1 ] && wanted folders; then
  photos="$big_files x $((big_file_bytes / 1000)) kB"
  notes="$small_files x $((small_file_bytes / 1024)) KiB"
  row "10 folder down $photos" folder_down_photos.afcdesk "ifuse cp -r" folder_down_photos.ifuse info 0 photos_down
  row "10 folder up $photos" folder_up_photos.afcdesk "ifuse cp -r *" folder_up_photos.ifuse info 0 photos_up
  row "10 folder down $notes" folder_down_notes.afcdesk "ifuse cp -r" folder_down_notes.ifuse info 0 notes_down
  row "10 folder up $notes" folder_up_notes.afcdesk "ifuse cp -r *" folder_up_notes.ifuse info 0 notes_up
  table+=("   (rows 10: over the fast link of row 8, $folder_runs run(s); * a tenth of the files, the time scaled to all)")
fi
if [ "$link_path" -eq 0 ] && (wanted link || wanted fast || wanted four || wanted folders); then
  table+=("4 link rows                not run: the emulator, link_proxy or afc_loop is not built")
elif [ "$ifuse_path" -eq 0 ] && (wanted link || wanted fast || wanted folders); then
  table+=("ifuse rows                 not run: ifuse, /dev/fuse or the mount is missing")
fi
if wanted stall; then stall_row "7 stall, list $entries" stall.listing; fi
if wanted download; then stall_row "7 stall, download $size" stall.download; fi
if wanted stall || wanted download; then
  table+=("   (row 7: simulator at 0.5 ms per AFC call for the listing; longest of the runs)")
fi
if wanted micro; then
  table+=("6 micro-benchmarks (time per call)")
  micro_rows
fi

echo "afcdesk benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -sr)," \
  "load average $load_before before, $(load_now) after"
echo "$runs runs a row; each side: median (fastest-slowest) in seconds; ratio of medians ="
echo "speed vs reference for transfers, time vs reference for listings; rows 4 over a link of" \
  "$link_delay_us us one-way delay and $link_rate_mbs MB/s each way (link_proxy)"
printf '%-24s %-25s %-14s %-25s %6s %-7s %-4s %s\n' row afcdesk reference reference ratio goal \
  met "load before->after"
printf '%s\n' "${table[@]}"
