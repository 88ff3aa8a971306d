#!/usr/bin/python3
"""A Secret Service that waits, as the real one does while its unlock prompt is open: every call
made to it is held, unanswered, until the file named by --release exists; then each held call and
every later one is refused, as a dismissed prompt leaves it. Runs CMD meanwhile, with the file's
name in NORVEL_SECRET_RELEASE, and ends with CMD's status.

usage: dbus-run-session -- waiting-secret-service.py --release FILE -- CMD [ARGS...]
"""
import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.secrets"


def main():
    args = sys.argv[1:]
    if len(args) < 4 or args[0] != "--release" or args[2] != "--":
        sys.exit(__doc__)
    release, command = args[1], args[3:]
    if os.path.exists(release):
        os.remove(release)  # a file from an earlier run would release the calls at once
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    lock = threading.Lock()
    held = []
    released = [False]

    def refuse(message):
        reply = Gio.DBusMessage.new_method_error_literal(message, "org.freedesktop.Secret.Error.IsLocked",
                                                         "Le déverrouillage du trousseau a été annulé.")
        bus.send_message(reply, Gio.DBusSendMessageFlags.NONE)

    def on_message(_connection, message, incoming):
        # Calls to us (by the well-known or the unique name) are held; everything else passes.
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL or \
                message.get_destination() not in (NAME, bus.get_unique_name()):
            return message
        with lock:
            if not released[0]:
                held.append(message)
                return None
        GLib.idle_add(lambda: refuse(message) and False)
        return None

    bus.add_filter(on_message)
    loop = GLib.MainLoop()
    owned = []
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, lambda *_: owned.append(True),
                                   lambda *_: loop.quit())
    while not owned:
        GLib.MainContext.default().iteration(True)

    def watch_release():
        if os.path.exists(release):
            with lock:
                released[0] = True
                waiting = held[:]
                held.clear()
            for message in waiting:
                refuse(message)
            return False
        return True

    GLib.timeout_add(50, watch_release)
    child = subprocess.Popen(command, env=dict(os.environ, NORVEL_SECRET_RELEASE=release))
    status = []
    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, lambda _pid, code: (status.append(code), loop.quit()))
    loop.run()
    # GLib reaped the child: its wait status is the one to pass on.
    code = os.waitstatus_to_exitcode(status[0]) if status else 1
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
