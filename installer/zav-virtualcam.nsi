; Setup program for ZAV Virtual Camera, built by installer/make-setup:
;   makensis -DVERSION=1.2.3 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe>
;
; A 64-bit setup (amd64 stub): the 64-bit module is registered through
; System32's regsvr32, so the setup sees the same registry, Program Files and
; System32 as the 64-bit programs that load the cameras; the 32-bit module,
; for 32-bit programs, through SysWOW64's, which writes the registry view
; those see. A 64-bit Windows without SysWOW64 (no 32-bit subsystem, as on
; Windows Server with WOW64 removed) runs no 32-bit program: the setup
; installs the 32-bit module there too but does not register it, and says
; so. On 32-bit Windows, Windows itself refuses to start the setup.
;
; Exit codes (silent mode /S relies on them):
;   0 installed / removed
;   1 cancelled by the user
;   2 needs administrator rights
;   3 a file of an installed copy is in use; nothing was changed
;   4 a file could not be written, or the folder not given Program Files'
;     rights; nothing is left installed
;   5 the cameras could not be registered; nothing is left installed

!ifndef VERSION | STAGE | OUTFILE
  !error "define VERSION, STAGE and OUTFILE"
!endif

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define PRODUCT "ZAV Virtual Camera"
!define PUBLISHER "ZAV"
!define MODULE "zav-virtualcam-module64.dll"
!define MODULE32 "zav-virtualcam-module32.dll"
; Where 64-bit Windows keeps its 32-bit system programs.
!define REGSVR32_WOW64 "$WINDIR\SysWOW64\regsvr32.exe"
; The cameras of Media Foundation apps: their sources, and the tool that
; registers them with the Windows 11 camera pipeline.
!define MF_MODULE "zav-virtualcam-mfsource64.dll"
!define MF_TOOL "zav-mf-cameras.exe"
!define ARP "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT_DIR "$SMPROGRAMS\${PRODUCT}"
!define SHORTCUT "${SHORTCUT_DIR}\${PRODUCT} command prompt.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the installed copy is, unless /D names a folder.
InstallDirRegKey HKLM "${ARP}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include LogicLib.nsh
!include FileFunc.nsh

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var old_dir ; folder of the copy installed before, empty if none

; Every file the setup puts into the install folder, except the uninstaller.
!macro ForEachFile _macro _dir
  !insertmacro ${_macro} "${_dir}" "${MODULE}"
  !insertmacro ${_macro} "${_dir}" "${MODULE32}"
  !insertmacro ${_macro} "${_dir}" "${MF_MODULE}"
  !insertmacro ${_macro} "${_dir}" "${MF_TOOL}"
  !insertmacro ${_macro} "${_dir}" "zav-vcam.exe"
  !insertmacro ${_macro} "${_dir}" "zav-vcam-client.exe"
  !insertmacro ${_macro} "${_dir}" "README.txt"
!macroend

; A loaded DLL or a running program cannot be opened for writing; checking
; first means a copy in use is refused before anything is changed, rather
; than left half old and half new.
!macro CheckNotInUse _dir _file
  ${If} ${FileExists} "${_dir}\${_file}"
    ClearErrors
    FileOpen $0 "${_dir}\${_file}" a
    ${If} ${Errors}
      StrCpy $1 "${_dir}\${_file}"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend

!macro DeleteFile _dir _file
  Delete "${_dir}\${_file}"
!macroend

; Fails with exit code 3 if a file of the copy in _dir is in use.
!macro RefuseIfInUse _dir
  StrCpy $1 ""
  !insertmacro ForEachFile CheckNotInUse "${_dir}"
  ${If} $1 != ""
    DetailPrint "In use: $1"
    MessageBox MB_OK|MB_ICONSTOP "$1 is in use.$\r$\n$\r$\nClose the applications that use ${PRODUCT} (video apps, zav-vcam, zav-vcam-client) and try again. Nothing was changed." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
!macroend

; Unregisters through the module's own DllUnregisterServer. Quoted paths:
; the folder is the user's choice and has spaces by default.
; The setup's copy of a file, into the output folder (the folder argument
; is ForEachFile's, unused here).
!macro InstallFile _dir _file
  File "${STAGE}\${_file}"
