#!/bin/sh
# Installs what building and testing Quillobe needs on Debian 12: the
# toolchains (native and MinGW-w64), libjpeg-turbo, X11, Wine with a
# Japanese locale and font, and the tools the tests drive the programs with.
# Does nothing when everything is already there.
set -eu
packages="build-essential cmake clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev googletest libbenchmark-dev libjpeg62-turbo-dev libjpeg-turbo-progs libx11-dev
  g++-mingw-w64-x86-64 wine wine64 xvfb xauth xdotool x11-utils imagemagick locales
  fonts-ipafont-gothic python3 python3-pil hyperfine libvips-tools"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo sh "$(dirname "$0")/../tests/wine/setup-locale.sh"
fi
