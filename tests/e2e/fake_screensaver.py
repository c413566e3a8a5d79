#!/usr/bin/python3
# A stand-in for the desktop's screen saver on the session bus: answers
# org.freedesktop.ScreenSaver.Inhibit and UnInhibit and prints each call.
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.next_cookie = 1

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        cookie = self.next_cookie
        self.next_cookie += 1
        print(f"inhibit {application} {cookie}", flush=True)
        return cookie

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        print(f"uninhibit {cookie}", flush=True)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.ScreenSaver", bus)
service = ScreenSaver(bus)
print("ready", flush=True)
GLib.MainLoop().run()