!macroend

!macro Unregister _dir
  ; The Media Foundation cameras first, while their sources are registered.
  ${If} ${FileExists} "${_dir}\${MF_TOOL}"
    ExecWait '"${_dir}\${MF_TOOL}" remove' $0
    DetailPrint "Removed the cameras of Media Foundation apps (${MF_TOOL} exit code $0)"
  ${EndIf}
  ${If} ${FileExists} "${_dir}\${MF_MODULE}"
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "${_dir}\${MF_MODULE}"' $0
    DetailPrint "Unregistered ${_dir}\${MF_MODULE} (regsvr32 exit code $0)"
  ${EndIf}
  ${If} ${FileExists} "${_dir}\${MODULE}"
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "${_dir}\${MODULE}"' $0
    DetailPrint "Unregistered ${_dir}\${MODULE} (regsvr32 exit code $0)"
  ${EndIf}
  ${If} ${FileExists} "${_dir}\${MODULE32}"
  ${AndIf} ${FileExists} "${REGSVR32_WOW64}"
    ExecWait '"${REGSVR32_WOW64}" /s /u "${_dir}\${MODULE32}"' $0
    DetailPrint "Unregistered ${_dir}\${MODULE32} (32-bit regsvr32 exit code $0)"
  ${EndIf}
!macroend

; Unregisters and removes a copy, leaving files the setup did not install.
!macro RemoveCopy _dir
  SetOutPath "$TEMP" ; a folder that is the working directory cannot go
  !insertmacro Unregister "${_dir}"
  !insertmacro ForEachFile DeleteFile "${_dir}"
  Delete "${_dir}\uninstall.exe"
  RMDir "${_dir}"
!macroend

!macro RemoveShortcut
  Delete "${SHORTCUT}"
  RMDir "${SHORTCUT_DIR}"
!macroend

; Undoes a failed install completely, the entry of an older copy included:
; its files are gone by now.
!macro FailInstall _code _message
  DetailPrint "${_message}"
  !insertmacro RemoveCopy "$INSTDIR"
  !insertmacro RemoveShortcut
  DeleteRegKey HKLM "${ARP}"
  MessageBox MB_OK|MB_ICONSTOP "${_message}$\r$\n$\r$\n${PRODUCT} is not installed." /SD IDOK
  SetErrorLevel ${_code}
  Abort
!macroend

; Every app that opens a camera loads the module from the install folder:
; whoever can change that folder's files can run code in all of them. So
; the folder gets the rights of Program Files (administrators, SYSTEM and
; TrustedInstaller change it, users read it), whatever /D= names, and not
; those it would inherit there (C:\ lets every user create and change
; files). Copied from Program Files itself, so the rights are the system's
; own, in any language. Leaves the result in $0: 0, or a Win32 error.
!macro TakeProgramFilesRights _dir
  ; SE_FILE_OBJECT 1, DACL_SECURITY_INFORMATION 4
  System::Call 'advapi32::GetNamedSecurityInfoW(w "$PROGRAMFILES64", i 1, i 4, p 0, p 0, *p .r2, p 0, *p .r3) i .r0'
  ${If} $0 = 0
    ; and PROTECTED_DACL_SECURITY_INFORMATION 0x80000000: nothing of the
    ; parent's is inherited; the folder's files inherit from the folder.
    System::Call 'advapi32::SetNamedSecurityInfoW(w "${_dir}", i 1, i 0x80000004, p 0, p 0, p r2, p 0) i .r0'
    System::Call 'kernel32::LocalFree(p r3)'
  ${EndIf}
!macroend

!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "Administrator rights are needed to register the cameras for every application. Run this program as administrator." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro RequireAdmin
  ReadRegStr $old_dir HKLM "${ARP}" "InstallLocation"
FunctionEnd

