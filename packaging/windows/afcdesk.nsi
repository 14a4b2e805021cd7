; The Windows installer: afcdesk for this user or for every user of the
; machine, two Start menu entries (the program, and the program on the demo
; devices) and an uninstaller listed in Apps & features. It writes nothing
; else: no other registry key, no file outside the install folder and the
; Start menu.
;
; makensis -DVERSION=<x.y.z> -DSTAGE=<the unpacked zip's folder> -DICON=<afcdesk.ico>
;          -DOUTFILE=<afcdesk-x.y.z-setup.exe> afcdesk.nsi
; Silent: /S (for every user where the rights allow it), /S /CurrentUser (for this user only).

; A 64-bit installer, as the program is: its registry and folders are the 64-bit ones.
Target amd64-unicode
SetCompressor /SOLID lzma
; The same input makes the same installer.
SetDateSave off

!define PRODUCT afcdesk
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"
!define START_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define DEMO_LINK "${START_FOLDER}\${PRODUCT}（演示设备）.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODEPAGE
!include MultiUser.nsh
!include MUI2.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\afcdesk.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "当前用户没有为本机所有用户安装 ${PRODUCT} 的权限。"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PRODUCT}"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  File "${STAGE}/afcdesk.exe"
  File /r "${STAGE}/common"
  File /r "${STAGE}/demo-rack"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${START_FOLDER}"
  CreateShortCut "${START_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\afcdesk.exe"
  CreateShortCut "${DEMO_LINK}" "$INSTDIR\afcdesk.exe" "--demo --connect"

  ; The uninstaller is told which installation it removes.
  StrCpy $0 "/$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\afcdesk.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" $0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" $0 /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${START_FOLDER}\${PRODUCT}.lnk"
  Delete "${DEMO_LINK}"
  RMDir "${START_FOLDER}"
  ; Only what the installer put there: files the user added to the folder stay.
  Delete "$INSTDIR\afcdesk.exe"
  RMDir /r "$INSTDIR\common"
  RMDir /r "$INSTDIR\demo-rack"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; For a user alone, the folder of the user's programs and the user's list of
  ; them go too when they are empty: this installation made them.
  ${If} $MultiUser.InstallMode == CurrentUser
    ${GetParent} "$INSTDIR" $0
    RMDir "$0"
    DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
SectionEnd
