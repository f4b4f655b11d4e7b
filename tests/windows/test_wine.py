"""The Windows program, run under Wine on a private X server with a window manager and
driven from outside, as a user drives it: from the zip, and installed by the installer.

Wine runs in a prefix of its own made fresh for each class. CodePage1252 keeps Wine's
default locale, code page 1252, as on many users' machines: a converter leaning on the
ANSI code page fails there; CodePage932 runs the Japanese texts again with a Japanese
locale (code page 932). The data folders have Japanese names. What the windows show is
read from outside: window titles and X properties, the clipboard (Wine shares it with X;
a message box copies its text on Ctrl+C) and the screen's pixels. Japanese text goes in
through the clipboard, as a paste. Run as root, every Wine process runs without the
right to override file permissions, as a user without administrator rights.

  test_wine.py ZIP WORKDIR [unittest arguments, such as a class name]
KIRIMO_HOLD_FILE names the helper that holds a file open without sharing it,
KIRIMO_MINIMISE the one that minimises a window as Windows does.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import datetime

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
# The e2e suite's window names, and its record builders: one copy of the file formats.
from kirimo import APP_TITLE, ENTRY, MAIN, NEW_ROW, REMINDER, TITLE_WARNING  # noqa: E402
from records import (FILE_SIZE, FREE, RECORD_SIZE, fields, ini, ole_date, record, records_of,  # noqa: E402
                     text_field, todo_file)

XSESSION = os.path.join(ROOT, 'scripts', 'xsession.sh')
TWIPS = 15  # to a pixel
ABOVE = '_NET_WM_STATE_ABOVE'
HIDDEN = '_NET_WM_STATE_HIDDEN'
# Wine leaves the frame to the window manager, whose borders and caption differ from
# Windows' own by a pixel or two: a window Windows has at (x, y) shows its X frame that
# much away. Placements are checked to within this; the files to the twip.
FRAME_SLACK = 3
WINE = '/usr/lib/wine/wine64' if os.access('/usr/lib/wine/wine64', os.X_OK) else 'wine64'
# Root's right to read and write whatever the file permissions say is dropped for Wine.
AS_USER = ['setpriv', '--bounding-set', '-dac_override,-dac_read_search', '--'] if os.geteuid() == 0 else []


def wait_for(what, check, timeout=20.0, step=0.1, show=None):
  """check()'s first true value; show() says what there was instead when none came."""
  end = time.monotonic() + timeout
  while True:
    value = check()
    if value:
      return value
    if time.monotonic() > end:
      raise AssertionError('timed out waiting for ' + what + (' (there is %r)' % (show(),) if show else ''))
    time.sleep(step)


