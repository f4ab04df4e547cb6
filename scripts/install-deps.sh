#!/bin/sh
# Installs what building and testing Quillobe needs on Debian 12: first what
# the Linux program needs (install-runtime-deps.sh), then the MinGW-w64
# toolchain, clang and its tools, Wine with a Japanese locale, and the tools
# the tests drive the programs with (a virtual X server, a tray, the package
# checker, and what makes the help page's screenshots small). Does nothing
# when everything is already there.
set -eu
"$(dirname "$0")/install-runtime-deps.sh"
packages="clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev googletest libbenchmark-dev libjpeg-turbo-progs
  g++-mingw-w64-x86-64 wine wine64 xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick locales
  python3 python3-pil hyperfine libvips-tools trayer lintian fakeroot desktop-file-utils
  libwayland-bin
  webp libheif-examples giflib-tools netpbm time
  pngquant optipng"
# The desktops whose wallpaper the Linux host sets, run for real by the
# tests (KDE Plasma is stood in for), and StatusNotifierItem hosts (XFCE's
# panel, waybar), an Xorg server of two heads (the dummy driver) for the
# monitors' tests, and node to run the Plasma script on stand-in desktops:
# without what they only recommend.
desktop_packages="libglib2.0-bin gsettings-desktop-schemas cinnamon-desktop-data
  mate-desktop-common xfconf libxfconf-0-3 dbus-daemon dbus-bin python3-gi sway swaybg grim
  xfce4-panel waybar xserver-xorg-core xserver-xorg-video-dummy nodejs"
# The Windows build's picture libraries, cross-built from Debian's sources
# (scripts/cross-libs.sh): the source packages' tools and their build systems.
packages="$packages dpkg-dev debian-archive-keyring nasm meson ninja-build pkg-config"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
missing_desktop=""
for p in $desktop_packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing_desktop="$missing_desktop $p"
done
if [ -n "$missing$missing_desktop" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing:$missing$missing_desktop"
  $sudo apt-get update -qq
  if [ -n "$missing" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
  fi
  if [ -n "$missing_desktop" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      $missing_desktop >/dev/null
  fi
fi
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo sh "$(dirname "$0")/../tests/wine/setup-locale.sh"
fi
