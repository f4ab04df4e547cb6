# The submenus filled from their sources, read from the real popup menu: a
# prepared user folder (images in subfolders first, two levels down left
# out), the Pictures folder, the Windows folder and its Web\Wallpaper folder
# (images in its subfolders), the history with a missing and empty slots,
# the favorites with a missing file, an empty file key and keys beyond the
# count, and individual\individuals.ini with a deleted entry and a name longer
# than 99 bytes. Choosing one item of each applies the right file; the folder
# menus add to the history, a favorite, an individual entry and a history
# item do not. Screenshots: each opened submenu.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

WINDOWS_DIR="$WINEPREFIX/drive_c/windows"
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
w() { winpath "$SCRATCH/$1"; }
fixture() { winpath "$FIXTURES/$1"; }

# The user folder: two subfolders, their images before the folder's own,
# JPEG before BMP at each place; one image two levels down.
user="$SCRATCH/user"
mkdir -p "$user/a-sub/deeper" "$user/b-sub"
cp "$FIXTURES/blocks.jpg" "$user/a-sub/d.jpg"
cp "$FIXTURES/blocks.bmp" "$user/a-sub/c.bmp"
cp "$FIXTURES/blocks.jpg" "$user/a-sub/deeper/e.jpg"
cp "$FIXTURES/photo.jpg" "$user/b-sub/f.jpg"
cp "$FIXTURES/photo.jpg" "$user/b.jpg"
cp "$FIXTURES/square.jpg" "$user/夕焼け.jpg"
cp "$FIXTURES/photo.bmp" "$user/a.bmp"

# The Pictures folder, moved as a user would move it.
pictures="$SCRATCH/pictures"
mkdir -p "$pictures/2024"
cp "$FIXTURES/blocks.bmp" "$pictures/2024/g.bmp"
cp "$FIXTURES/photo.jpg" "$pictures/花.jpg"
wine_quiet reg add "$SHELL_FOLDERS" /v "My Pictures" /t REG_EXPAND_SZ /d "$(w pictures)" /f \
  >/dev/null

# The Windows folder holds no picture of Wine's own; the wallpaper folder is
# laid out as current Windows lays it out, with one file directly in it.
cp "$FIXTURES/blocks.bmp" "$WINDOWS_DIR/quillobe-e2e.bmp"
mkdir -p "$WINDOWS_DIR/Web/Wallpaper/Windows"
cp "$FIXTURES/photo.jpg" "$WINDOWS_DIR/Web/Wallpaper/Windows/img0.jpg"
cp "$FIXTURES/photo.bmp" "$WINDOWS_DIR/Web/Wallpaper/direct.bmp"
remove_windows_fixtures() {
  rm -rf "$WINDOWS_DIR/quillobe-e2e.bmp" "$WINDOWS_DIR/Web"
  wine_quiet reg delete "$SHELL_FOLDERS" /v "My Pictures" /f >/dev/null 2>&1 || true
}

reset_registry
# History: in use, a file deleted since, in use; the other seven empty.
# Favorites: three counted (a missing file, an empty file key), a fourth
# left over from a longer list.
reg_import <<REG
$SETTINGS_KEY	Magnify	false
$SETTINGS_KEY	Pos	1
$SETTINGS_KEY	Style	0
$SETTINGS_KEY	ShowRecent	true
$SETTINGS_KEY	foldername	$(w user)
$RECENT_KEY	file 1	$(fixture blocks.bmp)
$RECENT_KEY	file 2	$(w gone.jpg)
$RECENT_KEY	file 3	$(fixture photo.jpg)
$SETTINGS_KEY	Favrite_count	3
$FAVORITE_KEY	file 1	$(fixture photo.jpg)
$FAVORITE_KEY	name 1	お気に入りの写真
$FAVORITE_KEY	file 2	$(w gone.bmp)
$FAVORITE_KEY	name 2	消えた写真
$FAVORITE_KEY	file 4	$(fixture blocks.bmp)
$FAVORITE_KEY	name 4	数に入らない
REG