class Wine:
  """A private X session with openbox (scripts/xsession.sh), and a Wine prefix of its own
  made fresh, in the given locale."""

  def __init__(self, workdir, locale='C.UTF-8'):
    self.workdir = workdir
    self.locale = locale
    self.session = None

  def start(self):
    shutil.rmtree(self.workdir, ignore_errors=True)
    os.makedirs(self.workdir)
    self.env = dict(os.environ)
    for k in list(self.env):
      if k.startswith(('LC_', 'WINE', 'DBUS', 'XDG_SESSION')) or k in ('LANG', 'LANGUAGE', 'WAYLAND_DISPLAY',
                                                                      'DISPLAY'):
        del self.env[k]
    # The session script prints its variables, then an empty line, once the window
    # manager runs, and holds the session until its standard input closes.
    self.session = subprocess.Popen(['bash', XSESSION, '--wm'], env=self.env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in self.session.stdout:
      if not line.strip():
        break
      name, _, value = line.rstrip('\n').partition('=')
      self.env[name] = value
    else:
      raise RuntimeError('the private X session did not start: ' + self.session.stderr.read()[-2000:])
    # A UTF-8 locale: Unix file names are UTF-8 for Wine, while the locale's language
    # sets Windows' code page (C: 1252; Japanese: 932).
    self.env.update(LANG=self.locale, LC_ALL=self.locale, WINEPREFIX=os.path.join(self.workdir, 'prefix'),
                    WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
    if not self.locale.startswith('C.'):
      # A locale this machine may not have installed is made for Wine alone: without it
      # Wine would still take the language's code page from the name but read Unix file
      # names as ASCII, and a folder with a Japanese name could not be opened.
      name, _, charset = self.locale.partition('.')
      locales = os.path.join(self.workdir, 'locale')
      os.makedirs(locales)
      subprocess.run(['localedef', '-i', name, '-f', charset or 'UTF-8', os.path.join(locales, self.locale)],
                     env=self.tool_env(), check=True, capture_output=True, timeout=60)
      self.env['LOCPATH'] = locales
    boot = self.run([WINE, 'wineboot', '-i'], check=False, timeout=180)
    if boot.returncode != 0:
      raise RuntimeError('wineboot -i failed (%d): %s' % (boot.returncode, boot.stderr[-2000:]))
    self.run(['wineserver', '-w'], timeout=120)

  def tool_env(self):
    env = dict(self.env, LANG='C.UTF-8', LC_ALL='C.UTF-8')
    env.pop('LOCPATH', None)
    return env

  @staticmethod
  def program(exe):
    """The command that starts a Windows program in the test's zone as Windows reads it.
    Wine takes Windows' zone from TZ on the Unix side; a TZ variable in the program's own
    environment would be read by the C runtime as a Windows-style TZ ("Asia/Tokyo": UTC
    with US summer time) and win over it, so cmd drops it before starting the program
    (the Unix side keeps it). cmd waits for the program and ends with its status."""
    return [WINE, 'cmd', '/c', 'set TZ=&', 'Z:' + os.path.abspath(exe).replace('/', '\\')]

  def popen(self, args, **kw):
    return subprocess.Popen(AS_USER + args, env=self.env, **kw)

  def unix_path(self, windows_path):
    """Where a path on drive C: is in the prefix (whether or not it is there)."""
    drive, _, rest = windows_path.partition(':\\')
    assert drive.upper() == 'C', windows_path
    return os.path.join(self.env['WINEPREFIX'], 'drive_c', *rest.split('\\'))

  def windows_path(self, unix_path):
    return self.run([WINE, 'winepath', '-w', unix_path]).stdout.strip()

  def expand(self, text):
    """A Windows path with %VARIABLES% as cmd.exe expands them."""
    return self.run([WINE, 'cmd', '/c', 'echo', text]).stdout.strip().strip('"')

  def kill_server(self):
    """Ends the prefix's wineserver and every Windows process in it, and waits until the
    server has gone: -k only signals it, and a wine command started while it is still going
    can find a server it cannot connect to and give up ("a wine server seems to be running,
    but I cannot connect to it")."""
    self.run(['wineserver', '-k'], check=False, timeout=60)
    self.run(['wineserver', '-w'], check=False, timeout=60)

  def stop(self):
    self.kill_server()
    if self.session is not None:
      self.session.stdin.close()
      try:
        self.session.wait(30)
      except subprocess.TimeoutExpired:
        self.session.kill()
        self.session.wait()
      self.session = None

  def run(self, args, check=True, timeout=30, **kw):
    wine = args[0] in (WINE, 'wineserver')
    # The X tools keep a UTF-8 locale this machine has: without one they would not read
    # Japanese captions.
    env = self.env if wine else self.tool_env()
    done = subprocess.run((AS_USER if wine else []) + args, env=env, timeout=timeout, capture_output=True, text=True,
                          **kw)
    if check and done.returncode != 0:
      raise RuntimeError('%r ended with status %d: %s' % (args, done.returncode, (done.stderr or '').strip()[-2000:]))
    return done

  # ---- windows -----------------------------------------------------------------------

  def windows(self, title):
    """The visible windows captioned title, to the letter. The caption is read from
    _NET_WM_NAME, which Wine always sets in UTF-8 (xdotool's getwindowname reads it
    first); WM_NAME is in the X locale of Wine's process, and where that locale is not
    installed (ja_JP.UTF-8 on a machine without it) a Japanese caption there is "????",
    so xdotool's search by name, which matches WM_NAME, finds nothing. The program's
    windows all have a WM_CLASS, so they are found by that."""
    out = self.run(['xdotool', 'search', '--onlyvisible', '--classname', '.'], check=False).stdout
    return [int(w) for w in out.split()
            if self.run(['xdotool', 'getwindowname', w], check=False).stdout.rstrip('\n') == title]

  def wait_window(self, title, timeout=30.0):
    return wait_for('the window "%s"' % title, lambda: (self.windows(title) or [None])[0], timeout)

  def wait_no_window(self, title, timeout=20.0):
    wait_for('no window "%s"' % title, lambda: not self.windows(title), timeout)

  def state(self, wid):
    out = self.run(['xprop', '-id', str(wid), '_NET_WM_STATE'], check=False).stdout
    return [s.strip() for s in out.split('=', 1)[1].split(',')] if '=' in out else []

  def client_origin(self, wid):
    info = self.run(['xwininfo', '-id', str(wid)]).stdout
    return (int(info.split('Absolute upper-left X:')[1].split()[0]),
            int(info.split('Absolute upper-left Y:')[1].split()[0]))

  def outer_position(self, wid):
    """Where the window's frame starts: the client's origin less the frame extents."""
    x, y = self.client_origin(wid)
    ext = self.run(['xprop', '-id', str(wid), '_NET_FRAME_EXTENTS'], check=False).stdout
    left = top = 0
    if '=' in ext:
      left, _, top, _ = [int(v) for v in ext.split('=', 1)[1].split(',')]
    return x - left, y - top

  def top(self):
    """The managed window stacked above all others."""
    out = self.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], check=False).stdout
    ids = [int(v.strip(), 16) for v in out.split('#', 1)[1].split(',')] if '#' in out else []
    return ids[-1] if ids else None

  def active(self):
    out = self.run(['xdotool', 'getactivewindow'], check=False).stdout.strip()
    return int(out) if out else None

  def key(self, wid, *keys):
    self.run(['xdotool', 'windowactivate', '--sync', str(wid)], check=False)
    for k in keys:
      self.run(['xdotool', 'key', '--clearmodifiers', k])
      time.sleep(0.15)

  def click(self, x, y):
    self.run(['xdotool', 'mousemove', '--sync', str(x), str(y), 'click', '1'])

  def paste(self, wid, text):
    """Puts text on the clipboard and pastes it with Ctrl+V."""
    clip = subprocess.Popen(['xclip', '-selection', 'clipboard', '-i', '-quiet'], env=self.tool_env(),
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clip.stdin.write(text.encode('utf-8'))
    clip.stdin.close()
    try:
      time.sleep(0.3)
      self.key(wid, 'ctrl+v')
      time.sleep(0.3)
    finally:
      clip.terminate()
      clip.wait()

  def copied(self, wid):
    """Selects all in the focused text box and copies it: the clipboard's text."""
    def clipboard():
      return self.run(['xclip', '-o', '-selection', 'clipboard'], check=False, timeout=10).stdout
    before = clipboard()
    self.key(wid, 'ctrl+a', 'ctrl+c')
    try:
      return wait_for('the clipboard to change', lambda: clipboard() != before and clipboard(), 5)
    except AssertionError:
      return clipboard()

  def gray(self, x, y, w, h):
    """The screen's pixels in a rectangle, one byte of gray each, rows top to bottom."""
    data = subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+%d+%d' % (w, h, x, y), '-depth', '8',
                           'gray:-'], env=self.tool_env(), check=True, capture_output=True, timeout=30).stdout
    return [data[r * w:(r + 1) * w] for r in range(h)]


def ink_bands(rows, dark=128):
  """The runs of pixel rows that hold dark pixels (text): [(first, last)]."""
  bands, start = [], None
  for i, row in enumerate(rows):
    inked = any(b < dark for b in row)
    if inked and start is None:
      start = i
    if not inked and start is not None:
      bands.append((start, i - 1))
      start = None
  if start is not None:
    bands.append((start, len(rows) - 1))
  return bands


def glyph_cells(rows):
  """The runs of pixel columns that hold dark pixels, each as its column of pixels: the
  characters of a line of text, roughly one a run."""
  width = len(rows[0]) if rows else 0
  cols = [bytes(r[i] < 128 for r in rows) for i in range(width)]
  cells, cur = [], []
  for c in cols:
    if any(c):
      cur.append(c)
    elif cur:
      cells.append(b''.join(cur))
      cur = []
  if cur:
    cells.append(b''.join(cur))
  return cells


