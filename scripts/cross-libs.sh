#!/usr/bin/env bash
# Cross-builds the picture libraries of the Windows build with MinGW-w64
# (the -posix compilers, x86_64): static, -O2, decoders only where a
# library has a choice, from Debian 12's own source packages.
#
#   scripts/cross-libs.sh ROOT [JOBS]
#
# ROOT/prefix gets the headers, the static libraries and a .pc file for
# each library (libjpeg zlib libpng16 libwebp libwebpdemux giflib lcms2
# libde265 dav1d libheif). Each package is built once per version: ROOT/stamps
# names what is installed, and a later run rebuilds only what changed. The
# sources come through a private apt configuration (its own deb-src list,
# state and cache under ROOT/apt), so the machine's own apt sources stay as
# they are; nothing is asked of the network once every stamp is there.
set -euo pipefail

root=${1:?usage: cross-libs.sh ROOT [JOBS]}
jobs=${2:-$(nproc)}
mkdir -p "$root"
root=$(cd "$root" && pwd)
prefix=$root/prefix
# Bumped when a recipe below changes, so every package is built again.
recipe=1
# The order builds them: each after what it links.
packages=(zlib libjpeg-turbo libpng1.6 libwebp giflib lcms2 libde265 dav1d libheif)

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-ar
ranlib=$host-ranlib
cflags="-O2"

say() { printf 'cross-libs: %s\n' "$*" >&2; }

# --- the sources, through apt of our own ------------------------------------

apt_dir=$root/apt
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
  -o "Acquire::Languages=none" -o "APT::Sandbox::User=$(id -un)")
apt_ready=false

prepare_apt() {
  $apt_ready && return 0
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    for suite in bookworm bookworm-updates; do
      echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
    done
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
  } >"$apt_dir/sources.list"
  say "reading Debian 12's source lists"
  apt-get "${apt_opts[@]}" update -qq >&2
  apt_ready=true
}

# The version apt would fetch of a source package (without its epoch).
candidate_version() {
  local dsc
  dsc=$(apt-get "${apt_opts[@]}" source --print-uris -qq "$1" | awk '$2 ~ /\.dsc$/ {print $2}')
  [ -n "$dsc" ] || { say "no source package $1"; return 1; }
  dsc=${dsc%.dsc}
  echo "${dsc#*_}"
}

# Unpacks the candidate of PACKAGE, which is VERSION, under ROOT/src with
# Debian's patches applied; prints the folder.
fetch() {
  local pkg=$1 version=$2 dir=$root/src/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$pkg" >/dev/null) || return 1
  [ -e "$dir/${pkg}_$version.dsc" ] || { say "$pkg: expected version $version"; return 1; }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# --- helpers -----------------------------------------------------------------

toolchain=$root/mingw.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Sub-builds find only what this prefix has.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

cmake_build() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" \
    -DCMAKE_CXX_FLAGS_RELEASE="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -Wno-dev "$@" >"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; return 1; }
}

# Compiles C files into one static library, in parallel.
archive() {
  local lib=$1 objdir=$2
  shift 2
  mkdir -p "$objdir"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'o="$1/$(basename "$2" .c).o"; shift 2; exec "$@" -c "$0" -o "$o"' \
    {} "$objdir" {} $cc $cflags $extra_cflags
  rm -f "$lib"
  $ar rc "$lib" "$objdir"/*.o
  $ranlib "$lib"
}

write_pc() {
  local name=$1 version=$2 libs=$3 requires=${4:-}
  cat >"$prefix/lib/pkgconfig/$name.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $name
Description: $name, cross-built for Windows
Version: $version
Requires.private: $requires
Libs: -L\${libdir} $libs
Cflags: -I\${includedir}
EOF
}

# --- the recipes: build_PACKAGE SOURCE BUILD VERSION ---------------------------

build_zlib() {
  local src=$1 build=$2
  local files=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do files+=("$src/$f.c"); done
  extra_cflags="-I$src -DHAVE_UNISTD_H" archive "$prefix/lib/libz.a" "$build/obj" "${files[@]}"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  write_pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")" "-lz"
}

build_libjpeg-turbo() {
  local src=$1 build=$2
  cmake_build "$src" "$build" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER=nasm -DREQUIRE_SIMD=ON
  # The library alone: no tools, no tests.
  ninja -C "$build" -j "$jobs" jpeg-static >/dev/null
  cp "$build/libjpeg.a" "$prefix/lib/"
  cp "$build/jconfig.h" "$src/jerror.h" "$src/jmorecfg.h" "$src/jpeglib.h" "$prefix/include/"
  write_pc libjpeg "$(sed -n 's/^#define LIBJPEG_TURBO_VERSION *\([0-9.]*\).*/\1/p' \
    "$build/jconfig.h")" "-ljpeg"
}

