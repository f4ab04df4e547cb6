#!/bin/sh
# Generates the ja_JP.UTF-8 locale that the Wine tiers run under, so that
# Wine picks code page 932 as the ANSI code page. Needs root; does nothing
# when the locale is already there.
set -eu
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  exit 0
fi
if [ -f /etc/locale.gen ]; then
  sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
fi
locale-gen