class WineCase(unittest.TestCase):
  zip_path = None
  workdir = None
  wine = None
  locale = 'C.UTF-8'
  code_page = '1252'

  @classmethod
  def setUpClass(cls):
    cls.wine = Wine(os.path.join(cls.workdir, cls.__name__), cls.locale)
    cls.wine.start()
    with zipfile.ZipFile(cls.zip_path) as z:
      z.extractall(os.path.join(cls.wine.workdir, 'unpacked'))
      top = z.namelist()[0].split('/')[0]
    cls.exe = os.path.join(cls.wine.workdir, 'unpacked', top, 'kirimo.exe')

  @classmethod
  def tearDownClass(cls):
    cls.wine.stop()

  def setUp(self):
    self.folder = tempfile.mkdtemp(prefix='予定表 ', dir=self.wine.workdir)
    self.log = self.folder + '.log'
    self.programs = []

  def tearDown(self):
    self.wine.kill_server()
    for p in self.programs:
      if p.poll() is None:
        p.kill()
      p.wait()
    out = ''
    if os.path.exists(self.log):
      with open(self.log, errors='replace') as f:
        out = f.read()
      os.remove(self.log)
    if out.strip():
      print('\n--- output of kirimo.exe ---\n' + out[-3000:])
    os.chmod(self.folder, 0o755)
    shutil.rmtree(self.folder, ignore_errors=True)

  def path(self, name):
    return os.path.join(self.folder, name)

  def write(self, name, data):
    with open(self.path(name), 'wb') as f:
      f.write(data)

  def read(self, name):
    with open(self.path(name), 'rb') as f:
      return f.read()

  def start(self, exe=None, folder=None):
    with open(self.log, 'a') as log:
      p = self.wine.popen(self.wine.program(exe or self.exe), cwd=folder or self.folder, stdout=log,
                          stderr=subprocess.STDOUT)
    self.programs.append(p)
    return p

  def message(self, key='Return'):
    """The text of the message box now shown (captioned "Kirimo"), copied with Ctrl+C;
    `key` then closes it (Enter its default button, Escape its escape button)."""
    box = self.wine.wait_window(APP_TITLE)
    # A mark of the test's own first: two boxes in a row may say the same words.
    before = 'kirimo-test: nothing copied yet'
    subprocess.run(['xclip', '-i', '-selection', 'clipboard'], input=before, text=True, env=self.wine.tool_env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=False)
    self.wine.key(box, 'ctrl+c')
    text = wait_for('the message copied', lambda: (lambda t: t != before and t)(
        self.wine.run(['xclip', '-o', '-selection', 'clipboard'], check=False, timeout=10).stdout), 10)
    self.wine.key(box, key)
    wait_for('the message box closed', lambda: box not in self.wine.windows(APP_TITLE), 10)
    return text

  def box(self, key='Return'):
    """The message box now shown as the user reads it: its caption, its words and its
    buttons' labels, from the text it copies (each part between rules of dashes); `key`
    then closes it."""
    parts = self.message(key).replace('\r\n', '\n').split('---------------------------\n')
    self.assertEqual(len(parts), 5, 'caption, words and buttons: %r' % (parts,))
    return parts[1].rstrip('\n'), parts[2].rstrip('\n'), parts[3].split()

  def folder_line(self):
    """The last line of a message about the list's files: the folder as Windows names
    it. (A path of more than 40 characters would be shortened in its middle.)"""
    return 'フォルダー：' + self.wine.windows_path(self.folder)

  def type(self, wid, text):
    self.wine.run(['xdotool', 'windowactivate', '--sync', str(wid)], check=False)
    self.wine.run(['xdotool', 'type', '--delay', '60', text])

  def wait_rows(self, main, n, timeout=20):
    """Waits for the list to show n rows of text (the new-entry row among them)."""
    return wait_for('%d rows in the list' % n, lambda: len(self.list_bands(main)) == n and self.list_bands(main),
                    timeout, show=lambda: len(self.list_bands(main)))

  def others_in_folder(self):
    """The folder's files but the two and the program's own guard (.kirimo*.lock)."""
    return sorted(n for n in os.listdir(self.folder)
                  if n not in ('todo.dat', 'ini.dat') and not (n.startswith('.kirimo') and n.endswith('.lock')))

  def wait_exit(self, p, timeout=30):
    return p.wait(timeout)

  def close_main(self, p, wid):
    self.wine.run(['wmctrl', '-i', '-c', hex(wid)])
    self.assertEqual(self.wait_exit(p), 0)

  @staticmethod
  def near(a, b):
    return abs(a[0] - b[0]) <= FRAME_SLACK and abs(a[1] - b[1]) <= FRAME_SLACK

  def open_row(self, main, row):
    """Selects the list's row by its place (from 0) and opens it with Enter."""
    bands = self.list_bands(main)
    x, y = self.wine.client_origin(main)
    first, last = bands[row]
    self.wine.click(x + 40, y + 10 + (first + last) // 2)
    self.wine.key(main, 'Return')
    return self.wine.wait_window(ENTRY)

  def list_bands(self, main):
    """The rows of text the main window's list shows."""
    x, y = self.wine.client_origin(main)
    return ink_bands([row[4:190] for row in self.wine.gray(x + 8, y + 10, 200, 215)])

  # ---- the tests ---------------------------------------------------------------------


class JapaneseTexts:
  """The Japanese texts shown and stored, whatever Windows' code page (a mix-in)."""

  def test_system_code_page(self):
    out = self.wine.run([WINE, 'reg', 'query', r'HKLM\System\CurrentControlSet\Control\Nls\CodePage', '/v',
                         'ACP']).stdout
    self.assertIn(self.code_page, out.split())

  def test_japanese_headings_shown_in_the_reminder_the_list_and_the_entry_dialog(self):
    yesterday = datetime.date.today() - datetime.timedelta(days=1)
    # Headings of as many characters, all different: with no Japanese font each shows as
    # a row of like boxes (or question marks), the same for both.
    self.write('todo.dat', todo_file(record('買い物リスト①', '牛乳と卵～', yesterday),
                                     record('会議の準備㈱室', '資料を印刷', yesterday)))
    p = self.start()
    crops = []
    for _ in range(2):
      wid = self.wine.wait_window(REMINDER)
      x, y = self.wine.client_origin(wid)
      # The heading's box, right of its caption, once the reminder has drawn it (a window
      # just mapped may not have painted yet).
      shot = []

      def drawn():
        shot[:] = [self.wine.gray(x + 66, y + 33, 216, 20)]
        return len(glyph_cells(shot[0])) >= 5

      wait_for('the reminder drawn', drawn, 10)
      crop = shot[0]
      self.assertTrue(ink_bands(crop), 'the reminder shows a heading')
      cells = glyph_cells(crop)
      self.assertGreaterEqual(len(cells), 5, 'a character a cell')
      self.assertGreater(len(set(cells)), len(cells) // 2, 'the characters are drawn, each its own shape')
      crops.append(crop)
      self.wine.key(wid, 'Return')
      wait_for('the reminder closed', lambda: wid not in self.wine.windows(REMINDER), 10)
    self.assertNotEqual(crops[0], crops[1], 'each reminder shows its own heading')

    main = self.wine.wait_window(MAIN)
    bands = wait_for('three rows in the list', lambda: len(self.list_bands(main)) == 3 and self.list_bands(main))
    x, y = self.wine.client_origin(main)
    rows = [self.wine.gray(x + 12, y + 10 + a, 180, b - a + 1) for a, b in bands]
    self.assertNotEqual(rows[0], rows[1], 'the two headings, then the new-entry row')

    dlg = self.open_row(main, 0)
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '買い物リスト①')
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    dlg = self.open_row(main, 1)
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '会議の準備㈱室')
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat')[:2 * RECORD_SIZE], todo_file(
        record('買い物リスト①', '牛乳と卵～', yesterday, check=1),
        record('会議の準備㈱室', '資料を印刷', yesterday, check=1))[:2 * RECORD_SIZE], 'only the reminded marks changed')

  def test_pasted_japanese_heading_lands_as_code_page_932(self):
    p = self.start()
    main = self.wine.wait_window(MAIN)
    dlg = self.open_row(main, 0)  # 新規追加
    self.wine.paste(dlg, '予定表～①㈱')
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '予定表～①㈱')
    self.wine.key(dlg, 'alt+a')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    title = self.read('todo.dat')[:32]
    self.assertEqual(title, bytes.fromhex('975c92e8955c8160874087 8a'.replace(' ', '')).ljust(32, b' '))


