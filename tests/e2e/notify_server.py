"""A notification server of the test's own on the session bus of the test's desktop: it
owns org.freedesktop.Notifications, answers as a desktop's server does, and writes each
call it gets to a log as one JSON line. A line "invoke ID" or "quit" on its standard
input makes it send ActionInvoked(ID, "default") or stop.

Usage: notify_server.py LOG [--mute]
  --mute   never answers Notify (a server that hangs): the call stays unanswered.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


class Server(dbus.service.Object):

  def __init__(self, bus, log, mute):
    super().__init__(bus, PATH)
    self.log = log
    self.mute = mute
    self.last = 0

  def record(self, **call):
    self.log.write(json.dumps(call, ensure_ascii=False) + '\n')
    self.log.flush()

  @dbus.service.method(NAME, in_signature='', out_signature='as')
  def GetCapabilities(self):
    self.record(method='GetCapabilities')
    return ['body', 'actions']

  @dbus.service.method(NAME, in_signature='', out_signature='ssss')
  def GetServerInformation(self):
    return ('test-server', 'kirimo-tests', '1', '1.2')

  @dbus.service.method(NAME, in_signature='susssasa{sv}i', out_signature='u',
                       async_callbacks=('reply', 'error'))
  def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply, error):
    self.last += 1
    self.record(method='Notify', id=self.last, app=str(app), icon=str(icon), summary=str(summary), body=str(body),
                actions=[str(a) for a in actions], hints={str(k): str(v) for k, v in hints.items()})
    if not self.mute:
      reply(dbus.UInt32(self.last))

  @dbus.service.method(NAME, in_signature='u', out_signature='')
  def CloseNotification(self, nid):
    self.record(method='CloseNotification', id=int(nid))
    self.NotificationClosed(nid, dbus.UInt32(3))

  @dbus.service.signal(NAME, signature='us')
  def ActionInvoked(self, nid, key):
    pass

  @dbus.service.signal(NAME, signature='uu')
  def NotificationClosed(self, nid, reason):
    pass


def main():
  DBusGMainLoop(set_as_default=True)
  log = open(sys.argv[1], 'a')
  bus = dbus.SessionBus()
  server = Server(bus, log, '--mute' in sys.argv[2:])
  name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (kept while it runs)
  loop = GLib.MainLoop()

  def command(source, _condition):
    line = source.readline()
    if not line or line.strip() == 'quit':
      loop.quit()
      return False
    parts = line.split()
    if parts[0] == 'invoke':
      server.ActionInvoked(dbus.UInt32(int(parts[1])), 'default')
    return True

  GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
  server.record(method='ready')
  loop.run()


if __name__ == '__main__':
  main()
