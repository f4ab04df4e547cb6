#!/usr/bin/python3
"""Stands in for plasmashell on a private session bus, for the tests.

Owns org.kde.plasmashell and serves /PlasmaShell org.kde.PlasmaShell.
evaluateScript(s) -> s as plasmashell does: each script is appended to
FOLDER/scripts (ended by a NUL); the reply is the text of FOLDER/reply, or a
D-Bus error while FOLDER/refuse exists. FOLDER/ready appears once the name
is owned.

Usage: fake_plasmashell.py FOLDER
"""
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.kde.PlasmaShell">
    <method name="evaluateScript">
      <arg type="s" name="script" direction="in"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def main():
    folder = sys.argv[1]

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        if method != "evaluateScript":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        (script,) = parameters.unpack()
        with open(os.path.join(folder, "scripts"), "a", encoding="utf-8") as out:
            out.write(script + "\0")
        if os.path.exists(os.path.join(folder, "refuse")):
            invocation.return_dbus_error("org.kde.plasmashell.Error", "the script was refused")
            return
        reply = ""
        reply_path = os.path.join(folder, "reply")
        if os.path.exists(reply_path):
            with open(reply_path, encoding="utf-8") as text:
                reply = text.read()
        invocation.return_value(GLib.Variant("(s)", (reply,)))

    def on_acquired(_connection, _name):
        with open(os.path.join(folder, "ready"), "w", encoding="utf-8"):
            pass

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/PlasmaShell", info.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.kde.plasmashell", Gio.BusNameOwnerFlags.NONE,
                                   on_acquired, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