class CodePage932(JapaneseTexts, WineCase):
  locale = 'ja_JP.UTF-8'
  code_page = '932'


class CodePage1252(JapaneseTexts, WineCase):
  """What users do most, in the zip's program, with code page 1252."""

  def test_change_erase_and_esc(self):
    shopping = record('買い物', '牛乳とパン', priority=3)
    dentist = record('歯医者', '予約の確認', priority=2)
    self.write('todo.dat', todo_file(shopping, dentist))
    p = self.start()
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 3)
    # Change the first heading: the rest of the entry stays.
    dlg = self.open_row(main, 0)
    self.wine.key(dlg, 'ctrl+a')
    self.type(dlg, 'Groceries')
    self.wine.key(dlg, 'alt+a')
    self.wine.wait_no_window(ENTRY)
    # A new entry typed, then left with Esc: nothing stored.
    dlg = self.open_row(main, 2)
    self.type(dlg, 'Tea')
    self.wine.key(dlg, 'Escape')
    self.wine.wait_no_window(ENTRY)
    # Erase the second.
    dlg = self.open_row(main, 1)
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '歯医者')
    self.wine.key(dlg, 'alt+d')
    self.wine.wait_no_window(ENTRY)
    self.wait_rows(main, 2)
    self.close_main(p, main)
    recs = records_of(self.read('todo.dat'))
    self.assertEqual(recs[0], text_field('Groceries', 32) + shopping[32:])
    self.assertEqual(recs[1:], [FREE] * 100, 'the erased entry gone, the one left with Esc never stored')

  def test_reminder_for_the_entry_due_today_only_then_marked(self):
    # Today in the test's zone, which the program reads as Windows' own (see program()).
    day = datetime.date.today()
    data = todo_file(record('歯医者', '午後3時に予約', day, priority=2),
                     record('明日の会議', '資料を印刷', day + datetime.timedelta(days=1), priority=1),
                     record('済んだこと', '灰色の印のもの', day - datetime.timedelta(days=1), priority=4, check=2))
    self.write('todo.dat', data)
    p = self.start()
    wid = self.wine.wait_window(REMINDER)
    self.assertEqual(self.wine.windows(MAIN), [], 'the reminder comes before the main window')
    self.wine.key(wid, 'Return')  # OK
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 4)
    self.assertEqual(self.wine.windows(REMINDER), [], 'one reminder only: not for tomorrow, not for a greyed mark')
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat'), data[:298] + b'\x01\x00' + data[300:],
                     'the reminded entry is marked; nothing else changes')

  def test_title_warning_keeps_the_dialog_and_stores_nothing(self):
    p = self.start()
    main = self.wine.wait_window(MAIN)
    dlg = self.open_row(main, 0)
    self.wine.key(dlg, 'alt+a')
    self.assertIn(TITLE_WARNING, self.message())
    self.assertEqual(self.wine.windows(ENTRY), [dlg], 'the dialog stays open')
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat'), bytes(FILE_SIZE))

  def test_three_state_check_and_the_calendar(self):
    due = datetime.date.today() + datetime.timedelta(days=20)
    self.write('todo.dat', todo_file(record('会議', due=due)))
    p = self.start()
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 2)
    marks = []
    for _ in range(3):
      dlg = self.open_row(main, 0)
      # heading → body → 登録 → キャンセル → リセット → date → priority → check
      self.wine.key(dlg, *['Tab'] * 7 + ['space', 'alt+a'])
      self.wine.wait_no_window(ENTRY)
      wait_for('the entry saved', lambda: os.path.getsize(self.path('todo.dat')) == FILE_SIZE and
               fields(self.read('todo.dat')[:RECORD_SIZE])[4] != (marks[-1] if marks else 0), 10)
      marks.append(fields(self.read('todo.dat')[:RECORD_SIZE])[4])
    self.assertEqual(marks, [1, 2, 0], 'checked, greyed, unchecked in turn')
    # The calendar: F4 in the date opens it, Right moves a day on, Enter takes it.
    dlg = self.open_row(main, 0)
    x, y = self.wine.client_origin(dlg)
    before = self.wine.gray(x, y + 180, 300, 150)
    self.wine.key(dlg, *['Tab'] * 5 + ['F4'])
    wait_for('the calendar shown', lambda: self.wine.gray(x, y + 180, 300, 150) != before, 10)
    self.wine.key(dlg, 'Right', 'Return')
    wait_for('the calendar closed', lambda: self.wine.gray(x, y + 180, 300, 150) == before, 10)
    self.wine.key(dlg, 'alt+a')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    self.assertEqual(fields(self.read('todo.dat')[:RECORD_SIZE])[2], ole_date(due + datetime.timedelta(days=1)))

  def test_full_table_opens_no_new_entry(self):
    data = todo_file(*[record('予定%03d' % i, priority=1 + i % 5) for i in range(101)])
    self.write('todo.dat', data)
    p = self.start()
    main = self.wine.wait_window(MAIN)
    bands = wait_for('the list filled', lambda: len(self.list_bands(main)) >= 5 and self.list_bands(main))
    x, y = self.wine.client_origin(main)
    self.wine.click(x + 40, y + 10 + (bands[0][0] + bands[0][1]) // 2)
    self.wine.key(main, 'End', 'Return')  # the new-entry row: a full table opens no dialog, it says why
    self.assertIn('一覧がいっぱいです', self.message())
    self.assertEqual(self.wine.windows(ENTRY), [])
    self.wine.key(main, 'Up', 'Return')  # the 101st entry opens
    dlg = self.wine.wait_window(ENTRY)
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '予定100')
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.assertEqual(self.wine.windows(ENTRY), [])
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat'), data)

  def test_ini_places_both_windows_and_keeps_the_main_window_on_top(self):
    self.write('ini.dat', ini(main_left=600, entry_left=3000, main_top=480, entry_top=1500, on_top=-1))
    p = self.start()
    main = self.wine.wait_window(MAIN)
    wait_for('the main window at 40, 32', lambda: self.near(self.wine.outer_position(main), (40, 32)), 10,
             show=lambda: self.wine.outer_position(main))
    wait_for('the main window above the others', lambda: ABOVE in self.wine.state(main), 10)
    dlg = self.open_row(main, 0)
    wait_for('the entry dialog at 200, 100', lambda: self.near(self.wine.outer_position(dlg), (200, 100)), 10,
             show=lambda: self.wine.outer_position(dlg))
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    # The double-click on the strip below the list turns it off again.
    x, y = self.wine.client_origin(main)
    self.wine.run(['xdotool', 'mousemove', '--sync', str(x + 100), str(y + 236), 'click', '--repeat', '2',
                   '--delay', '80', '1'])
    wait_for('always-on-top off', lambda: ABOVE not in self.wine.state(main), 10)
    self.close_main(p, main)
    self.assertEqual(struct.unpack('<5h', self.read('ini.dat')), (600, 3000, 480, 1500, 0))

  def test_second_start_in_the_folder_brings_the_first_to_the_front(self):
    first = self.start()
    main = self.wine.wait_window(MAIN)
    # Another folder's program opens in front of it.
    other_folder = tempfile.mkdtemp(prefix='別の予定 ', dir=self.wine.workdir)
    other = self.wine.popen(self.wine.program(self.exe), cwd=other_folder, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    self.programs.append(other)
    wait_for('a main window for the other folder', lambda: len(self.wine.windows(MAIN)) == 2)
    in_front = [w for w in self.wine.windows(MAIN) if w != main][0]
    wait_for('the other folder\'s window in front', lambda: self.wine.top() == in_front, 10,
             show=self.wine.top)

    second = self.start()
    self.assertEqual(self.wait_exit(second), 0, 'the second start ends')
    wait_for('the first window in front again', lambda: self.wine.top() == main, 10, show=self.wine.top)
    # Wine raises it but leaves the X input focus where the window manager has it; that
    # it takes the keyboard too shows on Windows itself.
    self.assertEqual(sorted(self.wine.windows(MAIN)), sorted([main, in_front]), 'no third window, no message')
    self.assertIsNone(first.poll())
    self.close_main(first, main)

  def test_second_start_brings_a_minimised_window_back(self):
    first = self.start()
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 1)
    # Minimised from the Windows side: Wine 8 does not pass openbox's minimise (xdotool
    # windowminimize) on to the program, which then still sees itself as shown.
    self.wine.run([WINE, os.environ['KIRIMO_MINIMISE'], MAIN])
    wait_for('the window minimised', lambda: HIDDEN in self.wine.state(main), 10, show=lambda: self.wine.state(main))
    second = self.start()
    self.assertEqual(self.wait_exit(second), 0, 'the second start ends')
    wait_for('the window shown again', lambda: HIDDEN not in self.wine.state(main) and self.wine.windows(MAIN), 10,
             show=lambda: self.wine.state(main))
    self.wait_rows(main, 1)
    self.assertEqual(self.wine.top(), main, 'in front')
    self.close_main(first, main)

  def test_end_of_the_windows_session_saves_both_files(self):
    p = self.start()
    main = self.wine.wait_window(MAIN)
    dlg = self.open_row(main, 0)
    self.wine.paste(dlg, '会議')
    self.wine.key(dlg, 'alt+a')
    self.wine.wait_no_window(ENTRY)
    self.wine.run(['xdotool', 'windowmove', '--sync', str(main), '300', '200'])
    where = wait_for('the window moved', lambda: self.wine.outer_position(main) != (0, 0) and
                     self.wine.outer_position(main), 10)
    time.sleep(0.5)
    self.wine.run([WINE, 'wineboot', '--end-session'], timeout=60)
    self.wait_exit(p)  # Windows ends the process once the session has ended

    self.assertEqual(self.read('todo.dat')[:32], '会議'.encode('cp932').ljust(32, b' '))
    settings = struct.unpack('<5h', self.read('ini.dat'))
    self.assertEqual((settings[0] % TWIPS, settings[2] % TWIPS), (0, 0), 'whole pixels')
    saved = (settings[0] // TWIPS, settings[2] // TWIPS)
    self.assertTrue(self.near(saved, where), 'the main window\'s new place, %r, is saved: %r' % (where, saved))


def stamp(path):
  """What changes when a file is written, in place or replaced."""
  st = os.stat(path)
  return st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns


class Files(WineCase):
  """The data folder's hard cases: another program's change while the program runs, a
  sync engine's conflict copy, a file another program holds, a read-only folder, a folder
  where neither lock file can be had. The folder is right under C:, so that a message
  names it whole."""

  def setUp(self):
    super().setUp()
    os.rmdir(self.folder)
    self.folder = tempfile.mkdtemp(prefix='予定表 ', dir=os.path.join(self.wine.env['WINEPREFIX'], 'drive_c'))

  def replace(self, name, data):
    """Writes data under a name of its own, then renames it over name: what a sync engine
    does with a file that came from the other computer."""
    temporary = self.path('.syncthing.%s.tmp' % name)
    with open(temporary, 'wb') as f:
      f.write(data)
    os.rename(temporary, self.path(name))

  def test_a_change_from_outside_shows_in_the_running_list(self):
    shopping, dentist = record('買い物', '牛乳とパン'), record('歯医者', '予約の確認', priority=2)
    self.write('todo.dat', todo_file(shopping))
    p = self.start()
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 2)
    theirs = todo_file(shopping, dentist)
    self.replace('todo.dat', theirs)
    written = stamp(self.path('todo.dat'))
    self.wait_rows(main, 3, timeout=10)
    dlg = self.open_row(main, 1)
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '歯医者')
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.assertEqual(stamp(self.path('todo.dat')), written, 'the program wrote nothing over the new file')
    self.close_main(p, main)
    self.assertEqual(stamp(self.path('todo.dat')), written, 'nor at close')
    self.assertEqual(self.read('todo.dat'), theirs)
    self.assertEqual(self.others_in_folder(), [], 'no side file')

  def test_a_sync_engines_conflict_copy_is_merged_and_moved_out_of_the_folder(self):
    shopping, dentist = record('買い物', '牛乳とパン'), record('歯医者', '予約の確認', priority=2)
    self.write('todo.dat', todo_file(shopping))
    p = self.start()
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 2)
    # The other computer's version, made while the two were apart, with one entry more.
    copy = 'todo.sync-conflict-20261221-101010-ABCD3FG.dat'
    theirs = todo_file(shopping, dentist)
    self.replace(copy, theirs)
    text = self.message()
    self.assertIn(copy, text)
    self.assertIn('予定 1 件を一覧に加えました', text)
    self.wait_rows(main, 3)
    self.assertEqual(self.others_in_folder(), [], 'the copy is out of the synced folder')
    wait_for('the merged list saved', lambda: sorted(records_of(self.read('todo.dat'))[:2]) == sorted(
        [shopping, dentist]), 10, show=lambda: records_of(self.read('todo.dat'))[:2])
    self.close_main(p, main)
    # Kept in this computer's own folder for the program.
    state = self.wine.unix_path(self.wine.expand(r'%LOCALAPPDATA%\Kirimo'))
    kept = [os.path.join(d, copy) for d, _, names in os.walk(state) if copy in names]
    self.assertEqual(len(kept), 1, 'the copy kept once under %s' % state)
    # The message says where, the path shortened in its middle when long.
    where = self.wine.windows_path(os.path.dirname(kept[0])).lower()
    self.assertIn(where[-len('conflict-copies'):], text.lower(), 'the message says where')
    self.assertIn(where[:3], text.lower(), 'the message says where')
    with open(kept[0], 'rb') as f:
      self.assertEqual(f.read(), theirs)
    self.assertEqual(sorted(records_of(self.read('todo.dat'))[:2]), sorted([shopping, dentist]))

  def hold(self, name, ms):
    """Holds the file open without sharing for ms milliseconds, from a Windows process;
    returns once it is held."""
    ready = self.folder + '.held'
    holder = self.wine.popen([WINE, os.environ['KIRIMO_HOLD_FILE'], self.wine.windows_path(self.path(name)),
                              self.wine.windows_path(ready), str(ms)], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    self.programs.append(holder)
    wait_for('the file held', lambda: os.path.exists(ready) or holder.poll() is not None, 30)
    self.assertTrue(os.path.exists(ready), 'the holder ended with %r' % holder.poll())
    os.remove(ready)
    return holder

  def test_a_file_held_for_a_moment_at_start_is_waited_for(self):
    data = todo_file(record('買い物'), record('歯医者'))
    self.write('todo.dat', data)
    self.hold('todo.dat', 1200)
    p = self.start()
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 3)
    self.assertEqual(self.wine.windows(APP_TITLE), [], 'no message')
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat'), data)
    self.assertEqual(self.others_in_folder(), [])

  def test_a_file_held_through_the_start_is_neither_lost_nor_saved_over(self):
    data = todo_file(record('買い物'), record('歯医者'))
    self.write('todo.dat', data)
    holder = self.hold('todo.dat', 15000)
    p = self.start()
    self.assertEqual(self.box(), (APP_TITLE, '「todo.dat」はほかのプログラムが使っています。\n'
                                  '使い終わるのを待って読み込みます。それまでは一覧を保存しません。\n' +
                                  self.folder_line(), ['OK']))
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 1)
    self.assertEqual(holder.wait(30), 0)
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat'), data, 'the list is as it was')
    self.assertEqual(self.others_in_folder(), [], 'nothing moved aside')

  def test_a_read_only_folder_keeps_the_list_and_says_so(self):
    data = todo_file(record('買い物'))
    self.write('todo.dat', data)
    self.write('ini.dat', ini())
    os.chmod(self.path('todo.dat'), 0o444)
    os.chmod(self.folder, 0o555)
    p = self.start()
    # Said at once, before anything is typed, naming the folder; the list is shown. No
    # lock file can be made here either, but nothing is said of the guard: a second
    # program could save nothing.
    self.assertEqual(self.box(), (APP_TITLE, 'このフォルダーには一覧を保存できません。フォルダーに書き込む権限がありません。\n'
                                  '一覧は表示しますが、変更は保存されません。'
                                  '自分のフォルダー（ドキュメントなど）から起動し直してください。\n' +
                                  self.folder_line(), ['OK']))
    main = self.wine.wait_window(MAIN)
    self.wait_rows(main, 2)
    dlg = self.open_row(main, 0)
    self.wine.key(dlg, 'ctrl+a')
    self.type(dlg, 'Changed')
    self.wine.key(dlg, 'alt+a')
    # The first obstacle the save meets is the file's own read-only mark.
    self.assertEqual(self.box(), (APP_TITLE, '「todo.dat」に保存できませんでした。ファイルが読み取り専用です。\n'
                                  '前のファイルはそのまま残っています。変更のたびと閉じるときに、もう一度保存します。\n' +
                                  self.folder_line(), ['OK']))
    self.wine.run(['wmctrl', '-i', '-c', hex(main)])
    # At close the unsaved change is told once more, with 再試行 (Enter) and
    # 保存せずに終了 (Escape): tried again once, then ended without saving.
    at_close = (APP_TITLE, '「todo.dat」に保存できませんでした。ファイルが読み取り専用です。\n'
                '前のファイルはそのまま残っています。この回の変更はまだ保存されていません。\n'
                '問題を解決してから「再試行」を押すと、もう一度保存します。\n' + self.folder_line(),
                ['再試行', '保存せずに終了'])
    self.assertEqual(self.box(), at_close)
    self.assertEqual(self.box('Escape'), at_close)
    self.assertEqual(self.wait_exit(p), 0)
    self.assertEqual(self.read('todo.dat'), data)
    self.assertEqual(self.others_in_folder(), [])

  def test_neither_lock_file_the_program_says_it_cannot_guard_the_folder(self):
    # With .kirimo.lock a folder, the program locks the user's own file, named after the SID.
    os.mkdir(self.path('.kirimo.lock'))
    p = self.start()
    main = self.wine.wait_window(MAIN)
    self.assertEqual(self.wine.windows(APP_TITLE), [], 'no message while a lock file guards the folder')
    self.close_main(p, main)
    own = [n for n in os.listdir(self.folder) if n.startswith('.kirimo-S-') and n.endswith('.lock')]
    self.assertEqual(len(own), 1, os.listdir(self.folder))
    os.remove(self.path(own[0]))
    os.mkdir(self.path(own[0]))
    # Only the window is left, and another program can make one of the same name.
    p = self.start()
    self.assertEqual(self.box(), (APP_TITLE, 'このフォルダーで Kirimo が二重に開かれるのを防げません。\n'
                                  '（' + self.wine.windows_path(self.folder) + '）\n'
                                  'このフォルダーで Kirimo をもう一つ開かないでください。', ['OK']))
    main = self.wine.wait_window(MAIN)
    self.close_main(p, main)


