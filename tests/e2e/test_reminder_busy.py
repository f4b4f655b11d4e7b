"""A reminder that comes while the program runs and the user is busy in another program:
started a few seconds before midnight on a clock of its own (libfaketime), the program
shows the reminder of an entry due the next day on top of everything, on the workspace the
user is on, without taking the keyboard from the window the user is typing in; it asks
for attention, the desktop's notification server is told, and the mark is written only
once the user has clicked OK. With no notification server, or one that never answers, the
reminder comes all the same.

The cases run under the window manager KIRIMO_E2E_WM names (openbox unless told): the
label desktops runs them under xfwm4, kwin_x11 and mutter too (tests/desktops/)."""

import datetime
import json
import os
import subprocess
import threading
import time

from desktop import wait_for
from kirimo import MAIN, REMINDER, KirimoCase, find, find_all, record, records_of, today, todo_file
from test_midnight import preload

LIBFAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1'
HERE = os.path.dirname(os.path.abspath(__file__))
ATTENTION = '_NET_WM_STATE_DEMANDS_ATTENTION'
ABOVE = '_NET_WM_STATE_ABOVE'
KEY_SINK = 'kirimo-test-key-sink'


def shown(win, caption):
  for n in find_all(win, 'label', caption) + find_all(win, 'text', caption):
    if n['description']:
      return n['description']
  return None