build_libpng1.6() {
  local src=$1 build=$2
  cmake_build "$src" "$build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
    -DPNG_TESTS=OFF -DZLIB_ROOT="$prefix"
  ninja -C "$build" -j "$jobs" install >/dev/null
}

build_libwebp() {
  local src=$1 build=$2
  local off=()
  for tool in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS; do
    off+=("-DWEBP_BUILD_$tool=OFF")
  done
  cmake_build "$src" "$build" "${off[@]}" -DWEBP_BUILD_LIBWEBPMUX=OFF \
    -DWEBP_USE_THREAD=ON
  ninja -C "$build" -j "$jobs" install >/dev/null
}

build_giflib() {
  local src=$1 build=$2
  local files=()
  for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray; do
    files+=("$src/$f.c")
  done
  extra_cflags="-I$src" archive "$prefix/lib/libgif.a" "$build/obj" "${files[@]}"
  cp "$src/gif_lib.h" "$prefix/include/"
  local v
  v=$(awk '/define GIFLIB_MAJOR/ {a=$3} /define GIFLIB_MINOR/ {b=$3} /define GIFLIB_RELEASE/ {c=$3}
    END {print a "." b "." c}' "$src/gif_lib.h")
  write_pc giflib "$v" "-lgif"
}

build_lcms2() {
  local src=$1 build=$2
  extra_cflags="-I$src/include" archive "$prefix/lib/liblcms2.a" "$build/obj" "$src"/src/*.c
  cp "$src/include/lcms2.h" "$src/include/lcms2_plugin.h" "$prefix/include/"
  write_pc lcms2 "$(sed -n 's/^#define LCMS_VERSION *\([0-9]*\).*/\1/p' "$src/include/lcms2.h" |
    awk '{printf "%d.%d", $1 / 1000, ($1 % 1000) / 10}')" "-llcms2"
}

build_libde265() {
  local src=$1 build=$2
  cmake_build "$src" "$build" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  ninja -C "$build" -j "$jobs" install >/dev/null
}

build_dav1d() {
  local src=$1 build=$2
  cat >"$build.cross" <<EOF
[binaries]
c = '$cc'
cpp = '$cxx'
ar = '$ar'
strip = '$host-strip'
windres = '$host-windres'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup "$build" "$src" --cross-file "$build.cross" --prefix "$prefix" --libdir lib \
    --buildtype release --optimization 2 --default-library static -Denable_tools=false \
    -Denable_tests=false -Denable_examples=false -Denable_docs=false -Dlogging=false \
    >"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; return 1; }
  ninja -C "$build" -j "$jobs" install >/dev/null
}

build_libheif() {
  local src=$1 build=$2
  local off=()
  for codec in X265 AOM_ENCODER AOM_DECODER SvtEnc RAV1E; do off+=("-DWITH_$codec=OFF"); done
  cmake_build "$src" "$build" "${off[@]}" -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF \
    -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF
  grep -q 'libde265 (HEIC decoder): found (built-in)' "$build.log" &&
    grep -q 'Dav1d (AVIF decoder): found (built-in)' "$build.log" ||
    { say "libheif did not find its decoders"; tail -n 40 "$build.log" >&2; return 1; }
  ninja -C "$build" -j "$jobs" install >/dev/null
}

# --- the run -------------------------------------------------------------------

mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$root/stamps" "$root/build"
# Which versions are installed: a run that finds every package's stamp asks
# nothing of the network.
all_built=true
for pkg in "${packages[@]}"; do
  compgen -G "$root/stamps/$pkg=*@$recipe" >/dev/null || all_built=false
done
for pkg in "${packages[@]}"; do
  $all_built && break
  prepare_apt
  version=$(candidate_version "$pkg")
  stamp=$root/stamps/$pkg=$version@$recipe
  [ -e "$stamp" ] && continue
  say "building $pkg $version"
  start=$SECONDS
  rm -f "$root/stamps/$pkg="*
  src=$(fetch "$pkg" "$version")
  build=$root/build/$pkg
  rm -rf "$build" "$build.log"
  mkdir -p "$build"
  "build_$pkg" "$src" "$build" "$version"
  rm -rf "$build" "$root/src/$pkg"
  touch "$stamp"
  say "$pkg $version: $((SECONDS - start)) s"
done

# Every library here is static, so what one needs privately every program
# linking it needs too: pkg-config's plain answer gives it all.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  awk '
    /^Requires(\.private)?:/ { sub(/^[^:]*:/, ""); requires = requires " " $0; next }
    /^Libs\.private:/ { sub(/^[^:]*:/, ""); private = private " " $0; next }
    /^Libs:/ { libs = $0; next }
    { print }
    END { print "Requires:" requires; print libs " " private }
  ' "$pc" >"$pc.new"
  mv "$pc.new" "$pc"
done
# Debian names giflib's file libgif.
cp "$prefix/lib/pkgconfig/giflib.pc" "$prefix/lib/pkgconfig/libgif.pc"
