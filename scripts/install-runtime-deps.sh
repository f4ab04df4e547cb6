#!/bin/sh
# Installs what building and running the Linux program needs on Debian 12:
# the compiler and CMake, libjpeg-turbo, X11, the Wayland client library (a
# Wayland session's screen), Qt 6 Widgets with its Japanese translations,
# its Wayland platform, xdg-open for the help page, a Japanese font for its
# windows, and the libraries that read PNG, WebP, GIF, HEIC/AVIF and SVG
# pictures and convert their colour profiles. Does nothing when everything is already there.
# scripts/install-deps.sh adds what the tests need.
set -eu
packages="build-essential cmake libjpeg62-turbo-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
  qt6-base-dev qt6-translations-l10n qt6-wayland xdg-utils fonts-ipafont-gothic libwayland-dev pkgconf
  libpng-dev libwebp-dev libgif-dev libheif-dev liblcms2-dev librsvg2-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing \
    >/dev/null
fi
