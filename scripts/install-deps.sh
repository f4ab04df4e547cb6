#!/bin/sh
# Installs what building and testing Quillobe needs on Debian 12: the
# toolchains (native and MinGW-w64), libjpeg-turbo, X11, Wine with a
# Japanese locale and font, and the tools the tests drive the programs with.
# Does nothing when everything is already there.
set -eu
packages="build-essential cmake clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev googletest libbenchmark-dev libjpeg62-turbo-dev libjpeg-turbo-progs libx11-dev
  libxext-dev
  g++-mingw-w64-x86-64 wine wine64 xvfb xauth xdotool x11-utils imagemagick locales
  fonts-ipafont-gothic python3 python3-pil hyperfine libvips-tools"
# The desktops whose wallpaper the Linux host sets, run for real by the
# tests (KDE Plasma is stood in for): without what they only recommend.
desktop_packages="libglib2.0-bin gsettings-desktop-schemas cinnamon-desktop-data
  mate-desktop-common xfconf libxfconf-0-3 dbus-daemon dbus-bin python3-gi sway swaybg grim"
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
