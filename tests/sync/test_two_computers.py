"""One list on two computers: the folders A and B kept in sync by two real Syncthing
instances (syncthing.py), a program open on each side's folder, both on one private
desktop. Each side has a state folder of its own, as each computer has.

Every test starts from one shared entry that reached B through Syncthing, and ends with
both sides settled: every entry registered on either side is in both lists and both files,
and no side file or conflict copy is left in either folder.
"""

import os
import shutil
import subprocess
import time

from desktop import Program, Timeout, wait_for
from kirimo import APP_TITLE, ENTRY, MAIN, NEW_ROW, REMINDER, KirimoCase, label_texts, row_texts, walk, window
from records import RECORD_SIZE, fields, record, records_of, todo_file
from syncthing import SyncPair

SHARED = '共有の予定'  # the entry both sides start with
LIST_WAIT = 20.0  # the engine's watcher delay, its scan and transfer, and the program's own look


def titles_in(data):
  """The headings of the records in use (due date not 0), in file order, padding taken off."""
  return [rec[:32].decode('cp932').rstrip(' ') for rec in records_of(data)
          if len(rec) == RECORD_SIZE and fields(rec)[2] != 0]


def failed(case):
  """Whether the test running in case has failed or raised so far."""
  outcome = getattr(case, '_outcome', None)
  result = getattr(outcome, 'result', None)
  if result is not None and hasattr(result, 'failures'):
    return any(test is case for test, _ in result.failures + result.errors)
  errors = getattr(outcome, 'errors', None)
  return True if errors is None else any(exc for _, exc in errors)


class Side:
  """One computer: its Syncthing instance, its folder, its state folder."""

  def __init__(self, instance, state):
    self.instance = instance
    self.name = instance.name
    self.folder = instance.folder
    self.state = state

  def path(self, name):
    return os.path.join(self.folder, name)

  def todo(self):
    with open(self.path('todo.dat'), 'rb') as f:
      return f.read()

  def titles(self):
    try:
      return titles_in(self.todo())
    except FileNotFoundError:
      return None

  def names(self):
    return sorted(os.listdir(self.folder))

  def side_files(self):
    return [n for n in self.names() if n.startswith('todo.dat.other-')]

  def conflict_copies(self):
    """The engine's conflict copies of the list (a conflict copy of ini.dat is not the
    list's: the window places are each computer's own business)."""
    return [n for n in self.names() if n.startswith('todo') and '.sync-conflict-' in n]