class HighDpi(WineCase):
  """The program on a screen of 192 dots per inch (Windows' 200 %), set as the user sets
  it: LogPixels under HKCU\\Control Panel\\Desktop, which Wine 8 reads each time a
  program starts, before the machine's default (LogPixels under the Fonts key of
  HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software). The
  program is aware of each monitor's scale (its manifest), so Windows leaves the scaling
  to Qt: the windows have twice their designed pixels, their texts are twice as tall and
  fit, and ini.dat keeps places in twips of the logical screen (15 to a logical pixel,
  two pixels of this screen)."""

  DPI = 192
  SCALE = 2
  MAIN_SIZE = (3270, 3675)  # twips
  ENTRY_SIZE = (4485, 3285)
  LIST_INSIDE = (165, 165, 2925, 3210)  # the list's rows, inside its frame
  # The entry dialog's captions (見出し, 内容, 期日, then the priority's), left of the boxes.
  CAPTIONS = (120, 120, 560, 3000)
  # Its four buttons (登録, キャンセル, リセット, 削除), inside their one-pixel frames.
  BUTTONS = [(3135, 135 + 600 * i, 1185, 465) for i in range(4)]

  def set_dpi(self, dpi):
    """The screen's dots per inch for the programs started from now on."""
    self.wine.run([WINE, 'reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
                   '/d', str(dpi), '/f'])

  def setUp(self):
    super().setUp()
    self.set_dpi(self.DPI)

  def client_size(self, wid):
    info = self.wine.run(['xwininfo', '-id', str(wid)]).stdout
    return int(info.split('Width:')[1].split()[0]), int(info.split('Height:')[1].split()[0])

  def assertNear(self, got, want, slack, what):
    self.assertTrue(all(abs(g - w) <= slack for g, w in zip(got, want)), '%s: %r, not %r' % (what, got, want))

  def crop(self, wid, twips, scale):
    """A rectangle of the window's client area, in twips of the design: its pixels."""
    x, y = self.wine.client_origin(wid)
    left, top, width, height = (round(t / TWIPS * scale) for t in twips)
    return self.wine.gray(x + left, y + top, width, height)

  def text_rows(self, wid, twips, scale):
    """The rows of text in a rectangle: [(top, height)] in pixels of the screen."""
    return [(a, b - a + 1) for a, b in ink_bands(self.crop(wid, twips, scale))]

  def text_margins(self, wid, twips, scale):
    """The blank pixels left, right, above and below the text in a rectangle."""
    rows = self.crop(wid, twips, scale)
    bands = ink_bands(rows)
    columns = ink_bands([bytes(r[i] for r in rows) for i in range(len(rows[0]))])
    if not bands:
      return None
    return columns[0][0], len(rows[0]) - 1 - columns[-1][1], bands[0][0], len(rows) - 1 - bands[-1][1]

  def open_first(self, main, scale):
    """Opens the list's first row (its place in the design, at scale)."""
    x, y = self.wine.client_origin(main)
    self.wine.click(x + round(40 * scale), y + round(14 * scale))
    self.wine.key(main, 'Return')
    return self.wine.wait_window(ENTRY)

  def shown_at(self, dpi):
    """Starts the program at dpi and opens the entry dialog: the two windows' client
    sizes checked; the rows of text of the list and of the dialog's captions, and the
    margins of the buttons' labels, returned."""
    scale = dpi / 96
    self.set_dpi(dpi)
    p = self.start()
    main = self.wine.wait_window(MAIN)
    want = tuple(round(t / TWIPS * scale) for t in self.MAIN_SIZE)
    self.assertNear(self.client_size(main), want, 2, 'the main window\'s client area at %d dpi' % dpi)
    shown = {'list': wait_for('two rows in the list', lambda: (lambda r: len(r) == 2 and r)(self.text_rows(
        main, self.LIST_INSIDE, scale)), show=lambda: self.text_rows(main, self.LIST_INSIDE, scale))}
    dlg = self.open_first(main, scale)
    want = tuple(round(t / TWIPS * scale) for t in self.ENTRY_SIZE)
    self.assertNear(self.client_size(dlg), want, 2, 'the entry dialog\'s client area at %d dpi' % dpi)
    shown['captions'] = wait_for('the captions drawn', lambda: (lambda r: len(r) == 4 and r)(self.text_rows(
        dlg, self.CAPTIONS, scale)), 10, show=lambda: self.text_rows(dlg, self.CAPTIONS, scale))
    shown['buttons'] = [self.text_margins(dlg, b, scale) for b in self.BUTTONS]
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    return shown

  def test_windows_and_their_texts_at_twice_the_size(self):
    """The same windows at 96 dpi first, in the same prefix: the texts at 192 are where
    those were and twice as tall, to within the fonts' own rounding."""
    self.write('todo.dat', todo_file(record('請求書を送る')))
    small = self.shown_at(96)
    large = self.shown_at(self.DPI)
    for what in ('list', 'captions'):
      self.assertEqual(len(large[what]), len(small[what]), what)
      for (top, height), (top2, height2) in zip(small[what], large[what]):
        self.assertNear((top2, height2), (self.SCALE * top, self.SCALE * height), 2,
                        '%s: a row of text at 96 dpi at %d, %d high; at %d dpi' % (what, top, height, self.DPI))
    # Each button's label whole, with blank pixels all round it inside the button.
    for name, margins in zip(('登録', 'キャンセル', 'リセット', '削除'), large['buttons']):
      self.assertIsNotNone(margins, name)
      self.assertGreaterEqual(min(margins), 2 * self.SCALE, '%s: its label\'s margins %r' % (name, margins))

  def placed_at(self, dpi):
    """Starts the program at dpi and opens the entry dialog: where their client areas
    are, less where their places in ini.dat are on this screen (in pixels of it). Leaves
    the program running: (process, main window, entry dialog)."""
    scale = dpi / 96
    self.set_dpi(dpi)
    p = self.start()
    main = self.wine.wait_window(MAIN)
    wait_for('the main window placed', lambda: self.wine.client_origin(main) != (0, 0), 10)
    dlg = self.open_first(main, scale)
    return p, main, dlg

  def offsets(self, main, dlg, scale):
    """How far the two windows' client areas are from their places in ini.dat, on the
    screen at scale."""
    saved = struct.unpack('<5h', self.read('ini.dat'))
    result = []
    for wid, (left, top) in ((main, saved[0:3:2]), (dlg, saved[1:4:2])):
      x, y = self.wine.client_origin(wid)
      result.append((x - round(left / TWIPS * scale), y - round(top / TWIPS * scale)))
    return result

  def close_both(self, p, main, dlg):
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)

  def test_places_are_saved_in_twips_of_the_logical_screen(self):
    """A place in ini.dat is the same place of the logical screen at 96 dpi and at 192;
    a window left somewhere at 192 is saved as that place and comes back to it."""
    self.write('ini.dat', ini(main_left=600, entry_left=3000, main_top=480, entry_top=1500))
    p, main, dlg = self.placed_at(96)
    small = self.offsets(main, dlg, 1)
    self.close_both(p, main, dlg)
    p, main, dlg = self.placed_at(self.DPI)
    frame = self.offsets(main, dlg, self.SCALE)
    # Each window's client area is its place plus Windows' own caption and border, which
    # at 200 % are about twice as thick (Wine's caption: 22 pixels, then 40); the same
    # for both windows. (Were twips taken for pixels of the screen, or scaled twice, the
    # windows would be tens of pixels off.)
    for what, at_96, at_192 in zip(('main window', 'entry dialog'), small, frame):
      self.assertNear(at_192, (self.SCALE * at_96[0], self.SCALE * at_96[1]), 3 * self.SCALE,
                      'the %s\'s client area from its place (at 96 dpi %r)' % (what, at_96))
    self.assertNear(frame[1], frame[0], 1, 'the entry dialog placed as the main window')

    # Left elsewhere: the places saved are the new ones, in whole logical pixels.
    self.wine.run(['xdotool', 'windowmove', '--sync', str(dlg), '500', '260'])
    entry_left = wait_for('the dialog moved', lambda: (lambda o: o[0] > 450 and o)(self.wine.client_origin(dlg)),
                          10)
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.wine.run(['xdotool', 'windowmove', '--sync', str(main), '300', '200'])
    main_left = wait_for('the main window moved', lambda: (lambda o: o[0] > 250 and o)(
        self.wine.client_origin(main)), 10)
    self.close_main(p, main)
    saved = struct.unpack('<5h', self.read('ini.dat'))
    self.assertEqual([v % TWIPS for v in saved[:4]], [0] * 4, 'whole logical pixels: %r' % (saved,))
    for what, (left, top), where, off in (('main window', saved[0:3:2], main_left, frame[0]),
                                          ('entry dialog', saved[1:4:2], entry_left, frame[1])):
      self.assertNear((self.SCALE * left // TWIPS + off[0], self.SCALE * top // TWIPS + off[1]), where, 1,
                      'the %s\'s saved place, %r twips, on the screen' % (what, (left, top)))

    # Started again, both come back where they were left.
    p, main, dlg = self.placed_at(self.DPI)
    self.assertNear(self.wine.client_origin(main), main_left, 1, 'the main window back')
    self.assertNear(self.wine.client_origin(dlg), entry_left, 1, 'the entry dialog back')
    self.close_both(p, main, dlg)
    self.assertEqual(struct.unpack('<5h', self.read('ini.dat')), saved, 'nothing moved')

def lnk_strings(data):
  """The working folder and the target's path of a Windows shortcut (.lnk)."""
  flags = struct.unpack_from('<I', data, 20)[0]
  at = 76
  if flags & 0x1:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from('<H', data, at)[0]
  target = ''
  if flags & 0x2:  # HasLinkInfo: LocalBasePath, in ANSI
    size, header = struct.unpack_from('<II', data, at)
    base = struct.unpack_from('<I', data, at + 16)[0]
    if base:
      target = data[at + base:data.index(b'\0', at + base)].decode('latin-1')
    at += size
  unicode = flags & 0x80
  strings = {}
  for bit, name in ((0x4, 'name'), (0x8, 'relative'), (0x10, 'workdir'), (0x20, 'arguments'), (0x40, 'icon')):
    if flags & bit:
      n = struct.unpack_from('<H', data, at)[0]
      width = 2 if unicode else 1
      raw = data[at + 2:at + 2 + n * width]
      strings[name] = raw.decode('utf-16-le' if unicode else 'latin-1').rstrip('\0')
      at += 2 + n * width
  return strings.get('workdir', ''), target or strings.get('relative', '')


class Installer(WineCase):
  """The installer, silent (/S), as a user without administrator rights: where it puts
  the program, the shortcut, the Apps & features entry; the program started from it; and
  the uninstaller, which leaves the user's list."""

  KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kirimo'

  def reg(self, key):
    out = self.wine.run([WINE, 'reg', 'query', key], check=False)
    values = {}
    for line in out.stdout.splitlines():
      parts = line.split(None, 2)
      if len(parts) == 3 and parts[1].startswith('REG_'):
        values[parts[0]] = parts[2].strip()
    return values if out.returncode == 0 else None

  def test_install_start_and_uninstall(self):
    setup = self.zip_path.replace('-win64.zip', '-setup.exe')
    version = os.path.basename(setup).split('-')[1]
    # The machine-wide folders are closed to this user, as without administrator rights.
    drive = os.path.join(self.wine.env['WINEPREFIX'], 'drive_c')
    closed = [os.path.join(drive, d) for d in ('Program Files', 'Program Files (x86)', 'windows')]
    for d in closed:
      os.chmod(d, 0o555)
    try:
      self.assertEqual(self.wine.run([WINE, setup, '/S'], timeout=120).returncode, 0)
    finally:
      for d in closed:
        os.chmod(d, 0o755)
    programs = self.wine.unix_path(self.wine.expand(r'%LOCALAPPDATA%\Programs\Kirimo'))
    data_dir = self.wine.expand(r'%APPDATA%\Kirimo')
    data = self.wine.unix_path(data_dir)
    for name in ('kirimo.exe', 'Qt6Core.dll', 'Qt6Widgets.dll', 'libstdc++-6.dll', 'qt.conf', 'uninstall.exe',
                 os.path.join('platforms', 'qwindows.dll'), os.path.join('translations', 'qtbase_ja.qm'),
                 os.path.join('licenses', 'LGPL-3.txt')):
      self.assertTrue(os.path.isfile(os.path.join(programs, name)), name)
    self.assertTrue(os.path.isdir(data), 'the data folder is made')
    self.assertEqual(os.listdir(data), [])

    shortcut = self.wine.unix_path(self.wine.expand(r'%APPDATA%\Microsoft\Windows\Start Menu\Programs\Kirimo.lnk'))
    with open(shortcut, 'rb') as f:
      workdir, target = lnk_strings(f.read())
    self.assertEqual(workdir.lower(), data_dir.lower(), 'the shortcut starts it in the data folder')
    self.assertTrue(target.lower().endswith('kirimo.exe'), target)
    startup = self.wine.unix_path(self.wine.expand(r'%APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup'))
    self.assertFalse(os.path.exists(os.path.join(startup, 'Kirimo.lnk')), 'no start at sign-in unless asked')

    entry = self.reg(self.KEY)
    self.assertIsNotNone(entry, 'an Apps & features entry of the user\'s own')
    self.assertEqual((entry['DisplayName'], entry['DisplayVersion'], entry['Publisher']),
                     ('Kirimo', version, 'Kirimo developers'))
    self.assertTrue(entry['UninstallString'].lower().endswith('uninstall.exe"'), entry['UninstallString'])
    self.assertIsNone(self.reg(self.KEY.replace('HKCU', 'HKLM')), 'nothing machine-wide')

    # Started as the shortcut starts it: an entry added lands in the data folder.
    p = self.start(os.path.join(programs, 'kirimo.exe'), data)
    main = self.wine.wait_window(MAIN)
    dlg = self.open_row(main, 0)
    self.type(dlg, 'Tea')
    self.wine.key(dlg, 'alt+a')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    with open(os.path.join(data, 'todo.dat'), 'rb') as f:
      todo = f.read()
    self.assertEqual(todo[:32], text_field('Tea', 32))

    # Uninstalled as Apps & features does it (the uninstaller goes on from a copy of
    # itself, so its end shows in the files).
    program, _, arguments = entry['QuietUninstallString'][1:].partition('"')
    self.assertEqual(arguments.split(), ['/S'])
    self.wine.run([WINE, program, '/S'], timeout=120)
    wait_for('the program folder removed', lambda: not os.path.exists(programs), 60,
             show=lambda: os.listdir(programs))
    self.assertIsNone(self.reg(self.KEY))
    self.assertFalse(os.path.exists(shortcut))
    with open(os.path.join(data, 'todo.dat'), 'rb') as f:
      self.assertEqual(f.read(), todo, 'the list is kept')


if __name__ == '__main__':
  WineCase.zip_path = os.path.abspath(sys.argv[1])
  WineCase.workdir = os.path.abspath(sys.argv[2])
  unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
