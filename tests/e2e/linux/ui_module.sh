#!/usr/bin/env bash
# The Qt user interface is a module the program loads only when it shows
# something: the executable needs no Qt library, a second start that applies
# a picture loads none, the resident program loads the module from its
# private folder once installed, and a program whose module is missing (or
# damaged) says so and fails where it needs windows, yet still applies a
# picture.
#   ui_module.sh QUILLOBE BUILD_DIR
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
BUILD=${2:?usage: $0 path/to/quillobe build-dir}
make_pictures
P=$WORK/pictures

# A platform Qt cannot start on (no such plugin, a Wayland socket with no
# compositor): one line of ours and a normal end, where Qt would abort the
# program with a line of its own.
for platform in nosuch wayland "wayland;nosuch:arg=1"; do
  rm -f "$TEMP_BMP"
  for picture in "" "$P/a.jpg"; do
    QT_QPA_PLATFORM=$platform run_second $picture
    expected=$([ -n "$picture" ] && echo 0 || echo 1)
    [ "$SECOND_RC" -eq "$expected" ] ||
      fail "QT_QPA_PLATFORM=$platform ${picture:+with a picture }ended with $SECOND_RC: $(cat "$WORK/second.err")"
    [ "$(wc -l <"$WORK/second.err")" -eq 1 ] &&
      grep -q "^quillobe: クイロブの画面を開けません（QT_QPA_PLATFORM=\"$platform\"）: " "$WORK/second.err" ||
      fail "QT_QPA_PLATFORM=$platform: not our one line: $(cat "$WORK/second.err")"
  done
  compare size "$TEMP_BMP" 321 203 || fail "QT_QPA_PLATFORM=$platform: the picture was not applied"
done

readelf -d "$QUILLOBE" | grep NEEDED >"$WORK/needed"
! grep -q "Qt" "$WORK/needed" || fail "the executable needs Qt: $(grep Qt "$WORK/needed")"

# Installed under a prefix: the module sits in the private folder, not
# beside the executable.
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
QUILLOBE=$WORK/prefix/bin/quillobe
module=$(find "$WORK/prefix" -name 'libquillobe-qt.so')
[ -n "$module" ] || fail "the module is not installed"
[ ! -e "$WORK/prefix/bin/libquillobe-qt.so" ] || fail "the module is installed beside the program"
start_resident
grep -q " $module\$" "/proc/$RESIDENT/maps" || fail "the resident program has not loaded $module"

# The dynamic linker lists every object it loads.
LD_DEBUG=files run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(grep -v '^ *[0-9]*:' "$WORK/second.err")"
! grep -q 'file=.*\(libQt6\|libquillobe-qt\)' "$WORK/second.err" ||
  fail "a second start that applies loaded Qt: $(grep 'file=.*Qt' "$WORK/second.err" | head -3)"
compare size "$TEMP_BMP" 321 203 || fail "the second start did not apply a.jpg"

# Without its module (a search path naming one does not count): a second
# start still applies; a first start says why it cannot run and fails.
mkdir -p "$WORK/bare" "$WORK/elsewhere"
cp "$QUILLOBE" "$WORK/bare/quillobe"
cp "$module" "$WORK/elsewhere/"
QUILLOBE=$WORK/bare/quillobe
export LD_LIBRARY_PATH=$WORK/elsewhere
run_second "$P/b.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "without the module a second start failed: $(cat "$WORK/second.err")"
[ ! -s "$WORK/second.err" ] || fail "a second start that applies spoke: $(cat "$WORK/second.err")"
compare same "$TEMP_BMP" "$P/b.bmp" || fail "without the module a second start did not apply b.bmp"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
wait_until "$E2E_PATIENCE" lock_is_free || fail "the lock stayed held"
run_second
[ "$SECOND_RC" -ne 0 ] || fail "without the module the resident program ended with 0"
grep -q "画面の部品 libquillobe-qt.so がありません（\"$WORK/bare/libquillobe-qt.so\"にも \"$WORK/lib/.*quillobe/libquillobe-qt.so\"にもありません）" "$WORK/second.err" ||
  fail "no clear message without the module: $(cat "$WORK/second.err")"

# A first start with a picture applies it, says why it cannot stay, and
# ends with 0: what it was asked to do is done.
rm -f "$TEMP_BMP"
run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "without the module a first start that applied ended with $SECOND_RC"
compare size "$TEMP_BMP" 321 203 || fail "without the module a first start did not apply a.jpg"
grep -q "画面の部品 libquillobe-qt.so がありません" "$WORK/second.err" ||
  fail "a first start without the module did not say why it ended: $(cat "$WORK/second.err")"

# A module cut short: the dynamic linker would map pages past the file's
# end and die of SIGBUS on them.
last_load_end=0
while read -r _ offset _ _ filesz _; do
  end=$((offset + filesz))
  [ "$end" -le "$last_load_end" ] || last_load_end=$end
done < <(readelf -lW "$module" | awk '$1 == "LOAD"')
head -c $((last_load_end / 2)) "$module" >"$WORK/bare/libquillobe-qt.so"
run_second
[ "$SECOND_RC" -eq 1 ] || fail "with a module cut short the program ended with $SECOND_RC"
[ "$(wc -l <"$WORK/second.err")" -eq 1 ] || fail "a module cut short: not one line: $(cat "$WORK/second.err")"
grep -q "画面の部品 \"$WORK/bare/libquillobe-qt.so\" を読み込めません（ファイルが途中で切れています" \
  "$WORK/second.err" || fail "no clear message for a module cut short: $(cat "$WORK/second.err")"

# A file in the module's place that is no module, or not ours.
printf 'not a library' >"$WORK/bare/libquillobe-qt.so"
run_second
[ "$SECOND_RC" -ne 0 ] || fail "with a damaged module the resident program ended with 0"
grep -q "画面の部品 \"$WORK/bare/libquillobe-qt.so\" を読み込めません（.*）" \
  "$WORK/second.err" || fail "no clear message for a damaged module: $(cat "$WORK/second.err")"
cp "$(ldd "$QUILLOBE" | awk '/libjpeg/ {print $3}')" "$WORK/bare/libquillobe-qt.so"
run_second
[ "$SECOND_RC" -ne 0 ] || fail "with another library as its module the program ended with 0"
grep -q "はクイロブの画面の部品ではありません" "$WORK/second.err" ||
  fail "no clear message for another library: $(cat "$WORK/second.err")"
echo "ok: the user interface module"
