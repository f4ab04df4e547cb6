#!/bin/sh
# Makes the help page's pictures (helpweb/menu.png, helpweb/page-*.png) from
# the screenshots the Windows build's e2e.win32.windows_on_screen took under
# Wine at 96 dpi: each cut to its windows, in few colours, small.
#   scripts/help-pictures.sh [SCREENSHOTS_DIR]
set -eu
cd "$(dirname "$0")/.."
shots="${1:-build/windows/screenshots/windows_on_screen}"
# The rectangle round the windows of CLASS in NAME.txt, as WxH+X+Y.
around() {  # NAME CLASS
  awk -v kind="$2" '$1 == "window" && $2 == kind {
      if (!n++ || $3 < l) l = $3; if (n == 1 || $4 < t) t = $4
      if (n == 1 || $5 > r) r = $5; if (n == 1 || $6 > b) b = $6 }
    END { if (!n) exit 1; printf "%dx%d+%d+%d\n", r - l, b - t, l, t }' "$shots/$1.txt"
}
picture() {  # NAME CLASS OUT
  convert "$shots/$1.png" -crop "$(around "$1" "$2")" +repage "$3"
  pngquant --force --quality 60-90 --output "$3" -- "$3"
  optipng -quiet -o7 "$3"
}
picture 96-menu '#32768' helpweb/menu.png
for n in 1 2 3 4 5; do
  case $n in 1) page=general ;; 2) page=timer ;; 3) page=favorites ;; 4) page=other ;; 5) page=individual ;; esac
  picture "96-page-$n" QuillobeOpsForm "helpweb/page-$page.png"
done
for f in helpweb/*.png; do echo "$f $(identify -format '%wx%h' "$f") $(stat -c %s "$f") bytes"; done