class KeySink:
  """Another program's window that has the focus and gets a stream of typed keys: xev,
  whose output lists each key press it receives. The keys include space and Return,
  which would press OK on a reminder that had taken the keyboard."""

  def __init__(self, desktop):
    self.desktop = desktop
    self.out = open(os.path.join(desktop.tmp, 'xev-%d.log' % time.monotonic_ns()), 'w+')
    self.proc = desktop.spawn(['xev', '-name', KEY_SINK, '-event', 'keyboard', '-geometry', '600x400+40+40'],
                              stdout=self.out)
    self.wid = wait_for('the key sink\'s window', lambda: self._find(), 10)
    self.typing = None
    self.stop_typing = threading.Event()

  def _find(self):
    return self.desktop.find_window(KEY_SINK)  # xev's window, titled by -name

  def presses(self):
    self.out.flush()
    with open(self.out.name) as f:
      return f.read().count('KeyPress event')

  def start_typing(self):
    """Types into whatever has the focus, without pause, until stop_typing()."""
    def run():
      while not self.stop_typing.is_set():
        subprocess.run(['xdotool', 'type', '--delay', '30', 'ab c\n'], env=self.desktop.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    self.typing = threading.Thread(target=run, daemon=True)
    self.typing.start()

  def end_typing(self):
    self.stop_typing.set()
    if self.typing:
      self.typing.join(10)


class NotifyServer:
  """tests/e2e/notify_server.py on the desktop's session bus."""

  def __init__(self, desktop, mute=False):
    self.log = os.path.join(desktop.tmp, 'notify-%d.log' % time.monotonic_ns())
    args = ['/usr/bin/python3', os.path.join(HERE, 'notify_server.py'), self.log] + (['--mute'] if mute else [])
    self.proc = desktop.spawn(args, stdin=subprocess.PIPE)
    wait_for('the notification server on the bus', lambda: any(c['method'] == 'ready' for c in self.calls()), 15)

  def calls(self):
    if not os.path.exists(self.log):
      return []
    with open(self.log) as f:
      return [json.loads(line) for line in f if line.strip()]

  def notices(self):
    return [c for c in self.calls() if c['method'] == 'Notify']

  def send(self, line):
    self.proc.stdin.write((line + '\n').encode())
    self.proc.stdin.flush()

  def stop(self):
    try:
      self.send('quit')
      self.proc.wait(5)
    except (OSError, subprocess.TimeoutExpired):
      pass


class ReminderWhileBusy(KirimoCase):

  def start_before_midnight(self, seconds, extra=None):
    self.assertTrue(os.path.exists(LIBFAKETIME), 'libfaketime is installed (Debian package faketime)')
    tomorrow = today() + datetime.timedelta(days=1)
    start = datetime.datetime.combine(tomorrow, datetime.time(0, 0)) - datetime.timedelta(seconds=seconds)
    env = {
        'LD_PRELOAD': preload(self.program_path),
        'FAKETIME': '@' + start.strftime('%Y-%m-%d %H:%M:%S'),
        'FAKETIME_DONT_FAKE_MONOTONIC': '1',
    }
    env.update(extra or {})
    return self.start(env), time.monotonic() + seconds

  def one_entry_due_tomorrow(self, title='明日の会議', body='午前10時から第二会議室'):
    data = todo_file(record(title, body, today() + datetime.timedelta(days=1), priority=2))
    self.write('todo.dat', data)
    return data

  def mark(self):
    return records_of(self.read('todo.dat'))[0][298:300]

  def prop(self, wid, name):
    out = subprocess.run(['xprop', '-id', str(wid), name], env=self.desktop.env, stdout=subprocess.PIPE,
                         text=True, check=False).stdout
    return out.split('=', 1)[1].strip() if '=' in out else None

  def root_prop(self, name):
    out = subprocess.run(['xprop', '-root', name], env=self.desktop.env, stdout=subprocess.PIPE, text=True,
                         check=False).stdout
    return out.split('=', 1)[1].strip() if '=' in out else None

  def urgent(self, wid):
    """The urgency hint of WM_HINTS (xprop names it)."""
    out = subprocess.run(['xprop', '-id', str(wid), 'WM_HINTS'], env=self.desktop.env, stdout=subprocess.PIPE,
                         text=True, check=False).stdout
    return 'urgency' in out.lower()

  def test_the_reminder_comes_on_top_without_taking_the_keys_typed_elsewhere(self):
    data = self.one_entry_due_tomorrow()
    p, midnight = self.start_before_midnight(12)
    main = p.wait_window(MAIN, 8)
    self.wait_rows(p, ['明日の会議', '新規追加'])

    sink = KeySink(self.desktop)
    self.addCleanup(sink.end_typing)
    self.desktop.activate(sink.wid)
    sink.start_typing()
    wait_for('keys reaching the window typed in', lambda: sink.presses() > 10, 10)

    reminder = p.wait_window(REMINDER, 30)
    win = self.wait_tree(p, REMINDER, lambda w: shown(w, '見出し') == '明日の会議', 'the reminder of 明日の会議')
    self.assertEqual(shown(win, '内容'), '午前10時から第二会議室')
    # Typing goes on into the other window for a while, space and Return included.
    before = sink.presses()
    wait_for('more keys reaching the window typed in', lambda: sink.presses() > before + 30, 15)
    sink.end_typing()
    self.assertEqual(self.desktop.active_window(), sink.wid, 'the window typed in keeps the focus')
    self.assertTrue(p.find_window(REMINDER), 'no typed key closed the reminder')
    self.assertEqual(self.mark(), b'\x00\x00', 'the entry stays unmarked while its reminder is open')

    stack = self.desktop.stacking()
    self.assertGreater(stack.index(reminder), stack.index(sink.wid), 'the reminder is on top of the window typed in')
    self.assertGreater(stack.index(reminder), stack.index(main), 'and of the main window')
    self.assertIn(ABOVE, self.desktop.net_wm_state(reminder), 'kept above other windows')
    self.assertIsNone(self.prop(reminder, 'WM_TRANSIENT_FOR'), 'a window of its own, nobody\'s transient')
    self.assertTrue(self.urgent(reminder), 'the reminder asks for attention (urgency hint)')
    self.assertTrue(self.urgent(main), 'so does the main window')
    self.assertIn(ATTENTION, self.desktop.net_wm_state(main), 'the main window demands attention')
    if os.environ.get('KIRIMO_E2E_SHOTS'):  # a folder to keep a picture of the screen in
      self.desktop.screenshot(os.path.join(os.environ['KIRIMO_E2E_SHOTS'], 'reminder-while-busy.png'))

    # A click on OK, and the mark is written, the program still open.
    self.desktop.wait_shown(reminder)
    self.click_node(find(win, 'push button', 'OK'))
    self.desktop.wait_no_window(REMINDER, p.pid, 10)
    wait_for('the mark written', lambda: self.mark() == b'\x01\x00', 5)
    self.assertFalse(self.urgent(main), 'the main window\'s attention ends with the reminder')
    self.assertNotIn(ATTENTION, self.desktop.net_wm_state(main))
    self.close_and_wait(p, main)
    self.assertTodoFile(data[:298] + b'\x01\x00' + data[300:], 'only the mark changes')

  def test_keys_work_once_the_user_gives_the_reminder_the_focus(self):
    self.one_entry_due_tomorrow()
    p, _ = self.start_before_midnight(8)
    main = p.wait_window(MAIN, 8)
    reminder = p.wait_window(REMINDER, 30)
    self.wait_tree(p, REMINDER, lambda w: shown(w, '見出し') == '明日の会議')
    self.assertNotEqual(self.desktop.active_window(), reminder, 'shown without being activated')
    self.desktop.activate(reminder)  # the user clicks it, or picks it in the task bar
    # Space presses OK on its release, so the window closes after the whole key stroke.
    # (Return or Esc would close it on the press, and the release would find no window:
    # xdotool then fails with the key left held down for the next window.)
    self.desktop.xdotool('key', 'space')
    self.desktop.wait_no_window(REMINDER, p.pid, 10)
    wait_for('the mark written', lambda: self.mark() == b'\x01\x00', 5)
    self.close_and_wait(p, main)

  def test_the_reminder_comes_on_the_workspace_the_user_is_on(self):
    self.one_entry_due_tomorrow()
    self.desktop.xdotool('set_num_desktops', 2)
    wait_for('two workspaces', lambda: self.root_prop('_NET_NUMBER_OF_DESKTOPS') == '2', 5)
    self.addCleanup(lambda: self.desktop.xdotool('set_desktop', 0))
    p, _ = self.start_before_midnight(12)
    main = p.wait_window(MAIN, 8)
    self.wait_rows(p, ['明日の会議', '新規追加'])
    # The main window on workspace 0, the user on workspace 1.
    self.assertEqual(self.prop(main, '_NET_WM_DESKTOP'), '0')
    self.desktop.xdotool('set_desktop', 1)
    wait_for('the user on workspace 1', lambda: self.root_prop('_NET_CURRENT_DESKTOP') == '1', 5)

    reminder = p.wait_window(REMINDER, 30)
    wait_for('the reminder on workspace 1', lambda: self.prop(reminder, '_NET_WM_DESKTOP') == '1', 5)
    self.assertEqual(self.prop(main, '_NET_WM_DESKTOP'), '0', 'the main window stays where it was')
    self.assertEqual(self.root_prop('_NET_CURRENT_DESKTOP'), '1', 'the user is not taken to another workspace')
    info = subprocess.run(['xwininfo', '-id', str(reminder)], env=self.desktop.env, stdout=subprocess.PIPE,
                          text=True, check=True).stdout
    self.assertIn('IsViewable', info, 'the reminder is on the screen')
    self.assertIn(ATTENTION, self.desktop.net_wm_state(main), 'the main window, elsewhere, demands attention')
    win = self.wait_tree(p, REMINDER)
    self.desktop.wait_shown(reminder)
    self.click_node(find(win, 'push button', 'OK'))
    self.desktop.wait_no_window(REMINDER, p.pid, 10)
    wait_for('the mark written', lambda: self.mark() == b'\x01\x00', 5)
    self.desktop.xdotool('set_desktop', 0)
    self.close_and_wait(p, main)

  def test_the_notification_server_is_told_and_its_action_brings_the_reminder(self):
    self.one_entry_due_tomorrow('歯医者', '午後3時 <予約> & 保険証')
    server = NotifyServer(self.desktop)
    self.addCleanup(server.stop)
    p, _ = self.start_before_midnight(10)
    main = p.wait_window(MAIN, 8)
    self.assertEqual(server.notices(), [], 'no notice before a reminder')
    reminder = p.wait_window(REMINDER, 30)
    notice = wait_for('the notice', lambda: server.notices(), 10)[0]
    self.assertEqual(notice['app'], 'Kirimo')
    self.assertEqual(notice['icon'], 'kirimo')
    self.assertEqual(notice['summary'], '歯医者')
    self.assertEqual(notice['body'], '午後3時 <予約> & 保険証', 'plain text for a server that reads no markup')
    self.assertIn('default', notice['actions'][::2])
    self.assertNotEqual(self.desktop.active_window(), reminder)

    server.send('invoke %d' % notice['id'])  # the user clicks the notice
    wait_for('the reminder activated', lambda: self.desktop.active_window() == reminder, 10)
    self.desktop.wait_shown(reminder)
    self.click_node(find(self.wait_tree(p, REMINDER), 'push button', 'OK'))
    self.desktop.wait_no_window(REMINDER, p.pid, 10)
    wait_for('the notice withdrawn with its reminder',
             lambda: any(c['method'] == 'CloseNotification' and c['id'] == notice['id'] for c in server.calls()), 10)
    wait_for('the mark written', lambda: self.mark() == b'\x01\x00', 5)
    self.close_and_wait(p, main)

  def test_without_a_notification_server_or_with_a_mute_one_the_reminder_comes_at_once(self):
    for mute in (False, True):
      with self.subTest(server='mute' if mute else 'none'):
        self.one_entry_due_tomorrow()
        server = NotifyServer(self.desktop, mute=True) if mute else None
        p, midnight = self.start_before_midnight(8)
        main = p.wait_window(MAIN, 8)
        reminder = p.wait_window(REMINDER, 30)
        self.assertLess(time.monotonic() - midnight, 4, 'the reminder came within moments of midnight')
        if server:
          wait_for('the unanswered notice', lambda: server.notices(), 10)
        win = self.wait_tree(p, REMINDER)
        self.desktop.wait_shown(reminder)
        self.click_node(find(win, 'push button', 'OK'))
        self.desktop.wait_no_window(REMINDER, p.pid, 10)
        wait_for('the mark written', lambda: self.mark() == b'\x01\x00', 5)
        self.close_and_wait(p, main)
        if server:
          server.stop()
