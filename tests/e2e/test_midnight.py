"""Reminders while the program stays open: started a few seconds before midnight on a
clock of its own (libfaketime), the program shows the reminder of an entry due the next
day when the date changes, without a restart, in front of its always-on-top main window,
and writes the mark to todo.dat as soon as the reminder is closed, still running. While the entry
dialog is open, the reminder waits until it closes."""

import datetime
import os
import subprocess
import time

from desktop import wait_for
from kirimo import ENTRY, MAIN, REMINDER, KirimoCase, find, find_all
from records import ini, record, records_of, today, todo_file

LIBFAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1'
ABOVE = '_NET_WM_STATE_ABOVE'


def shown(win, caption):
  """What the reminder shows in the box spoken as caption, padding taken off."""
  for n in find_all(win, 'label', caption):
    if n['description']:
      return n['description']
  return None


def preload(program):
  """LD_PRELOAD for libfaketime. A program built with AddressSanitizer needs its runtime
  first in the list, so that one goes before."""
  libs = [LIBFAKETIME]
  out = subprocess.run(['ldd', program], stdout=subprocess.PIPE, text=True, check=False).stdout
  for line in out.splitlines():
    if 'libasan.so' in line and '=>' in line:
      libs.insert(0, line.split('=>', 1)[1].split()[0])
  return ':'.join(libs)


class Midnight(KirimoCase):

  def start_before_midnight(self, seconds):
    """Starts the program on a clock that tells `seconds` before the coming midnight and
    runs on from there; the suite's own clock stays the real one. Returns the program and
    the suite's monotonic time at which the program's midnight comes."""
    self.assertTrue(os.path.exists(LIBFAKETIME), 'libfaketime is installed (Debian package faketime)')
    tomorrow = today() + datetime.timedelta(days=1)
    start = datetime.datetime.combine(tomorrow, datetime.time(0, 0)) - datetime.timedelta(seconds=seconds)
    midnight = time.monotonic() + seconds
    p = self.start({
        'LD_PRELOAD': preload(self.program_path),
        'FAKETIME': '@' + start.strftime('%Y-%m-%d %H:%M:%S'),
        'FAKETIME_DONT_FAKE_MONOTONIC': '1',
    })
    return p, midnight

  def test_an_entry_due_tomorrow_is_shown_at_midnight_without_a_restart(self):
    tomorrow = today() + datetime.timedelta(days=1)
    data = todo_file(
        record('明日の予定', '日付が変わったら知らせる', tomorrow, priority=2),
        record('明後日の予定', 'まだ知らせない', tomorrow + datetime.timedelta(days=1), priority=3),
    )
    self.write('todo.dat', data)
    self.write('ini.dat', ini(on_top=-1))  # the main window kept above all others

    p, _ = self.start_before_midnight(10)  # 23:59:50
    main = p.wait_window(MAIN, 8)
    self.assertEqual(p.captions(), [MAIN], 'no reminder before midnight')
    self.wait_rows(p, ['明日の予定', '明後日の予定', '新規追加'])
    wait_for('the main window on top', lambda: ABOVE in self.desktop.net_wm_state(main), 5)

    reminder = p.wait_window(REMINDER, 25)
    self.assertTrue(p.running(), 'the same program, not a new start')
    win = self.wait_tree(p, REMINDER, lambda w: shown(w, '見出し') == '明日の予定', 'the reminder of 明日の予定')
    self.assertEqual(shown(win, '期日'), tomorrow.strftime('%Y/%m/%d'))
    self.assertEqual(shown(win, '優先度'), '2')
    self.assertEqual(sorted(p.captions()), sorted([MAIN, REMINDER]), 'the main window stays open')
    stack = self.desktop.stacking()
    self.assertGreater(stack.index(reminder), stack.index(main), 'the reminder is in front of the main window')
    self.assertIn(ABOVE, self.desktop.net_wm_state(reminder), 'kept above all others, as the main window is')

    self.desktop.activate(reminder)
    self.click_node(find(win, 'push button', 'OK'))
    self.desktop.wait_no_window(REMINDER, p.pid, 10)
    self.assertEqual(p.captions(), [MAIN], 'one reminder: the entry due the day after waits')
    marks = lambda: [r[298:300] for r in records_of(self.read('todo.dat'))[:2]]
    wait_for('the mark written with the program still open', lambda: marks() == [b'\x01\x00', b'\x00\x00'], 5)
    self.close_and_wait(p, main)
    expected = data[:298] + b'\x01\x00' + data[300:]
    self.assertTodoFile(expected, 'only the mark of the entry reminded at midnight changes')

  def test_a_reminder_that_comes_while_the_entry_dialog_is_open_waits_until_it_closes(self):
    tomorrow = today() + datetime.timedelta(days=1)
    data = todo_file(record('会議', '午前10時から', tomorrow, priority=1))
    self.write('todo.dat', data)
    p, midnight = self.start_before_midnight(15)
    main = p.wait_window(MAIN, 8)
    self.wait_rows(p, ['会議', '新規追加'])
    dialog, _ = self.open_entry(p, '会議')
    self.assertLess(time.monotonic(), midnight, 'the entry dialog opened before midnight')

    # Midnight passes while the user is in the dialog: no reminder over it.
    wait_for('the program\'s midnight and a little more', lambda: time.monotonic() > midnight + 3, 30)
    self.assertEqual(sorted(p.captions()), sorted([MAIN, ENTRY]), 'no reminder while the entry dialog is open')

    self.desktop.key(dialog, 'alt+c')  # キャンセル(&C)
    self.desktop.wait_no_window(ENTRY, p.pid)
    reminder = p.wait_window(REMINDER, 10)
    win = self.wait_tree(p, REMINDER, lambda w: shown(w, '見出し') == '会議', 'the reminder of 会議')
    self.assertEqual(shown(win, '期日'), tomorrow.strftime('%Y/%m/%d'))
    self.desktop.key(reminder, 'Return')
    self.desktop.wait_no_window(REMINDER, p.pid, 10)
    self.close_and_wait(p, main)
    self.assertTodoFile(data[:298] + b'\x01\x00' + data[300:], 'the entry is marked, nothing else changes')
