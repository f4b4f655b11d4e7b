; The per-user installer of Kirimo, made by scripts/windows.sh on Debian with makensis:
;   makensis -DVERSION=1.0.0 -DFILES=files.nsh -DUNFILES=unfiles.nsh -DOUTFILE=setup.exe
;            -DICON=kirimo.ico [-DSIGN=command] [-DUNINST_COPY=file] kirimo.nsi
; FILES installs the program's files (File lines), UNFILES removes exactly those; SIGN,
; when given, signs the uninstaller and the installer (the file's name follows it).
;
; It installs into %LOCALAPPDATA%\Programs\Kirimo and needs no administrator. The
; program keeps its list in the folder it starts in, so the Start-menu shortcut (and
; the optional one that starts it at login) starts it in %APPDATA%\Kirimo, the user's
; data folder, made here and kept by the uninstaller. Silent: setup.exe /S [/STARTUP]
; [/D=folder], uninstall.exe /S.

; A 64-bit installer for a 64-bit program (Windows 10 and 11, x64): it runs where a
; 32-bit one could not (a system without 32-bit support, or Wine without it).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Kirimo"
!define PUBLISHER "Kirimo developers"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kirimo"
!define DATA_DIR "$APPDATA\Kirimo"

!ifdef SIGN
!uninstfinalize '${SIGN} "%1"'
!finalize '${SIGN} "%1"'
!endif
; A copy of the uninstaller as written into the installer, to check (its signature, say).
!ifdef UNINST_COPY
!uninstfinalize 'cp "%1" "${UNINST_COPY}"'
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kirimo"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartKirimo

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English for every system that is not Japanese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString SecProgram ${LANG_ENGLISH} "Kirimo (program and Start-menu shortcut)"
LangString SecProgram ${LANG_JAPANESE} "Kirimo（プログラムとスタート メニューのショートカット）"
LangString SecStartup ${LANG_ENGLISH} "Start Kirimo when I sign in"
LangString SecStartup ${LANG_JAPANESE} "サインインしたときに Kirimo を起動する"
LangString DataKept ${LANG_ENGLISH} "Your list in $APPDATA\Kirimo is kept."
LangString DataKept ${LANG_JAPANESE} "$APPDATA\Kirimo にある一覧はそのまま残します。"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

; The program's files, its uninstaller, the data folder, the shortcut and the entry in
; Apps & features (the user's own part of the registry).
Section "$(SecProgram)" SecProgramId
  SectionIn RO
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${DATA_DIR}"
  ; A shortcut's "Start in" is the output folder at the time it is made.
  SetOutPath "${DATA_DIR}"
  CreateShortCut "$SMPROGRAMS\Kirimo.lnk" "$INSTDIR\kirimo.exe" "" "$INSTDIR\kirimo.exe" 0
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kirimo.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "$(SecStartup)" SecStartupId
  SetOutPath "${DATA_DIR}"
  CreateShortCut "$SMSTARTUP\Kirimo.lnk" "$INSTDIR\kirimo.exe" "" "$INSTDIR\kirimo.exe" 0
SectionEnd

; /STARTUP on the command line ticks the start at sign-in (for a silent install).
Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTUP" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecStartupId} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Function StartKirimo
  SetOutPath "${DATA_DIR}"
  Exec '"$INSTDIR\kirimo.exe"'
FunctionEnd

; Removes what the installer put in place, file by file, and leaves the data folder.
Section "Uninstall"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kirimo.lnk"
  Delete "$SMSTARTUP\Kirimo.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"
  DetailPrint "$(DataKept)"
SectionEnd
