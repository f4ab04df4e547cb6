# quillobe.exe stands alone: it imports only DLLs that Windows itself ships
# (no compiler runtime, nothing of ours) and carries its manifest (per-monitor
# DPI awareness v2, common controls v6, no active code page), its icon and
# its version record.
source "$(dirname "$0")/common.bash"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
exe="$QUILLOBE_EXE_BUILT"

system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll \
oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll windowscodecs.dll "
dlls="$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')"
[ -n "$dlls" ] || fail "no imports read from $exe"
for dll in $dlls; do
  lower="$(printf '%s' "$dll" | tr 'A-Z' 'a-z')"
  case "$system_dlls" in
    *" $lower "*) echo "imports $dll" ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done

texts="$(strings -n 6 "$exe")"
for needle in "<dpiAwareness" "PerMonitorV2" "true/pm" "Microsoft.Windows.Common-Controls"; do
  grep -qF -- "$needle" <<<"$texts" || fail "the manifest lacks $needle"
done
! grep -qF "activeCodePage" <<<"$texts" || fail "the manifest sets an active code page"
strings -n 6 -el "$exe" | grep -qx "VS_VERSION_INFO" || fail "no version record"
echo "manifest and version record present"

icons="$(wine_quiet "$PROBE_EXE" icon-count "$(winpath "$exe")" | tr -d '\r')"
[ "${icons:-0}" -ge 1 ] || fail "no icon in the executable"
echo "icons: $icons"
