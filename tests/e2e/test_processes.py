"""However its windows are closed, the program ends and leaves no process behind."""

import os

from desktop import alive, descendants, wait_for
from kirimo import ENTRY, MAIN, NEW_ROW, REMINDER, KirimoCase
from records import record, today, todo_file


def processes_in(folder):
  """Process ids of the living processes whose current folder is folder."""
  found = []
  for entry in os.listdir('/proc'):
    if entry.isdigit():
      try:
        if os.readlink('/proc/%s/cwd' % entry) == folder and alive(int(entry)):
          found.append(int(entry))
      except OSError:
        pass
  return found


class Processes(KirimoCase):

  def close_main_button(self, p):
    self.desktop.close(p.wait_window(MAIN))

  def close_main_alt_f4(self, p):
    self.desktop.key(p.wait_window(MAIN), 'alt+F4')

  def close_entry_then_main(self, p):
    main = p.wait_window(MAIN)
    self.wait_tree(p, MAIN)
    dlg, _ = self.open_entry(p, NEW_ROW)
    self.desktop.close(dlg)
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.assertTrue(p.running(), 'closing the entry dialog does not end the program')
    self.assertEqual(p.captions(), [MAIN])
    self.desktop.close(main)

  def close_reminder_then_main(self, p):
    self.desktop.close(p.wait_window(REMINDER))
    main = p.wait_window(MAIN, 15)
    self.assertTrue(p.running())
    self.desktop.close(main)

  def test_closing_the_windows_ends_the_program(self):
    cases = {
        'the close button of the main window': (self.close_main_button, None),
        'Alt+F4 on the main window': (self.close_main_alt_f4, None),
        'the entry dialog closed by its close button, then the main window': (self.close_entry_then_main, None),
        'a reminder closed by its close button, then the main window':
            (self.close_reminder_then_main, todo_file(record('今日まで', due=today()))),
    }
    for n, (case, (close, data)) in enumerate(cases.items()):
      with self.subTest(case):
        self.folder = os.path.join(self.scratch, 'case%d' % n)
        os.mkdir(self.folder)
        if data:
          self.write('todo.dat', data)
        p = self.start()
        wait_for('a window of the program', lambda: p.captions(), 15)
        started = descendants(p.pid)
        close(p)
        self.assertEqual(p.wait_exit(10), 0, 'the program ends by itself, with status 0')
        wait_for('the processes the program started to end', lambda: not any(alive(c) for c in started), 5)
        self.assertEqual(processes_in(os.path.realpath(self.folder)), [], 'nothing left running in the folder')
        self.assertEqual(self.desktop.windows(p.pid), [], 'no window of the program is left')
        self.assertEqual(len(self.read('todo.dat')), 30300, 'the list was saved on the way out')
