# Sourced by the Wine test scripts: the environment of one test run's Wine
# session. QUILLOBE_WINE_DIR names the run's folder; it holds the prefix,
# the display number of the run's Xvfb and the generated fixtures.
: "${QUILLOBE_WINE_DIR:?must name the Wine folder of the test run}"
# Under CTest (QUILLOBE_WINE_PER_RUN set) the folder named is the build's:
# each run of the suite gets a session folder of its own in it, named by the
# ctest process (every test's parent), so suites of one build run side by
# side share no prefix, display or scratch file.
if [ -n "${QUILLOBE_WINE_PER_RUN:-}" ]; then
  QUILLOBE_WINE_RUNS="$QUILLOBE_WINE_DIR"
  QUILLOBE_WINE_DIR="$QUILLOBE_WINE_DIR/run-$PPID"
  unset QUILLOBE_WINE_PER_RUN
fi
export QUILLOBE_WINE_DIR
export WINEPREFIX="$QUILLOBE_WINE_DIR/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: the prefix is made offline and the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The Japanese locale gives the prefix the ANSI code page 932.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
unset LANGUAGE
if [ -f "$QUILLOBE_WINE_DIR/display" ]; then
  DISPLAY=":$(cat "$QUILLOBE_WINE_DIR/display")"
  export DISPLAY
fi
# Debian installs the 64-bit loader as wine64 or only under /usr/lib/wine.
if [ -z "${WINE:-}" ]; then
  if command -v wine64 >/dev/null 2>&1; then
    WINE=wine64
  elif [ -x /usr/lib/wine/wine64 ]; then
    WINE=/usr/lib/wine/wine64
  else
    WINE=wine
  fi
fi
if [ -z "${WINESERVER:-}" ]; then
  if command -v wineserver >/dev/null 2>&1; then
    WINESERVER=wineserver
  else
    WINESERVER=/usr/lib/wine/wineserver64
  fi
fi
export WINE WINESERVER

# A Unix path as the Windows path Wine gives it (drive Z: is the Unix root).
winpath() {
  printf 'Z:%s' "$1" | tr '/' '\\'
}
# The fixtures as the programs under Wine see them.
QUILLOBE_FIXTURES="$(winpath "$QUILLOBE_WINE_DIR/fixtures")"
export QUILLOBE_FIXTURES