program="$SCRATCH/program"
exe="$(install_exe "$program")"
temp="$program/temp.bmp"
mkdir -p "$program/individual"
cp "$FIXTURES/blocks.bmp" "$program/individual/no1.bmp"
cp "$FIXTURES/photo.bmp" "$program/individual/no3.bmp"
long_name="夜景・とても長い名前の壁紙とても長い名前の壁紙とても長い名前の壁紙とても長い名前の壁紙とても長い名前の壁紙"
# Written as the profile calls write it: code page 932, CRLF. Entry 2 was deleted.
/usr/bin/python3 - "$program/individual/individuals.ini" "$long_name" "$(fixture photo.jpg)" <<'PY'
import sys
path, long_name, source = sys.argv[1:4]
assert len(long_name.encode("cp932")) > 99
text = ("[Main]\r\nCount=3\r\n"
        "[no1]\r\nDisplayName=個別の壁紙\r\nFileName=no1.bmp\r\nSourceFile=変更済み\r\n"
        "[no3]\r\nDisplayName=%s\r\nFileName=no3.bmp\r\nSourceFile=%s\r\n" % (long_name, source))
open(path, "wb").write(text.encode("cp932"))
PY

start_resident "$exe"
drive icon "$E2E_MS" || fail "no notification icon within $E2E_PATIENCE s"

# Each submenu: its captions, a screenshot, then one item chosen; the folder
# menus' items add to the history.
expect_menu "ユーザー指定フォルダ" "$(drive menu-open 壁紙 ユーザー指定フォルダ)" <<'MENU'
.	d.jpg
.	c.bmp
.	f.jpg
.	b.jpg
.	夕焼け.jpg
.	a.bmp
MENU
screenshot user-folder
choose_and_expect "$(w user/a-sub/c.bmp)" c.bmp
check_bitmap same "$temp" "$FIXTURES/blocks.bmp" 0
# The new entry on top; the file missing at start-up stored as empty.
expect_eq "history after one apply" "$(recent_files 4)" \
  "$(printf '%s\n%s\n\n%s' "$(w user/a-sub/c.bmp)" "$(fixture blocks.bmp)" "$(fixture photo.jpg)")"

expect_menu "マイピクチャ" "$(drive menu-open 壁紙 標準設定 マイピクチャ)" <<'MENU'
.	g.bmp
.	花.jpg
MENU
screenshot my-pictures
choose_and_expect "$(w pictures/花.jpg)" 花.jpg

expect_menu "Windowsフォルダ" "$(drive menu-open 壁紙 標準設定 Windowsフォルダ)" <<'MENU'
.	quillobe-e2e.bmp
MENU
screenshot windows-folder
choose_and_expect 'C:\windows\quillobe-e2e.bmp' quillobe-e2e.bmp

expect_menu "WallPaperフォルダ" "$(drive menu-open 壁紙 標準設定 WallPaperフォルダ)" <<'MENU'
.	img0.jpg
.	direct.bmp
MENU
screenshot wallpaper-folder
choose_and_expect 'C:\windows\Web\Wallpaper\Windows\img0.jpg' img0.jpg
check_bitmap same "$temp" "$FIXTURES/photo.jpg" 6

history_after_folders="$(recent_files 10)"

expect_menu "お気に入り" "$(drive menu-open 壁紙 お気に入り)" <<'MENU'
.	お気に入りの写真
d	ファイルがないです。
d	エラー
MENU
screenshot favorites
choose_and_expect "$(fixture photo.jpg)" お気に入りの写真

expect_menu "個別設定壁紙" "$(drive menu-open 壁紙 個別設定壁紙)" <<MENU
.	個別の壁紙
.	$long_name
MENU
screenshot individual
choose_and_expect "$(w program/individual/no3.bmp)" "$long_name"
check_bitmap same "$temp" "$FIXTURES/photo.bmp" 0

# The history as the applies above left it, newest first.
expect_menu "最近の壁紙" "$(drive menu-open 壁紙 最近の壁紙)" <<MENU
.	C:\\windows\\Web\\Wallpaper\\Windows\\img0.jpg
.	C:\\windows\\quillobe-e2e.bmp
.	$(w pictures/花.jpg)
.	$(w user/a-sub/c.bmp)
.	$(fixture blocks.bmp)
d	ファイルがないです。
.	$(fixture photo.jpg)
d	履歴はありません。
d	履歴はありません。
d	履歴はありません。
MENU
screenshot recent
choose_and_expect "$(w user/a-sub/c.bmp)" "#3"
check_bitmap same "$temp" "$FIXTURES/blocks.bmp" 0

expect_eq "history after a favorite, an individual entry and a history item" \
  "$(recent_files 10)" "$history_after_folders"

stop_resident
remove_windows_fixtures
