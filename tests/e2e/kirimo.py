"""What the end-to-end tests share besides the files' bytes (records.py): reading the
windows' accessibility trees, and a test case that owns a desktop and the program runs
started on it.

The program to drive is named by KIRIMO_PROGRAM (run.py sets it from its first argument).
"""

import os
import shutil
import tempfile
import unittest

from desktop import Desktop, Program, Timeout, alive, descendants, wait_for
from records import (  # noqa: F401  (the record builders, for the tests that import them from here)
    FILE_SIZE, FREE, INI_SIZE, OLE_EPOCH, RECORD_SIZE, SLOTS, describe_difference, fields, ini, ini_fields, ole_date,
    record, records_of, text_field, today, todo_file, where)

MAIN = 'KIRIMO'
ENTRY = '登録・確認画面'
REMINDER = '予定確認'
APP_TITLE = 'Kirimo'
NEW_ROW = '新規追加'
TITLE_WARNING = 'タイトルをちゃんとつけてください'


# ---- the accessibility tree -------------------------------------------------------

def walk(node):
  yield node
  for child in node['children']:
    yield from walk(child)


def find_all(node, role=None, name=None):
  return [n for n in walk(node) if (role is None or n['role'] == role) and (name is None or n['name'] == name)]


def find(node, role=None, name=None):
  found = find_all(node, role, name)
  return found[0] if found else None


def window(tree, caption):
  """The top-level window with this caption in the program's tree, or None."""
  for child in (tree or {'children': []})['children']:
    if child['name'] == caption and 'showing' in child['states']:
      return child
  return None


def list_rows(win):
  """The row texts of the window's list, top to bottom."""
  lst = find(win, 'list')
  return [n['name'] for n in lst['children'] if n['role'] == 'list item'] if lst else None


def row_texts(win):
  """The rows with the padding of the fixed-width titles taken off."""
  rows = list_rows(win)
  return None if rows is None else [r.rstrip(' ') for r in rows]


def label_texts(win):
  return [n['name'] for n in walk(win) if n['role'] == 'label']


def centre(node):
  x, y, w, h = node['box']
  return x + w // 2, y + h // 2


# ---- the test case ------------------------------------------------------------------

class KirimoCase(unittest.TestCase):
  """Owns one private desktop for the class and a fresh folder for each test."""

  desktop = None

  @classmethod
  def setUpClass(cls):
    cls.program_path = os.environ.get('KIRIMO_PROGRAM', '')
    if not os.access(cls.program_path, os.X_OK):
      raise RuntimeError('KIRIMO_PROGRAM does not name the built program: %r' % cls.program_path)
    cls.desktop = Desktop()
    cls.desktop.start()

  @classmethod
  def tearDownClass(cls):
    if cls.desktop:
      cls.desktop.stop()
      cls.desktop = None

  def setUp(self):
    self.scratch = tempfile.mkdtemp(prefix='kirimo-run-')
    self.folder = os.path.join(self.scratch, 'work')
    os.mkdir(self.folder)
    self.programs = []

  def tearDown(self):
    for p in self.programs:
      out = p.output()
      if out.strip():  # shown by ctest when the test fails
        print('\n--- output of the program (pid %d) ---\n%s' % (p.pid, out[-4000:]))
      p.kill()
    shutil.rmtree(self.scratch, ignore_errors=True)

  # ---- the folder -----------------------------------------------------------------

  def path(self, name):
    return os.path.join(self.folder, name)

  def write(self, name, data):
    with open(self.path(name), 'wb') as f:
      f.write(data)

  def assertTodoFile(self, expected, msg=''):
    """todo.dat holds exactly these bytes; a failure names the record and field."""
    difference = describe_difference(self.read('todo.dat'), expected)
    if difference:
      self.fail('todo.dat: %s%s' % (difference, ' — ' + msg if msg else ''))

  def read(self, name):
    with open(self.path(name), 'rb') as f:
      return f.read()

  # ---- runs of the program ----------------------------------------------------------

  def start(self, extra_env=None):
    p = Program(self.desktop, self.program_path, self.folder).start(extra_env)
    self.programs.append(p)
    return p

  def start_main(self, timeout=15.0):
    """Starts the program and waits for its main window; returns (program, window id)."""
    p = self.start()
    wid = p.wait_window(MAIN, timeout)
    self.wait_tree(p, MAIN)
    return p, wid

  def wait_tree(self, program, caption, probe=lambda win: True, what=None, timeout=10.0):
    """Waits until the window with this caption is in the accessibility tree and
    probe(window node) holds; returns the window node."""
    def check(tree):
      win = window(tree, caption)
      return win if win is not None and probe(win) else None
    return program.wait_tree(what or 'the window "%s" in the accessibility tree' % caption, check, timeout)

  def wait_rows(self, program, rows, timeout=10.0):
    """Waits until the main window's list shows these rows (padding taken off)."""
    last = []

    def check(win):
      last[:] = [row_texts(win)]
      return last[0] == rows
    try:
      return self.wait_tree(program, MAIN, check, timeout=timeout)
    except Timeout:
      self.fail('the list shows %r, expected %r' % (last[0] if last else None, rows))

  def close_and_wait(self, program, wid, timeout=15.0):
    """Closes the main window as its close button does; the program must end by itself
    with status 0, leaving no process it started behind."""
    children = descendants(program.pid)
    self.desktop.close(wid)
    status = program.wait_exit(timeout)
    self.assertEqual(status, 0, 'exit status of the program')
    wait_for('the processes the program started to end', lambda: not any(alive(c) for c in children), 5)
    return status

  def rows_of(self, program):
    return row_texts(window(program.tree(), MAIN))

  def double_click_row(self, program, text):
    """Double-clicks the list row showing text (padding taken off), where the
    accessibility tree says it is on the screen."""
    win = self.wait_tree(program, MAIN)
    rows = [n for n in find(win, 'list')['children'] if n['name'].rstrip(' ') == text]
    self.assertTrue(rows, 'no list row %r in %r' % (text, row_texts(win)))
    self.desktop.activate(program.find_window(MAIN))
    self.desktop.double_click(*centre(rows[0]))

  def click_node(self, node):
    self.desktop.click(*centre(node))

  def open_entry(self, program, text, timeout=10.0):
    """Opens the entry dialog on the row showing text; returns its window id and tree node."""
    self.double_click_row(program, text)
    wid = program.wait_window(ENTRY, timeout)
    return wid, self.wait_tree(program, ENTRY)
