#!/usr/bin/env bash
# Makes (or remakes) two demo devices in the rack folder RACKDIR, both plugged:
#   jailbroken-iphone  "演示 iPhone", offers com.apple.afc2
#   plain-ipad         "Demo iPad", com.apple.afc only
# Each has three apps: 备忘录 (com.example.notes) and PDF Reader
# (com.example.pdfreader) share their documents, Camera+ (com.example.camera)
# doesn't.
# Only these two device folders are replaced; anything else in RACKDIR stays.
#
# DCIM/100APPLE holds pictures generated here: JPEGs with an EXIF thumbnail
# turned by orientations 1, 6 and 8, HEICs with a thumbnail item, a PNG
# screenshot, a Live Photo pair (IMG_0005.HEIC and .MOV) and a video. They need
# afcdesk-demo-photos (beside this script, which is where the build puts it, or
# named by AFCDESK_DEMO_PHOTOS) and, for the HEICs, heif-enc; without them the
# files of those names are small placeholders.
# --bench-photos N adds N photos of 2 to 4 MB to the jailbroken iPhone's
# DCIM/101APPLE, for the benchmarks (they need afcdesk-demo-photos).
set -euo pipefail

bench_photos=0
if [ $# -eq 3 ] && [ "$1" = --bench-photos ] && [[ $2 =~ ^[0-9]+$ ]]; then
  bench_photos=$2
  shift 2
fi
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 [--bench-photos N] RACKDIR" >&2
  exit 2
fi
rack=$1
mkdir -p "$rack"

photos_tool=${AFCDESK_DEMO_PHOTOS:-$(dirname "$0")/afcdesk-demo-photos}
if [ -n "${AFCDESK_DEMO_PHOTOS:-}" ] && [ ! -x "$photos_tool" ]; then
  echo "$0: AFCDESK_DEMO_PHOTOS names no program: $photos_tool" >&2
  exit 1
fi
if [ "$bench_photos" -gt 0 ] && [ ! -x "$photos_tool" ]; then
  echo "$0: --bench-photos needs afcdesk-demo-photos (build it, or set AFCDESK_DEMO_PHOTOS)" >&2
  exit 1
fi

# A tiny but well-formed JPEG header and end marker, so that viewers see a picture file.
small_jpeg() {
  printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00'
  printf 'demo photo %s' "$1"
  printf '\xff\xd9'
}

# A QuickTime header before random bytes: a video to every reader that looks.
movie() {
  printf '\x00\x00\x00\x14ftypqt  \x00\x00\x00\x00qt  '
  head -c "$1" /dev/urandom
}

# The pictures of DCIM/100APPLE, made once into the folder $1 for both devices.
make_photos() {
  local out=$1 date="2024:05:01 10:00:00" i
  if [ -x "$photos_tool" ]; then
    "$photos_tool" jpeg "$out/IMG_0001.JPG" 1600 1200 1 1 "$date"
    "$photos_tool" jpeg "$out/IMG_0002.JPG" 1200 1600 6 1 "$date"
    "$photos_tool" jpeg "$out/IMG_0003.JPG" 1600 1200 8 1 "$date"
    "$photos_tool" png "$out/IMG_0006.PNG" 750 1334
  else
    for i in 1 2 3; do small_jpeg "$i" >"$out/IMG_000$i.JPG"; done
    small_jpeg 6 >"$out/IMG_0006.PNG"
  fi
  if [ -x "$photos_tool" ] && command -v heif-enc >/dev/null; then
    "$photos_tool" jpeg "$out/heic-source.jpg" 1024 768 1 0 "$date" 2
    heif-enc -q 60 -t 240 -o "$out/IMG_0004.HEIC" "$out/heic-source.jpg" >/dev/null
    "$photos_tool" jpeg "$out/heic-source.jpg" 768 1024 1 0 "$date" 2
    heif-enc -q 60 -t 240 -o "$out/IMG_0005.HEIC" "$out/heic-source.jpg" >/dev/null
    rm -- "$out/heic-source.jpg"
  else
    for i in 4 5; do small_jpeg "$i" >"$out/IMG_000$i.HEIC"; done
  fi
  movie $((1024 * 1024)) >"$out/IMG_0005.MOV"
  movie $((3 * 1024 * 1024)) >"$out/IMG_0007.MOV"
}

make_tree() {
  local root=$1
  mkdir -p "$root/DCIM/100APPLE" "$root/Downloads" "$root/Documents/Many Files" \
    "$root/Documents/my_notes and drafts"
  local i name
  cp -- "$photos"/* "$root/DCIM/100APPLE/"
  printf '会议记录\n' >"$root/Downloads/会议记录.txt"
  printf '照片说明\n' >"$root/Downloads/照片 说明_2024.txt"
  mkdir -p "$root/Downloads/新建文件夹"
  printf 'draft\n' >"$root/Documents/my_notes and drafts/first draft_v1.txt"
  printf 'notes\n' >"$root/Documents/my notes.txt"
  for ((i = 1; i <= 1000; i++)); do
    printf -v name 'file_%04d.txt' "$i"
    printf 'file %d\n' "$i" >"$root/Documents/Many Files/$name"
  done
  ln -s DCIM/100APPLE "$root/Camera Roll"
  ln -s "/Documents/my notes.txt" "$root/notes link"
  ln -s Downloads/gone.txt "$root/dangling link"
}

# apps/<bundle id>/app.txt and its container with Documents/ (DeviceFolder.h).
make_app() {
  local app=$1/apps/$2 display_name=$3 name=$4 sharing=$5
  mkdir -p "$app/container/Documents" "$app/container/Library/Preferences"
  cat >"$app/app.txt" <<APP
CFBundleDisplayName=$display_name
CFBundleName=$name
UIFileSharingEnabled=$sharing
APP
}

make_apps() {
  local folder=$1 documents
  make_app "$folder" com.example.notes "备忘录" Notes 1
  documents=$folder/apps/com.example.notes/container/Documents
  printf '买牛奶\n交电费\n' >"$documents/购物清单.txt"
  printf 'Meeting at 10:00\n' >"$documents/meeting notes.txt"
  mkdir -p "$documents/归档"
  printf '2023\n' >"$documents/归档/去年.txt"
  make_app "$folder" com.example.pdfreader "PDF Reader" PDFReader 1
  documents=$folder/apps/com.example.pdfreader/container/Documents
  printf '%%PDF-1.4\n%%%%EOF\n' >"$documents/manual.pdf"
  printf '%%PDF-1.4\n%%%%EOF\n' >"$documents/说明书.pdf"
  make_app "$folder" com.example.camera "Camera+" CameraPlus 0
  cp -- "$photos/IMG_0001.JPG" "$folder/apps/com.example.camera/container/Documents/IMG_0001.JPG"
}

make_device() {
  local folder=$rack/$1 name=$2 udid=$3 serial=$4 afc2=$5 product_id=$6
  local device_class=$7 product_type=$8 model=$9
  rm -rf -- "$folder"
  mkdir -p "$folder/root"
  cat >"$folder/identity.txt" <<IDENTITY
DeviceName=$name
DeviceClass=$device_class
ProductType=$product_type
ProductVersion=14.8
SerialNumber=$serial
ActivationState=Activated
BasebandVersion=5.00.00
BuildVersion=18H17
FirmwareVersion=iBoot-6723.140.2
InternationalMobileEquipmentIdentity=356789012345678
IntegratedCircuitCardIdentity=89860012345678901234
InternationalMobileSubscriberIdentity=460001234567890
ModelNumber=$model
PhoneNumber=+86 138 0013 8000
SIMStatus=kCTSIMSupportSIMStatusReady
UniqueDeviceID=$udid
IDENTITY
  cat >"$folder/flags.txt" <<FLAGS
paired=1
pairing_valid=1
afc2=$afc2
product_id=$product_id
FLAGS
  make_tree "$folder/root"
  make_apps "$folder"
  : >"$folder/plugged"
}

photos=$(mktemp -d)
trap 'rm -rf -- "$photos"' EXIT
make_photos "$photos"
make_device jailbroken-iphone "演示 iPhone" 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567 \
  F2LDEMO0001 1 4776 iPhone iPhone10,3 MQA52
make_device plain-ipad "Demo iPad" 7f6e5d4c3b2a19081726354453627180a9b8c7d6 \
  DMPDEMO0002 0 4779 iPad iPad7,5 MR7F2
if [ "$bench_photos" -gt 0 ]; then
  "$photos_tool" batch "$rack/jailbroken-iphone/root/DCIM/101APPLE" "$bench_photos"
fi
echo "Demo devices ready in $rack"
