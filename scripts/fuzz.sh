#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan+UBSan) and runs each on its
# seed corpus. Usage: scripts/fuzz.sh [--seconds N | --runs N] [--max-len BYTES] [TARGET...]
# The short runs of the test command use --seconds; long runs use --runs and
# keep what they find in build/fuzz/corpus/<target> (the seeds stay as they are).
# --max-len caps the inputs' size: a deep path costs a system call per name,
# so the path targets run about twice as fast under 1024 bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}/fuzz
limit=(-max_total_time=30)
size=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --max-len) size=(-max_len="$2"); shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
all=(fill_path_fuzz text_codec_fuzz key_value_list_fuzz folder_paths_fuzz folder_paths_walk_fuzz
  afc_reader_fuzz lockdown_reader_fuzz app_services_fuzz jpeg_thumbnail_fuzz heif_thumbnail_fuzz)
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Some targets make and remove files on every input: a memory file system
# keeps that from being most of the run.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
# Memory comes and goes with every input: giving it back to the system each
# time took a fifth of a run.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_release_to_os_interval_ms=-1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/${target%_fuzz}
  found=$build/corpus/$target
  mkdir -p "$found"
  echo "=== $target ${limit[*]}"
  (cd "$build" && "$build/fuzz/$target" "${limit[@]}" "${size[@]}" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 "$found" "$seeds")
done