class TwoComputers(KirimoCase):

  def setUp(self):
    super().setUp()
    self.messages = []
    self.pair = SyncPair(self.scratch)
    self.a = Side(self.pair.a, os.path.join(self.scratch, 'state-A'))
    self.b = Side(self.pair.b, os.path.join(self.scratch, 'state-B'))
    os.makedirs(self.a.folder)
    with open(self.a.path('todo.dat'), 'wb') as f:
      f.write(todo_file(record(SHARED, '両方にある', check=1)))
    try:
      self.pair.start()
      self.settle(lambda: self.b.titles() == [SHARED], 'the shared entry to reach B')
    except BaseException:
      self.pair.stop()
      # tearDown does not run after a failed setUp: what the engines said is told here.
      print('\n' + '\n'.join(line for line in self.pair.logs().splitlines() if 'database migration' not in line))
      raise

  def tearDown(self):
    try:
      if failed(self):
        print('\n' + '\n'.join(line for line in self.pair.logs().splitlines() if 'database migration' not in line))
        for side in (self.a, self.b):
          print('--- folder %s: %r' % (side.name, side.names()))
        print('--- windows on the desktop (id, pid, caption): %r' % (self.desktop.windows(),))
        print('--- programs: %r' % ([(p.pid, p.folder, p.running()) for p in self.programs],))
        keep = os.environ.get('KIRIMO_SYNC_KEEP')  # a folder to copy a failed test's folders into
        if keep:
          shutil.copytree(self.scratch, os.path.join(keep, self.id().rsplit('.', 1)[-1]), symlinks=True,
                          dirs_exist_ok=True, ignore=shutil.ignore_patterns('syncthing-*'))
    finally:
      self.pair.stop()
      super().tearDown()

  # ---- helpers ------------------------------------------------------------------------

  def settle(self, also=lambda: True, what='both folders to settle', timeout=60.0):
    self.pair.settle(timeout, also, what)

  def start_on(self, side):
    """Starts the program in the side's folder; returns (program, main window id). An
    entry registered in the dialog falls due today, so a start may first remind of it:
    each reminder is closed as its close button does. A message is read and closed."""
    p = Program(self.desktop, self.program_path, side.folder).start({'XDG_STATE_HOME': side.state})
    p.side = side.name
    self.programs.append(p)

    def shown():
      captions = p.captions()
      return any(c in captions for c in (MAIN, REMINDER, APP_TITLE)) and captions
    while True:
      captions = wait_for('the main window, a reminder or a message of %s' % side.name, shown, 30)
      if APP_TITLE in captions:
        self.dismiss_messages(p)
      elif REMINDER in captions:
        reminder = p.find_window(REMINDER)
        self.desktop.close(reminder)
        wait_for('the reminder to close', lambda: p.find_window(REMINDER) != reminder, 10)
      else:
        break
    wid = p.wait_window(MAIN, 10)
    self.wait_tree(p, MAIN)
    return p, wid

  def dismiss_messages(self, p):
    """Reads and closes the program's message boxes (a merge that kept two versions, or
    entries taken from a conflict copy, is told); each is kept in self.messages."""
    while True:
      box = p.find_window(APP_TITLE)
      if box is None:
        return
      text = None
      try:
        win = window(p.tree(), APP_TITLE)
        text = ' / '.join(t for t in label_texts(win) if t.strip()) if win else None
      except (ValueError, OSError):
        pass
      self.messages.append((p.side, p.pid, text))
      print('%s (pid %d) said: %s' % (p.side, p.pid, text))
      self.desktop.close(box)
      wait_for('the message to close', lambda: p.find_window(APP_TITLE) != box, 10)

  def open_new_entry(self, p, main, title):
    """Opens the entry dialog on the new-entry row (End, Enter) and types the heading;
    returns the dialog's window id."""
    self.dismiss_messages(p)
    self.desktop.key(main, 'End', 'Return')
    dlg = p.wait_window(ENTRY, 10)
    self.desktop.type(dlg, title)
    self.wait_tree(p, ENTRY, lambda w: any(n['text'] == title for n in walk(w) if n.get('text') is not None),
                   'the heading typed into the entry dialog')
    return dlg

  def press_register(self, p, dlg):
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid, 10)

  def register(self, p, main, title):
    self.press_register(p, self.open_new_entry(p, main, title))

  def wait_listed(self, p, titles, timeout=LIST_WAIT, what='the list'):
    """Waits until the list shows these headings in some order (and the new-entry row
    last), closing any message meanwhile; returns the rows."""
    last = []

    def probe():
      self.dismiss_messages(p)
      last[:] = [row_texts(window(p.tree(), MAIN))]
      rows = last[0] or []
      return rows[-1:] == [NEW_ROW] and sorted(rows[:-1]) == sorted(titles)
    try:
      wait_for(what, probe, timeout, 0.25)
    except Timeout:
      self.fail('%s shows %r, expected %r (in any order) within %.0f s' % (what, last[0] if last else None,
                                                                          sorted(titles), timeout))
    return last[0]

  def assertNothingAside(self):
    for side in (self.a, self.b):
      others = [n for n in side.names() if '.sync-conflict-' in n and n not in side.conflict_copies()]
      others = [n for n in others if not n.startswith('.syncthing.')]  # the engine's own, while it pulls
      if others:
        print('note: other conflict copies in %s: %r' % (side.name, others))
      self.assertEqual(side.side_files(), [], 'no side file in %s' % side.name)
      self.assertEqual(side.conflict_copies(), [], 'no conflict copy left in %s' % side.name)

  def assertBothFilesHold(self, titles, same_bytes=True):
    for side in (self.a, self.b):
      self.assertEqual(sorted(side.titles() or []), sorted(titles), 'the entries in todo.dat of %s' % side.name)
    if same_bytes:
      self.assertEqual(self.a.todo(), self.b.todo(), 'both sides hold the same todo.dat')

  def files_agree(self, titles):
    return lambda: all(sorted(s.titles() or []) == sorted(titles) for s in (self.a, self.b)) \
        and self.a.todo() == self.b.todo() and not self.a.conflict_copies() and not self.b.conflict_copies()

  def close(self, p, wid):
    """Closes the main window as its close button does, closing any message on the way;
    the program must end by itself with status 0."""
    self.dismiss_messages(p)
    self.desktop.close(wid)

    def ended():
      self.dismiss_messages(p)
      return not p.running()
    wait_for('%s (pid %d) to end after its window closed' % (p.side, p.pid), ended, 15, 0.1)
    self.assertEqual(p.proc.returncode, 0, 'exit status of the program')

  def assertNothingTold(self):
    """Nothing happened that the user needs to hear of: no message from either side."""
    self.assertEqual(self.messages, [], 'the programs said nothing')

  # ---- the cases ----------------------------------------------------------------------

  def test_an_entry_registered_on_a_is_listed_on_b(self):
    pb, wb = self.start_on(self.b)
    pa, wa = self.start_on(self.a)
    self.wait_listed(pb, [SHARED])
    self.register(pa, wa, 'from A')
    registered, registered_wall = time.monotonic(), time.time()
    self.wait_listed(pb, [SHARED, 'from A'], what="B's list")
    listed = time.monotonic() - registered
    # The engine renames the file into place: its change time is when it reached B.
    arrived = os.stat(self.b.path('todo.dat')).st_ctime - registered_wall
    print("A's entry reached B's folder %.1f s after it was registered, and B's list %.1f s after "
          '(the list looked at every quarter second or so)' % (arrived, listed))
    self.settle(self.files_agree([SHARED, 'from A']))
    self.assertBothFilesHold([SHARED, 'from A'])
    self.assertNothingAside()
    self.close(pb, wb)
    self.close(pa, wa)
    self.settle()
    self.assertBothFilesHold([SHARED, 'from A'])
    self.assertNothingAside()
    self.assertNothingTold()

  def test_an_idle_b_closing_keeps_what_a_registered(self):
    pb, wb = self.start_on(self.b)
    pa, wa = self.start_on(self.a)
    self.register(pa, wa, 'from A')
    # The moment the engine has put A's list into B's folder, B closes: whether or not
    # it has looked at the new file yet, its close must not bring back the old list.
    wait_for("A's entry in B's todo.dat", lambda: 'from A' in (self.b.titles() or []), LIST_WAIT, 0.02)
    self.close(pb, wb)
    self.settle(self.files_agree([SHARED, 'from A']))
    self.assertBothFilesHold([SHARED, 'from A'])
    self.wait_listed(pa, [SHARED, 'from A'], what="A's list")
    self.close(pa, wa)
    self.settle()
    self.assertBothFilesHold([SHARED, 'from A'])
    self.assertNothingAside()
    self.assertNothingTold()

  def test_both_registering_within_a_second_keeps_both(self):
    pa, wa = self.start_on(self.a)
    pb, wb = self.start_on(self.b)
    da = self.open_new_entry(pa, wa, 'from A')
    db = self.open_new_entry(pb, wb, 'from B')
    self.desktop.key(da, 'alt+a')
    pressed = time.monotonic()
    self.desktop.key(db, 'alt+a')
    apart = time.monotonic() - pressed
    print('the two entries were registered %.2f s apart' % apart)
    self.assertLess(apart, 1.0, 'registered within a second of each other')
    self.desktop.wait_no_window(ENTRY, pa.pid, 10)
    self.desktop.wait_no_window(ENTRY, pb.pid, 10)
    everything = [SHARED, 'from A', 'from B']
    self.wait_listed(pa, everything, what="A's list")
    self.wait_listed(pb, everything, what="B's list")
    self.settle(self.files_agree(everything), 'both files to hold both entries, and no conflict copy')
    self.assertBothFilesHold(everything)
    self.assertNothingAside()
    rows_a = self.wait_listed(pa, everything, what="A's list")
    rows_b = self.wait_listed(pb, everything, what="B's list")
    self.assertEqual(rows_a, rows_b, 'both lists in the same order')
    self.assertEqual(rows_a[:-1], titles_in(self.a.todo()), 'the list in the order of the file')
    self.close(pa, wa)
    self.close(pb, wb)
    self.settle()
    self.assertBothFilesHold(everything)
    self.assertNothingAside()

  def test_entries_made_while_apart_are_listed_at_the_next_start(self):
    self.pair.b.set_paused(True)
    wait_for("B's folder to pause", lambda: self.pair.b.folder_state() in ('', 'paused'), 10, 0.1)
    for side, title in ((self.a, 'made on A'), (self.b, 'made on B')):
      p, wid = self.start_on(side)
      self.register(p, wid, title)
      self.close(p, wid)
      self.assertIn(title, side.titles(), 'saved in the folder of %s' % side.name)
    self.pair.b.set_paused(False)
    self.settle(what='both folders to settle after the resume')
    print('after the resume: A holds %r, B holds %r' % (self.a.names(), self.b.names()))
    everything = [SHARED, 'made on A', 'made on B']
    # A starts first, on its own: what it lists and saves must not depend on B.
    pa, wa = self.start_on(self.a)
    self.wait_listed(pa, everything, what="A's list at the next start")
    self.settle(self.files_agree(everything), "both files to hold what A's start made of them, and no conflict copy")
    self.assertBothFilesHold(everything)
    pb, wb = self.start_on(self.b)
    self.wait_listed(pb, everything, what="B's list at the next start")
    self.close(pa, wa)
    self.close(pb, wb)
    self.settle()
    self.assertBothFilesHold(everything)
    self.assertNothingAside()

  def test_a_opened_and_closed_unchanged_while_b_registers_loses_nothing(self):
    pb, wb = self.start_on(self.b)
    dlg = self.open_new_entry(pb, wb, 'from B')
    self.settle(what='B open, the folders settled')
    before = os.stat(self.a.path('todo.dat'))
    pa, wa = self.start_on(self.a)
    self.wait_listed(pa, [SHARED])
    self.close(pa, wa)
    self.press_register(pb, dlg)  # at once
    after = os.stat(self.a.path('todo.dat'))
    self.assertEqual((after.st_mtime_ns, after.st_ino), (before.st_mtime_ns, before.st_ino),
                     "A's close left its unchanged todo.dat as it was")
    self.settle(self.files_agree([SHARED, 'from B']))
    self.assertBothFilesHold([SHARED, 'from B'])
    self.wait_listed(pb, [SHARED, 'from B'], what="B's list")
    pa, wa = self.start_on(self.a)
    self.wait_listed(pa, [SHARED, 'from B'], what="A's list at its next start")
    self.close(pa, wa)
    self.close(pb, wb)
    self.settle()
    self.assertBothFilesHold([SHARED, 'from B'])
    self.assertNothingAside()
    self.assertNothingTold()

  def test_b_exiting_leaves_the_lock_and_the_guard_of_a(self):
    pa, wa = self.start_on(self.a)
    pb, wb = self.start_on(self.b)
    self.settle(lambda: os.path.exists(self.a.path('.kirimo.lock')), 'both programs open, the folders settled')
    self.close(pb, wb)
    self.settle(what='the folders settled after B exited')
    self.assertTrue(os.path.exists(self.a.path('.kirimo.lock')), "A's lock is still in A's folder")
    # A third start in A's folder brings A's window back and ends.
    subprocess.run(['xdotool', 'windowminimize', '--sync', str(wa)], env=self.desktop.env, check=True, timeout=10)
    wait_for("A's window minimised", lambda: '_NET_WM_STATE_HIDDEN' in self.desktop.net_wm_state(wa), 5)
    third = Program(self.desktop, self.program_path, self.a.folder).start({'XDG_STATE_HOME': self.a.state})
    third.side = 'a third start in A'
    self.programs.append(third)
    self.assertEqual(third.wait_exit(15), 0, 'the third start ends by itself')
    wait_for("A's window back", lambda: '_NET_WM_STATE_HIDDEN' not in self.desktop.net_wm_state(wa), 5)
    self.assertEqual(self.desktop.windows(third.pid), [], 'the third start showed no window of its own')
    self.assertTrue(pa.running(), 'A is still running')
    self.assertTrue(os.path.exists(self.a.path('.kirimo.lock')))
    self.close(pa, wa)
    self.settle()
    self.assertBothFilesHold([SHARED])
    self.assertNothingAside()
    self.assertNothingTold()

