"""Screenshots of the three windows with Japanese entries, taken on a private desktop the
way the end-to-end tests drive the program: the reminder, the main window and the entry
dialog, each with its frame, as main-window.png, entry-dialog.png and reminder.png at
the default 9-point font, and again as main-window-12pt.png, entry-dialog-12pt.png and
reminder-12pt.png with the desktop's font at 12 points.

Usage: screenshots.py PROGRAM OUTDIR
       screenshots.py PROGRAM --docs      (refreshes the pictures in docs/)
"""

import datetime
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
from kirimo import ENTRY, MAIN, REMINDER, centre, find, window  # noqa: E402
from records import record, today, todo_file  # noqa: E402

DOCS = os.path.join(HERE, os.pardir, os.pardir, 'docs')


def entries():
  day = today()
  return todo_file(
      record('歯医者の予約', '駅前の歯科医院に電話して、来週の予約を取る。保険証を忘れずに持っていくこと。', day, 2),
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
