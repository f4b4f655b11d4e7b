"""Nothing lost, whatever happens to the real program: odd files in place of its two
files, a folder whose name is not text, another program replacing its list, a signal
during its start-up message, its display going away, and SIGKILL at random moments while
entries are being registered."""

import os
import random
import signal
import threading
import time

from desktop import Desktop, Program, Timeout, descendants, wait_for
from kirimo import APP_TITLE, ENTRY, MAIN, KirimoCase
from records import FILE_SIZE, INI_SIZE, RECORD_SIZE, fields, ini, ini_fields, record, records_of, todo_file

TWIPS = 15  # to a pixel


def titles_in(data):
  """The titles of the records in use (due date not 0), in file order, padding taken off."""
  out = []
  for rec in records_of(data):
    if len(rec) == RECORD_SIZE and fields(rec)[2] != 0:
      out.append(rec[:32].decode('cp932').rstrip(' '))
  return out


def comm(pid):
  try:
    with open('/proc/%d/comm' % pid) as f:
      return f.read().strip()
  except OSError:
    return ''


def rss_mb(pid):
  with open('/proc/%d/status' % pid) as f:
    for line in f:
      if line.startswith('VmRSS:'):
        return int(line.split()[1]) // 1024
  return 0


class NothingLost(KirimoCase):

  # ---- helpers ------------------------------------------------------------------------

  def register(self, p, main, title):
    """Registers a new entry with the keyboard: End and Enter on the list open the entry
    dialog on the new-entry row; the title typed; Alt+A. Returns once the dialog is gone."""
    self.desktop.key(main, 'End', 'Return')
    dlg = p.wait_window(ENTRY, 10)
    self.desktop.type(dlg, title)
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid, 10)

  def dismiss_message(self, p, timeout=15.0):
    box = p.wait_window(APP_TITLE, timeout)
    self.desktop.close(box)
    self.desktop.wait_no_window(APP_TITLE, p.pid)

  def stop_with(self, p, number, within=5.0):
    """Sends the signal; the program must end by itself within `within` seconds, status 0."""
    started = time.monotonic()
    os.kill(p.pid, number)
    status = p.wait_exit(within + 5)
    self.assertLessEqual(time.monotonic() - started, within, 'ended within %.0f s of the signal' % within)
    self.assertEqual(status, 0)

  # ---- odd files ----------------------------------------------------------------------

  def test_odd_files_in_place_neither_block_nor_fill_memory(self):
    big = 10 * 1024 ** 3

    def fifo(name):
      os.mkfifo(self.path(name))

    def dev_zero(name):
      os.symlink('/dev/zero', self.path(name))

    def sparse(name):
      with open(self.path(name), 'wb') as f:
        f.write(todo_file(record('大きなファイル', check=1)) if name == 'todo.dat' else ini(600, 0, 480, 0, 0))
        f.truncate(big)

    for name in ('todo.dat', 'ini.dat'):
      for kind, make, told in (('a FIFO', fifo, True), ('a link to /dev/zero', dev_zero, True),
                               ('a 10 GB sparse file', sparse, False)):
        with self.subTest(file=name, kind=kind):
          self.folder = os.path.join(self.scratch, '%s-%s' % (name, kind.replace(' ', '_').replace('/', '')))
          os.mkdir(self.folder)
          make(name)
          p = self.start()
          if told and name == 'todo.dat':
            self.dismiss_message(p)  # "cannot be read", and the window comes
          p.wait_window(MAIN, 15)
          self.assertLess(rss_mb(p.pid), 400, 'memory stays bounded')
          self.stop_with(p, signal.SIGTERM)
          if kind == 'a 10 GB sparse file':
            self.assertEqual(os.path.getsize(self.path(name)), big, 'the bytes past the record are kept')
            self.assertLess(os.stat(self.path(name)).st_blocks * 512, 64 * 1024 ** 2, 'holes stay holes')
          elif name == 'ini.dat':
            self.assertFalse(os.path.isfile(self.path(name)) and not os.path.islink(self.path(name)),
                             'the settings are not written over what could not be read')

  def test_folder_name_that_is_not_text(self):
    # "ソフト" in code page 932: not valid UTF-8.
    self.folder = os.path.join(self.scratch, os.fsdecode(bytes.fromhex('835C83748367')))
    os.mkdir(self.folder)
    p, main = self.start_main()
    self.register(p, main, 'bytes folder')
    # Saved right after the dialog closes, before the window takes the next event.
    wait_for('the entry saved at once', lambda: titles_in(self.read('todo.dat')) == ['bytes folder'], 5)
    self.close_and_wait(p, main)
    self.assertEqual(len(self.read('todo.dat')), FILE_SIZE)
    self.assertEqual(len(self.read('ini.dat')), INI_SIZE)
    self.assertEqual(sorted(os.listdir(self.folder)), sorted(['ini.dat', 'todo.dat'] +
                                                             [n for n in os.listdir(self.folder) if n.startswith('.kirimo')]))

  # ---- another program's version -----------------------------------------------------

  def test_another_program_replacing_the_list_is_merged_without_a_word(self):
    self.write('todo.dat', todo_file(record('最初から', check=1)))
    p, main = self.start_main()
    theirs = todo_file(record('最初から', check=1), record('ほかのプログラムの予定', check=1))
    self.write('todo.dat.new', theirs)
    os.replace(self.path('todo.dat.new'), self.path('todo.dat'))
    self.register(p, main, 'mine')
    # Saved once the dialog has closed, with the other program's entry merged in; then
    # nothing but the list is left.
    wait_for('both versions saved', lambda: titles_in(self.read('todo.dat')) == ['最初から', 'ほかのプログラムの予定', 'mine'],
             10)
    wait_for('nothing kept aside and no save under way',
             lambda: [n for n in os.listdir(self.folder) if n.startswith('todo.dat.')] == [], 10)
    self.register(p, main, 'mine too')
    self.close_and_wait(p, main)
    self.assertEqual(titles_in(self.read('todo.dat')), ['最初から', 'ほかのプログラムの予定', 'mine', 'mine too'])

  # ---- signals and the start-up message ---------------------------------------------

  def test_sigterm_during_the_start_up_message_leaves_the_settings(self):
    os.mkdir(self.path('todo.dat'))  # cannot be read: the start-up tells it
    settings = bytes.fromhex('5802F000E0010000FFFF')
    self.write('ini.dat', settings)
    p = self.start()
    p.wait_window(APP_TITLE, 15)
    self.stop_with(p, signal.SIGTERM)
    self.assertEqual(self.read('ini.dat'), settings, 'ini.dat was not written before it was read')
    self.assertTrue(os.path.isdir(self.path('todo.dat')), 'the unreadable list is left as it is')

  def test_start_up_message_does_not_move_the_window(self):
    """The same frame position with a start-up message as without, run after run."""
    self.write('ini.dat', ini(main_left=3000, main_top=2250))
    self.write('todo.dat', todo_file(record('予定', check=1)))
    positions, settings = [], []
    # 0: no message; 1: the list cannot be read; 2: the note the signal left in run 1.
    for run in range(3):
      if run == 1:
        os.replace(self.path('todo.dat'), self.path('old.dat'))
        os.mkdir(self.path('todo.dat'))
      p = self.start()
      if run > 0:
        self.dismiss_message(p)
      main = p.wait_window(MAIN, 15)
      self.wait_tree(p, MAIN)
      positions.append(self.desktop.wait_placed(main))
      self.stop_with(p, signal.SIGTERM)
      settings.append(ini_fields(self.read('ini.dat'))[:4])
    self.assertEqual(positions, [(200, 150)] * 3, 'the frame where ini.dat puts it, message or not')
    self.assertEqual(settings, [(3000, 0, 2250, 0)] * 3, 'no drift across starts')

  # ---- SIGKILL while registering -------------------------------------------------------

  def test_sigkill_at_random_moments_while_registering_loses_nothing_saved(self):
    """Each round starts the program on a list of two entries, registers entries one
    after the other, and is cut short by SIGKILL at a random moment. The file then holds
    every entry registered before the last one, in order, and maybe that last one: never
    less, never a mix, never a cut file."""
    rng = random.Random(int(os.environ.get('KIRIMO_KILL_SEED', time.time())))
    base = ['一つ目', '二つ目']
    base_file = todo_file(record(base[0], check=1), record(base[1], check=1))
    deadline = time.monotonic() + float(os.environ.get('KIRIMO_KILL_SECONDS', 60))
    rounds = saved_all = 0
    while time.monotonic() < deadline and rounds < 30:
      rounds += 1
      self.folder = os.path.join(self.scratch, 'round%d' % rounds)
      os.mkdir(self.folder)
      self.write('todo.dat', base_file)
      p = Program(self.desktop, self.program_path, self.folder).start()
      self.programs.append(p)
      try:
        main = p.wait_window(MAIN, 15)
      except Timeout:
        self.fail('round %d: no main window' % rounds)
      delay = rng.uniform(0.0, 6.0)
      killer = threading.Timer(delay, lambda: p.proc.send_signal(signal.SIGKILL))
      killer.start()
      attempted, sure = [], 0  # typed and sent; of them, known saved (a later dialog opened)

      def dialog(shown):
        # Until the dialog is shown (or gone); None once the program is dead.
        def probe():
          if not p.running():
            return 'dead'
          return (p.find_window(ENTRY) is not None) == shown and 'yes'
        return wait_for('the entry dialog %s' % ('shown' if shown else 'gone'), probe, 10, 0.02) == 'yes'

      try:
        for n in range(20):
          title = 'r%d-%d' % (rounds, n)
          self.desktop.key(main, 'End', 'Return')
          if not dialog(True):
            break
          sure = len(attempted)  # the previous entry's save ran before this dialog could open
          dlg = p.find_window(ENTRY)
          self.desktop.type(dlg, title)
          self.desktop.key(dlg, 'alt+a')
          attempted.append(title)
          if not dialog(False):
            break
      except Exception:  # the kill came between two looks: a key to a window that is gone
        pass
      killer.join()
      p.proc.wait(10)
      self.assertEqual(p.proc.returncode, -signal.SIGKILL, 'round %d: killed, not ended by itself' % rounds)
      data = self.read('todo.dat')
      self.assertEqual(len(data), FILE_SIZE, 'round %d: the file is whole' % rounds)
      got = titles_in(data)
      expected = base + attempted
      self.assertEqual(got, expected[:len(got)], 'round %d: entries in order, none mixed (killed after %.2f s)'
                       % (rounds, delay))
      self.assertGreaterEqual(len(got), len(base) + sure,
                              'round %d: an entry saved before the kill is missing (killed after %.2f s)'
                              % (rounds, delay))
      saved_all += len(got) == len(expected)
      p.kill()
    print('%d rounds, %d of them with every entry typed already saved' % (rounds, saved_all))
    self.assertGreaterEqual(rounds, 5)


