"""Screenshots of the three windows with Japanese entries, taken on a private desktop the
way the end-to-end tests drive the program: the reminder, the main window and the entry
dialog, each with its frame, as main-window.png, entry-dialog.png and reminder.png at
the default 9-point font, and again as main-window-12pt.png, entry-dialog-12pt.png and
reminder-12pt.png with the desktop's font at 12 points. Then a message that names the
list's folder, message-folder.png and message-folder-12pt.png: the program started in a
folder it cannot write, /tmp/kirimo-shots/共有の一覧 (a fixed path, so that the picture
is the same on every machine), says so at once.

Usage: screenshots.py PROGRAM OUTDIR
       screenshots.py PROGRAM --docs      (refreshes the pictures in docs/)
"""

import datetime
import fcntl
import hashlib
import os
import shutil
import sys
import time
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The program and the suite agree on what day it is: both run in the same time zone.
os.environ.setdefault('TZ', 'Asia/Tokyo')
time.tzset()

from desktop import Desktop, Program, wait_for  # noqa: E402
from kirimo import APP_TITLE, ENTRY, MAIN, REMINDER, centre, find, label_texts, window  # noqa: E402
from records import record, today, todo_file  # noqa: E402

DOCS = os.path.join(HERE, os.pardir, os.pardir, 'docs')
# The folder the message names; the parent holds a lock so that two runs take turns.
SHARED_PARENT = '/tmp/kirimo-shots'
SHARED_FOLDER = os.path.join(SHARED_PARENT, '共有の一覧')
# Root writes into any folder: the program runs without the powers that let it, as an
# ordinary user would (setpriv execs the program, so its process id stays the same).
AS_USER = ['setpriv', '--bounding-set', '-dac_override,-dac_read_search', '--'] if os.geteuid() == 0 else []


def entries(reminded=False):
  """The five entries; the first is due today, and is announced at start unless reminded."""
  day = today()
  return todo_file(
      record('歯医者の予約', '駅前の歯科医院に電話して、来週の予約を取る。保険証を忘れずに持っていくこと。', day, 2,
             1 if reminded else 0),
      record('企画書の締め切り', '第3四半期の企画書を部長に提出する。表紙と目次、予算の表を付ける。',
             day + datetime.timedelta(days=4), 1, 0),
      record('買い物', '牛乳、卵、食パン、トマト', day + datetime.timedelta(days=1), 3, 0),
      record('誕生日プレゼント', '母の誕生日。花屋で花束を予約する。', day + datetime.timedelta(days=20), 4, 0),
      record('本を返す', '図書館、二冊', day + datetime.timedelta(days=9), 5, 0),
  )


def shoot(desktop, wid, path):
  """Saves the window with its frame once two captures in a row agree (it has been painted)."""
  tmp = path + '.tmp.png'
  last = [None]

  def settled():
    desktop.screenshot(tmp, wid)
    with open(tmp, 'rb') as f:
      digest = hashlib.sha256(f.read()).digest()
    same = digest == last[0]
    last[0] = digest
    return same
  wait_for('the window to finish painting', settled, 10, 0.3)
  os.replace(tmp, path)
  print('saved', path)


def tree_window(program, caption, probe=lambda w: True):
  def check():
    win = window(program.tree(), caption)
    return win if win is not None and probe(win) else None
  return wait_for('the window "%s" in the accessibility tree' % caption, check, 10, 0.25)


