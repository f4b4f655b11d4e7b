"""The reminder at start-up: each due entry that has not been announced is shown in
"予定確認" before the main window appears, marked as announced, and not shown again."""

import datetime

from desktop import wait_for
from kirimo import MAIN, REMINDER, KirimoCase, find, find_all
from records import record, records_of, today, todo_file

CAPTIONS = ['期日になりました。', '見出し：', '内容：', '期日：', '優先度：']


def shown(win, caption):
  """What the reminder shows in the box a screen reader announces as caption: the box's
  description (what is spoken after the caption), else its text, padding taken off."""
  for n in find_all(win, 'label', caption) + find_all(win, 'text', caption):  # the body is a read-only text
    if n['description']:
      return n['description']
    if n['text'] and n['text'] != caption:
      return n['text'].rstrip(' ')
  return None


class Reminder(KirimoCase):

  def wait_reminder(self, p, title, timeout=15.0):
    """Waits for a reminder showing the entry titled title; returns (window id, node)."""
    wid = p.wait_window(REMINDER, timeout)
    win = self.wait_tree(p, REMINDER, lambda w: shown(w, '見出し') == title,
                         'the reminder of "%s"' % title, timeout)
    return wid, win

  def test_an_entry_due_today_is_shown_before_the_main_window_and_only_once(self):
    day = today()
    data = todo_file(
        record('歯医者', '午後3時に予約。保険証を忘れずに', day, priority=2),
        record('明日の会議', '資料を印刷', day + datetime.timedelta(days=1), priority=1),
        record('済んだこと', '灰色の印のもの', day - datetime.timedelta(days=1), priority=4, check=2),
    )
    self.write('todo.dat', data)
    p = self.start()
    wid, win = self.wait_reminder(p, '歯医者')
    self.assertEqual(p.captions(), [REMINDER], 'the reminder comes before the main window')
    for caption in CAPTIONS:
      self.assertIsNotNone(find(win, 'label', caption), 'the reminder shows the caption %r' % caption)
    self.assertEqual(shown(win, '内容'), '午後3時に予約。保険証を忘れずに')
    self.assertEqual(shown(win, '期日'), day.strftime('%Y/%m/%d'), 'the due date alone, without a time')
    self.assertEqual(shown(win, '優先度'), '2')
    ok = find(win, 'push button', 'OK')
    self.assertIsNotNone(ok, 'the reminder has a button "OK"')

    self.desktop.activate(wid)
    self.click_node(ok)
    main = p.wait_window(MAIN, 15)
    self.wait_rows(p, ['歯医者', '明日の会議', '済んだこと', '新規追加'])
    self.assertEqual(p.captions(), [MAIN], 'one reminder only: not for tomorrow, not for a greyed mark')
    self.close_and_wait(p, main)
    expected = data[:298] + b'\x01\x00' + data[300:]
    self.assertTodoFile(expected, 'the reminded entry is marked (Check 1); nothing else changes')

    p = self.start()
    main = p.wait_window(MAIN, 15)
    self.wait_rows(p, ['歯医者', '明日の会議', '済んだこと', '新規追加'])
    self.assertEqual(p.captions(), [MAIN], 'no reminder at the start after')
    self.close_and_wait(p, main)
    self.assertTodoFile(expected, 'nothing changes at a start without reminders')

  def test_due_entries_come_one_after_the_other_in_list_order(self):
    day = today()
    self.write('todo.dat', todo_file(
        record('先週の分', '一つ目', day - datetime.timedelta(days=7), priority=5),
        record('今日の分', '二つ目', day, priority=1),
    ))
    p = self.start()
    first, _ = self.wait_reminder(p, '先週の分')
    self.assertEqual(p.captions(), [REMINDER], 'one reminder at a time')
    self.desktop.close(first)  # the caption's close button ends that one reminder too
    # The next reminder has the same caption: wait for this one to go first.
    wait_for('the first reminder to close', lambda: all(w[0] != first for w in self.desktop.windows(p.pid)))
    second, _ = self.wait_reminder(p, '今日の分')
    self.assertEqual(p.captions(), [REMINDER])
    self.desktop.key(second, 'Return')
    main = p.wait_window(MAIN, 15)
    self.close_and_wait(p, main)
    checks = [r[298:300] for r in records_of(self.read('todo.dat'))[:2]]
    self.assertEqual(checks, [b'\x01\x00', b'\x01\x00'])