class LostDisplay(KirimoCase):
  """The X server goes away under a running program (a display server restart)."""

  def test_the_display_going_away_loses_nothing(self):
    desktop = Desktop()
    desktop.start()
    try:
      p = Program(desktop, self.program_path, self.folder).start()
      self.programs.append(p)
      main = desktop.wait_window(MAIN, p.pid, 15)
      desktop.key(main, 'End', 'Return')
      dlg = desktop.wait_window(ENTRY, p.pid, 10)
      desktop.type(dlg, 'just registered')
      desktop.key(dlg, 'alt+a')
      desktop.wait_no_window(ENTRY, p.pid, 10)
      wait_for('the entry on disk', lambda: titles_in(self.read('todo.dat')) == ['just registered'], 5)
      servers = [pid for pid in descendants(desktop.session.pid) if comm(pid) == 'Xvfb']
      self.assertEqual(len(servers), 1, 'the private X server')
      os.kill(servers[0], signal.SIGKILL)
      p.proc.wait(15)
    finally:
      desktop.stop()
    self.assertEqual(titles_in(self.read('todo.dat')), ['just registered'])
    self.assertEqual(len(self.read('todo.dat')), FILE_SIZE)
    self.assertEqual(len(self.read('ini.dat')), INI_SIZE, 'the settings saved on the way out too')