Section "Install"
  SetRegView 64
  SetShellVarContext all

  ${If} $old_dir != ""
    !insertmacro RefuseIfInUse "$old_dir"
  ${EndIf}
  !insertmacro RefuseIfInUse "$INSTDIR"

  ; The copy before goes first, its cameras through its own module: a newer
  ; module may not know what an older one registered.
  ${If} $old_dir != ""
    ${If} $old_dir != $INSTDIR
      !insertmacro RemoveCopy "$old_dir" ; unregisters it too
    ${Else}
      !insertmacro Unregister "$old_dir"
    ${EndIf}
  ${EndIf}

  CreateDirectory "$INSTDIR"
  !insertmacro TakeProgramFilesRights "$INSTDIR"
  ${If} $0 <> 0
    !insertmacro FailInstall 4 "Could not give $INSTDIR the rights of Program Files (error $0)."
  ${EndIf}

  ClearErrors
  SetOverwrite on
  SetOutPath "$INSTDIR"
  !insertmacro ForEachFile InstallFile ""
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    !insertmacro FailInstall 4 "Could not write the files into $INSTDIR."
  ${EndIf}

  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\${MODULE}"' $0
  ${If} $0 != 0
    !insertmacro FailInstall 5 "Could not register the cameras (regsvr32 exit code $0)."
  ${EndIf}
  DetailPrint "Registered $INSTDIR\${MODULE}"
  ${If} ${FileExists} "${REGSVR32_WOW64}"
    ExecWait '"${REGSVR32_WOW64}" /s "$INSTDIR\${MODULE32}"' $0
    ${If} $0 != 0
      !insertmacro FailInstall 5 "Could not register the cameras for 32-bit applications (32-bit regsvr32 exit code $0)."
    ${EndIf}
    DetailPrint "Registered $INSTDIR\${MODULE32} for 32-bit applications"
  ${Else}
    DetailPrint "This Windows runs no 32-bit applications (no ${REGSVR32_WOW64}): $INSTDIR\${MODULE32} is installed but not registered."
  ${EndIf}

  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\${MF_MODULE}"' $0
  ${If} $0 != 0
    !insertmacro FailInstall 5 "Could not register the Media Foundation sources (regsvr32 exit code $0)."
  ${EndIf}
  DetailPrint "Registered $INSTDIR\${MF_MODULE}"

  ; Media Foundation apps see the cameras where Windows offers virtual
  ; cameras (Windows 11); elsewhere the DirectShow cameras are all there is,
  ; and the setup goes on.
  ExecWait '"$INSTDIR\${MF_TOOL}" register' $0
  ${If} $0 = 0
    DetailPrint "Media Foundation apps see ZAV Virtual Camera 0 and 1."
  ${ElseIf} $0 = 2
    DetailPrint "This Windows has no virtual cameras for Media Foundation apps (they need Windows 11): DirectShow apps only."
  ${Else}
    DetailPrint "The cameras could not be registered for Media Foundation apps (${MF_TOOL} exit code $0): DirectShow apps only."
  ${EndIf}

  ; A command prompt in the install folder, where zav-vcam and
  ; zav-vcam-client run by their names.
  CreateDirectory "${SHORTCUT_DIR}"
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$SYSDIR\cmd.exe" "/k zav-vcam /?" "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "${PRODUCT} ${VERSION}: zav-vcam and zav-vcam-client"

  ; The entry comes last, so that no failed install leaves one.
  WriteRegStr HKLM "${ARP}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${ARP}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${ARP}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${ARP}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${ARP}" "DisplayIcon" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${ARP}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${ARP}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${ARP}" "NoModify" 1
  WriteRegDWORD HKLM "${ARP}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${ARP}" "EstimatedSize" $0
  SetErrorLevel 0
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro RequireAdmin
FunctionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  !insertmacro RefuseIfInUse "$INSTDIR"
  !insertmacro RemoveCopy "$INSTDIR"
  !insertmacro RemoveShortcut
  ; Only the entry of this copy: an uninstaller copied elsewhere and run
  ; there must not orphan the installed copy.
  ReadRegStr $0 HKLM "${ARP}" "InstallLocation"
  ${If} $0 == $INSTDIR
    DeleteRegKey HKLM "${ARP}"
  ${EndIf}
  SetErrorLevel 0
SectionEnd
