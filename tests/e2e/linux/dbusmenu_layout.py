"""Reads what `gdbus call ... com.canonical.dbusmenu.GetLayout 0 -1 []` printed
and writes one line per menu item, in display order:
ID <tab> PATH <tab> ENABLED <tab> KIND
where PATH joins the labels from the top ("壁紙/ユーザー指定フォルダ/b.bmp"),
ENABLED is "1" or "0" and KIND is "item", "submenu" or "separator". Hidden
items are left out, as a host leaves them out."""
import sys

from gi.repository import GLib


def label_of(props):
    # A dbusmenu label marks its mnemonic with "_" and writes "_" as "__".
    return props.get("label", "").replace("__", "\0").replace("_", "").replace("\0", "_")


def walk(node, prefix, out):
    ident, props, children = node
    for child in children:
        cid, cprops, grandchildren = child
        if not cprops.get("visible", True):
            continue
        if cprops.get("type") == "separator":
            out.append((cid, prefix + "-", cprops.get("enabled", True), "separator"))
            continue
        path = prefix + label_of(cprops)
        kind = "submenu" if cprops.get("children-display") == "submenu" or grandchildren else "item"
        out.append((cid, path, cprops.get("enabled", True), kind))
        if grandchildren:
            walk(child, path + "/", out)


def main():
    revision, layout = GLib.Variant.parse(None, sys.stdin.read().strip(), None, None).unpack()
    out = []
    walk(layout, "", out)
    for cid, path, enabled, kind in out:
        print(f"{cid}\t{path}\t{1 if enabled else 0}\t{kind}")


main()
