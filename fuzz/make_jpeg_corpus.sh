#!/usr/bin/env bash
# Writes the JPEG and EXIF seed corpora: small pictures of each kind the
# loader meets (baseline, progressive, grey, CMYK, restart markers, chroma
# subsampling, EXIF orientations, a truncated scan, an oversized header).
#   fuzz/make_jpeg_corpus.sh fuzz/corpus/jpeg fuzz/corpus/exif
set -euo pipefail
jpeg=$1 exif=$2
mkdir -p "$jpeg" "$exif"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 33x17 gradient:red-blue "$tmp/src.ppm"
cjpeg -quality 90 "$tmp/src.ppm" >"$jpeg/baseline.jpg"
cjpeg -quality 90 -progressive "$tmp/src.ppm" >"$jpeg/progressive.jpg"
cjpeg -grayscale "$tmp/src.ppm" >"$jpeg/grey.jpg"
cjpeg -restart 1 -sample 2x2 "$tmp/src.ppm" >"$jpeg/restart_420.jpg"
cjpeg -sample 1x1 -optimize "$tmp/src.ppm" >"$jpeg/444_optimized.jpg"
convert "$tmp/src.ppm" -colorspace CMYK -quality 80 "$jpeg/cmyk.jpg"
convert -size 8x8 xc:white -quality 50 "$jpeg/tiny.jpg"
# The scan cut short but still closed with EOI.
python3 - "$jpeg" "$exif" <<'PY'
import struct, sys, pathlib
out = pathlib.Path(sys.argv[1])
base = (out / "baseline.jpg").read_bytes()
sos = base.index(b"\xff\xda")
(out / "truncated_scan.jpg").write_bytes(base[: sos + 40] + b"\xff\xd9")
sof = base.index(b"\xff\xc0")
big = bytearray(base)
big[sof + 5 : sof + 9] = struct.pack(">HH", 4096, 32768)
(out / "oversized_header.jpg").write_bytes(bytes(big))
def exif(value, big_endian):
    if big_endian:
        ifd = struct.pack(">H", 1) + struct.pack(">HHIHH", 274, 3, 1, value, 0) + b"\0\0\0\0"
        tiff = b"MM\0*" + struct.pack(">I", 8) + ifd
    else:
        ifd = struct.pack("<H", 1) + struct.pack("<HHIHH", 274, 3, 1, value, 0) + b"\0\0\0\0"
        tiff = b"II*\0" + struct.pack("<I", 8) + ifd
    body = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
exif_dir = pathlib.Path(sys.argv[2])
for value in range(1, 9):
    data = base[:2] + exif(value, value % 2 == 0) + base[2:]
    (exif_dir / f"orientation{value}.jpg").write_bytes(data[:400])
    if value in (3, 6, 8):
        (out / f"orientation{value}.jpg").write_bytes(data)
PY
