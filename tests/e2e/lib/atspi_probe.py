#!/usr/bin/python3
"""Reads the accessibility tree of a running program over AT-SPI, as a
screen reader does, and prints it as JSON.

Run with Debian's own /usr/bin/python3 (python3-pyatspi). Commands:

  atspi_probe.py start          starts the accessibility bus and says that a
                                screen reader is on (org.a11y.Status), as a
                                screen reader does when it starts
  atspi_probe.py tree PID       the program's windows and everything under
                                them that is showing: one object per node,
                                {"depth", "role", "name", "description",
                                "states"}, depth first
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

MAX_NODES = 5000


def start():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                              None, GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
    for name in ("IsEnabled", "ScreenReaderEnabled"):
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def states(node):
    state_set = node.get_state_set()
    return sorted(Atspi.StateType(value).value_nick for value in state_set.get_states())


def tree(pid):
    app = application(pid)
    if app is None:
        return None
    nodes = []

    def walk(node, depth):
        if len(nodes) >= MAX_NODES or node is None:
            return
        try:
            node_states = states(node)
            # What is not showing is not read: a hidden window's insides.
            if depth > 0 and "showing" not in node_states:
                return
            nodes.append({
                "depth": depth,
                "role": node.get_role_name(),
                "name": node.get_name() or "",
                "description": node.get_description() or "",
                "states": node_states,
            })
            for index in range(node.get_child_count()):
                walk(node.get_child_at_index(index), depth + 1)
        except GLib.Error:
            return

    for index in range(app.get_child_count()):
        walk(app.get_child_at_index(index), 0)
    return nodes


def main(argv):
    Atspi.set_timeout(5000, 20000)
    if len(argv) >= 2 and argv[1] == "start":
        print(json.dumps(start()))
        return 0
    if len(argv) >= 3 and argv[1] == "tree":
        print(json.dumps(tree(int(argv[2])), ensure_ascii=False))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