def shoot_message(desktop, program_path, out, font_points, suffix):
  """The start in a folder that cannot be written: the message, naming the folder, comes
  before the main window, which then shows the list."""
  os.makedirs(SHARED_PARENT, exist_ok=True)
  with open(os.path.join(SHARED_PARENT, '.lock'), 'w') as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    p = None
    try:
      if os.path.isdir(SHARED_FOLDER):  # left by a run that was killed
        os.chmod(SHARED_FOLDER, 0o755)
        shutil.rmtree(SHARED_FOLDER)
      os.mkdir(SHARED_FOLDER)
      with open(os.path.join(SHARED_FOLDER, 'todo.dat'), 'wb') as f:
        f.write(entries(reminded=True))
      os.chmod(SHARED_FOLDER, 0o555)
      p = Program(desktop, program_path, SHARED_FOLDER, font_points, AS_USER).start()
      box = p.wait_window(APP_TITLE, 15)
      win = tree_window(p, APP_TITLE, lambda w: find(w, 'push button', 'OK'))
      texts = label_texts(win)
      if not any(t.endswith('フォルダー：' + SHARED_FOLDER) for t in texts):
        raise AssertionError('the message does not name the folder: %r' % texts)
      shoot(desktop, box, os.path.join(out, 'message-folder%s.png' % suffix))
      desktop.key(box, 'Return')
      main_wid = p.wait_window(MAIN, 15)
      tree_window(p, MAIN, lambda w: len(find(w, 'list')['children']) == 6)
      desktop.close(main_wid)
      p.wait_exit(10)
    except BaseException:
      if p:
        print('--- output of the program ---\n' + p.output()[-4000:])
      raise
    finally:
      if p:
        p.kill()
      # Under the lock, everything here but the lock is this run's: the folder, the
      # program's log and the desktop font's settings.
      if os.path.isdir(SHARED_FOLDER):
        os.chmod(SHARED_FOLDER, 0o755)
      for name in os.listdir(SHARED_PARENT):
        path = os.path.join(SHARED_PARENT, name)
        if name == '.lock':
          continue
        if os.path.isdir(path):
          shutil.rmtree(path, ignore_errors=True)
        else:
          os.remove(path)


def shoot_all(program_path, out, font_points=None, suffix=''):
  folder = tempfile.mkdtemp(prefix='kirimo-shots-')
  work = os.path.join(folder, 'work')
  os.mkdir(work)
  with open(os.path.join(work, 'todo.dat'), 'wb') as f:
    f.write(entries())
  p = None
  with Desktop() as desktop:
    try:
      p = Program(desktop, program_path, work, font_points).start()
      wid = p.wait_window(REMINDER, 15)
      ok = find(tree_window(p, REMINDER, lambda w: find(w, 'push button', 'OK')), 'push button', 'OK')
      shoot(desktop, wid, os.path.join(out, 'reminder%s.png' % suffix))
      desktop.activate(wid)
      desktop.click(*centre(ok))

      main_wid = p.wait_window(MAIN, 15)
      win = tree_window(p, MAIN, lambda w: len(find(w, 'list')['children']) == 6)
      desktop.activate(main_wid)
      shoot(desktop, main_wid, os.path.join(out, 'main-window%s.png' % suffix))

      row = [n for n in find(win, 'list')['children'] if n['name'].startswith('企画書')][0]
      desktop.double_click(*centre(row))
      dlg = p.wait_window(ENTRY, 10)
      tree_window(p, ENTRY)
      shoot(desktop, dlg, os.path.join(out, 'entry-dialog%s.png' % suffix))
      desktop.key(dlg, 'alt+c')
      desktop.wait_no_window(ENTRY, p.pid)
      desktop.close(main_wid)
      p.wait_exit(10)
      p.kill()
      p = None

      shoot_message(desktop, program_path, out, font_points, suffix)
    finally:
      if p:
        p.kill()
      shutil.rmtree(folder, ignore_errors=True)


def main():
  if len(sys.argv) != 3:
    sys.exit(__doc__)
  program_path = os.path.abspath(sys.argv[1])
  out = os.path.abspath(DOCS if sys.argv[2] == '--docs' else sys.argv[2])
  os.makedirs(out, exist_ok=True)
  shoot_all(program_path, out)
  shoot_all(program_path, out, 12, '-12pt')


if __name__ == '__main__':
  main()
