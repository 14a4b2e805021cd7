#!/usr/bin/env bash
# Makes (or remakes) two demo devices in the rack folder RACKDIR, both plugged:
#   jailbroken-iphone  "演示 iPhone", offers com.apple.afc2
#   plain-ipad         "Demo iPad", com.apple.afc only
# Each has three apps: 备忘录 (com.example.notes) and PDF Reader
# (com.example.pdfreader) share their documents, Camera+ (com.example.camera)
# doesn't.
# Only these two device folders are replaced; anything else in RACKDIR stays.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 RACKDIR" >&2
  exit 2
fi
rack=$1
mkdir -p "$rack"

# A tiny but well-formed JPEG header and end marker, so that viewers see a picture file.
small_jpeg() {
  printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00'
  printf 'demo photo %s' "$1"
  printf '\xff\xd9'
}

make_tree() {
  local root=$1
  mkdir -p "$root/DCIM/100APPLE" "$root/Downloads" "$root/Documents/Many Files" \
    "$root/Documents/my_notes and drafts"
  local i name
  for i in 1 2 3 4 5 6; do
    printf -v name 'IMG_%04d.JPG' "$i"
    small_jpeg "$i" >"$root/DCIM/100APPLE/$name"
  done
  head -c $((3 * 1024 * 1024)) /dev/urandom >"$root/DCIM/100APPLE/IMG_0007.MOV"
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
  small_jpeg app >"$folder/apps/com.example.camera/container/Documents/IMG_0001.JPG"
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

make_device jailbroken-iphone "演示 iPhone" 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567 \
  F2LDEMO0001 1 4776 iPhone iPhone10,3 MQA52
make_device plain-ipad "Demo iPad" 7f6e5d4c3b2a19081726354453627180a9b8c7d6 \
  DMPDEMO0002 0 4779 iPad iPad7,5 MR7F2
echo "Demo devices ready in $rack"
