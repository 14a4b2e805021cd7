#!/usr/bin/env bash
# Runs a Windows program under Wine on a virtual display: a fresh Wine prefix
# of its own (so comctl32 and the fonts are set up), a Wine desktop of
# 1400 × 800 (AFCDESK_WINE_DESKTOP=WIDTHxHEIGHT for another) that draws the windows' frames and
# captions (in Chinese too), and Xvfb when no display is given.
# Usage: run-in-wine.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=${WINEDEBUG:--all}
# Wine's menu builder would write into this machine's own menus.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d}
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/afcdesk-wine.XXXXXX")
export WINEPREFIX
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
desktop=${AFCDESK_WINE_DESKTOP:-1400x800}
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop" /f >/dev/null 2>&1
# Wine's own frame font has no Chinese: it borrows the glyphs of the CJK font the setup installs.
for face in Tahoma "Tahoma Bold"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f >/dev/null 2>&1
done
# AFCDESK_WINE_DPI: the screen's pixels per inch, 96 unless given.
if [[ -n ${AFCDESK_WINE_DPI:-} ]]; then
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$AFCDESK_WINE_DPI" \
    /f >/dev/null 2>&1
fi
"$wineserver" -w

if [[ -n ${DISPLAY:-} ]]; then
  "$wine" "$@"
else
  xvfb-run -a -s "-screen 0 ${desktop}x24" "$wine" "$@"
fi
