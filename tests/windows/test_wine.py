"""The Windows program from the zip, run under Wine on a private X server with a window
manager and driven from outside, as a user drives it.

Wine runs with its default system code page 1252 (a fresh prefix, no Japanese locale),
as on many users' machines: a converter leaning on the ANSI code page fails here. The
data folders have Japanese names. What the windows show is read from outside: window
titles and X properties, the clipboard (Wine shares it with X) and the screen's pixels.
Japanese text goes in through the clipboard, as a paste.

  test_wine.py ZIP WORKDIR [unittest arguments]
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

MAIN = 'KIRIMO'
ENTRY = '登録・確認画面'
REMINDER = '予定確認'
TWIPS = 15  # to a pixel
RECORD = 300
ABOVE = '_NET_WM_STATE_ABOVE'
HIDDEN = '_NET_WM_STATE_HIDDEN'
# Wine leaves the frame to the window manager, whose borders and caption differ from
# Windows' own by a pixel or two: a window Windows has at (x, y) shows its X frame that
# much away. Placements are checked to within this; the files to the twip.
FRAME_SLACK = 3
WINE = '/usr/lib/wine/wine64' if os.access('/usr/lib/wine/wine64', os.X_OK) else 'wine64'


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


def ole_date(day):
  return float((day - datetime.date(1899, 12, 30)).days)


def record(title, contains='', due=None, priority=5, check=0):
  if due is None:
    due = datetime.date.today() + datetime.timedelta(days=30)
  return (title.encode('cp932').ljust(32, b' ') + contains.encode('cp932').ljust(256, b' ') +
          struct.pack('<dhh', ole_date(due), priority, check))


def todo_file(*records):
  data = b''.join(records)
  return data + bytes(RECORD * 101 - len(data))


def ini(main_left=0, entry_left=0, main_top=0, entry_top=0, on_top=0):
  return struct.pack('<5h', main_left, entry_left, main_top, entry_top, on_top)


class Wine:
  """A private X server, openbox, and a Wine prefix of its own made fresh."""

  def __init__(self, workdir):
    self.workdir = workdir
    self.procs = []

  def start(self):
    shutil.rmtree(self.workdir, ignore_errors=True)
    os.makedirs(self.workdir)
    xvfb, display = self.start_xvfb()
    self.procs.append(xvfb)
    self.env = dict(os.environ)
    for k in list(self.env):
      if k.startswith(('LC_', 'WINE')) or k in ('LANG', 'LANGUAGE', 'WAYLAND_DISPLAY'):
        del self.env[k]
    # A UTF-8 C locale: Unix file names are UTF-8 for Wine, while its Windows locale
    # stays the default one (code page 1252).
    self.env.update(DISPLAY=':' + display, LANG='C.UTF-8', LC_ALL='C.UTF-8', WINEPREFIX=os.path.join(
        self.workdir, 'prefix'), WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
    wm = subprocess.Popen(['openbox', '--sm-disable'], env=self.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    self.procs.append(wm)
    wait_for('the window manager', lambda: self.run(['wmctrl', '-m'], check=False).returncode == 0, 60,
             show=lambda: 'display %s, openbox %s, wmctrl: %s' % (
                 display, wm.poll(), self.run(['wmctrl', '-m'], check=False).stderr.strip()))
    boot = self.run([WINE, 'wineboot', '-i'], check=False, timeout=180)
    if boot.returncode != 0:
      raise RuntimeError('wineboot -i failed (%d): %s' % (boot.returncode, boot.stderr[-2000:]))
    self.run(['wineserver', '-w'], timeout=120)

  @staticmethod
  def start_xvfb():
    """Xvfb on a display number of its own, away from the low numbers other sessions
    take first (an X server takes over the socket of a display whose lock file is gone)."""
    first = 300 + os.getpid() % 500
    for n in list(range(first, 800)) + list(range(300, first)):
      if os.path.exists('/tmp/.X%d-lock' % n) or os.path.exists('/tmp/.X11-unix/X%d' % n):
        continue
      xvfb = subprocess.Popen(['Xvfb', ':%d' % n, '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
      env = dict(os.environ, DISPLAY=':%d' % n)
      for _ in range(100):
        if xvfb.poll() is not None:
          break
        if subprocess.run(['xdpyinfo'], env=env, capture_output=True).returncode == 0:
          return xvfb, str(n)
        time.sleep(0.1)
      if xvfb.poll() is None:
        xvfb.terminate()
        xvfb.wait()
    raise RuntimeError('no free display for Xvfb')

  def stop(self):
    self.run(['wineserver', '-k'], check=False)
    for p in reversed(self.procs):
      p.terminate()
      try:
        p.wait(10)
      except subprocess.TimeoutExpired:
        p.kill()
        p.wait()

  def run(self, args, check=True, timeout=30, **kw):
    return subprocess.run(args, env=self.env, check=check, timeout=timeout, capture_output=True, text=True, **kw)

  # ---- windows -----------------------------------------------------------------------

  def windows(self, title):
    out = self.run(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title], check=False).stdout
    return [int(w) for w in out.split()]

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
    clip = subprocess.Popen(['xclip', '-selection', 'clipboard', '-i', '-quiet'], env=self.env,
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
                           'gray:-'], env=self.env, check=True, capture_output=True, timeout=30).stdout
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


class WineCase(unittest.TestCase):
  zip_path = None
  workdir = None
  wine = None

  @classmethod
  def setUpClass(cls):
    cls.wine = Wine(cls.workdir)
    cls.wine.start()
    with zipfile.ZipFile(cls.zip_path) as z:
      z.extractall(os.path.join(cls.workdir, 'unpacked'))
      top = z.namelist()[0].split('/')[0]
    cls.exe = os.path.join(cls.workdir, 'unpacked', top, 'kirimo.exe')

  @classmethod
  def tearDownClass(cls):
    cls.wine.stop()

  def setUp(self):
    self.folder = tempfile.mkdtemp(prefix='予定表 ', dir=self.wine.workdir)
    self.log = self.folder + '.log'
    self.programs = []

  def tearDown(self):
    self.wine.run(['wineserver', '-k'], check=False, timeout=60)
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
    shutil.rmtree(self.folder, ignore_errors=True)

  def path(self, name):
    return os.path.join(self.folder, name)

  def write(self, name, data):
    with open(self.path(name), 'wb') as f:
      f.write(data)

  def read(self, name):
    with open(self.path(name), 'rb') as f:
      return f.read()

  def start(self):
    with open(self.log, 'a') as log:
      p = subprocess.Popen([WINE, self.exe], cwd=self.folder, env=self.wine.env, stdout=log,
                           stderr=subprocess.STDOUT)
    self.programs.append(p)
    return p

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

  def test_system_code_page_is_not_japanese(self):
    out = self.wine.run([WINE, 'reg', 'query', r'HKLM\System\CurrentControlSet\Control\Nls\CodePage', '/v',
                         'ACP']).stdout
    self.assertIn('1252', out)

  def test_japanese_headings_shown_in_the_reminder_the_list_and_the_entry_dialog(self):
    yesterday = datetime.date.today() - datetime.timedelta(days=1)
    self.write('todo.dat', todo_file(record('買い物リスト①', '牛乳と卵～', yesterday),
                                     record('会議の準備㈱', '資料を印刷', yesterday)))
    p = self.start()
    crops = []
    for _ in range(2):
      wid = self.wine.wait_window(REMINDER)
      x, y = self.wine.client_origin(wid)
      # The heading's box, right of its caption.
      crop = self.wine.gray(x + 66, y + 33, 216, 20)
      self.assertTrue(ink_bands(crop), 'the reminder shows a heading')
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
    self.assertEqual(self.wine.copied(dlg).rstrip(' '), '会議の準備㈱')
    self.wine.key(dlg, 'alt+c')
    self.wine.wait_no_window(ENTRY)
    self.close_main(p, main)
    self.assertEqual(self.read('todo.dat')[:2 * RECORD], todo_file(
        record('買い物リスト①', '牛乳と卵～', yesterday, check=1),
        record('会議の準備㈱', '資料を印刷', yesterday, check=1))[:2 * RECORD], 'only the reminded marks changed')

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
    other = subprocess.Popen([WINE, self.exe], cwd=other_folder, env=self.wine.env, stdout=subprocess.DEVNULL,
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


if __name__ == '__main__':
  WineCase.zip_path = os.path.abspath(sys.argv[1])
  WineCase.workdir = os.path.abspath(sys.argv[2])
  unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
