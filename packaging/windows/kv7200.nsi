; The Windows installer: everything of the portable folder under Program Files,
; a Start-menu entry with the window's icon, an uninstaller; /S installs and
; uninstalls silently. Made by scripts/windows.sh:
;   makensis -DVERSION=15.4.21 -DSTAGE=<folder> -DICON=<ico> -DOUTFILE=<exe> kv7200.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "KV7200 温度采集模块工具软件"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KV7200"
Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KV7200"
InstallDirRegKey HKLM "Software\KV7200" "InstallDir"
RequestExecutionLevel admin
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd
Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "KV7200"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\KV7200"
  CreateShortcut "$SMPROGRAMS\KV7200\${PRODUCT}.lnk" "$INSTDIR\kv7200-tool.exe" "" "$INSTDIR\kv7200-tool.exe" 0
  CreateShortcut "$SMPROGRAMS\KV7200\卸载 KV7200.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\KV7200" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\kv7200-tool.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: settings the program wrote beside it, or
; in %APPDATA%\kv7200, are the user's and stay.
Section "Uninstall"
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\KV7200\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\KV7200\卸载 KV7200.lnk"
  RMDir "$SMPROGRAMS\KV7200"
  DeleteRegKey HKLM "${UNINSTKEY}"
  DeleteRegKey HKLM "Software\KV7200"
SectionEnd
