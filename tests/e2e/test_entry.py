"""The entry dialog worked with the keyboard: a new entry registered, one changed, one
erased; what the list shows afterwards (a full list scrolled down stays where it was)
and what reaches todo.dat at close."""

import datetime
import hashlib
import os
import re
import struct

from desktop import wait_for
from kirimo import ENTRY, MAIN, NEW_ROW, KirimoCase, centre, find, find_all, walk
from records import FILE_SIZE, FREE, SLOTS, fields, ole_date, record, records_of, text_field, today, todo_file

# The controls by what a screen reader speaks for them: the fields by the captions of
# their labels (their name, or the label they are labelled by), the buttons by their
# captions with or without the access key, the check box by its caption.
TITLE_FIELD = '見出し'
CONTAINS_FIELD = '内容'
DATE_FIELD = '期日'
PRIORITY_FIELD = '優先度(高1←・→5低）'
BUTTONS = {'登録': 'A', 'キャンセル': 'C', 'リセット': 'R', '削除': 'D'}
CHECK_BOX = 'チェック'


def control(win, name):
  """The control a screen reader announces as name; None when there is none."""
  for n in walk(win):
    if n['role'] not in ('label', 'filler', 'dialog') and (n['name'] == name or name in n['labelled_by']):
      return n
  return None


def button(win, caption, key):
  for n in find_all(win, 'push button'):
    if n['name'] in (caption, '%s(%s)' % (caption, key)):
      return n
  return None


def spoken(node):
  return node['name'].strip() or any(label.strip() for label in node['labelled_by'])


def place(win):
  """Where the main window's list is: (the current row's text, the index of the first
  row wholly on screen, the texts of the rows wholly on screen, whether the current row
  is one of them), read from the boxes the accessibility tree gives."""
  lst = find(win, 'list')
  lx, ly, lw, lh = lst['box']
  rows = [n for n in lst['children'] if n['role'] == 'list item']

  def inside(n):
    x, y, w, h = n['box']
    return w > 0 and h > 0 and ly <= y and y + h <= ly + lh
  shown = [i for i, n in enumerate(rows) if inside(n)]
  current = [n for n in rows if 'focused' in n['states']]
  return (current[0]['name'].rstrip(' ') if current else None, shown[0] if shown else None,
          [rows[i]['name'].rstrip(' ') for i in shown], bool(current) and inside(current[0]))


class EntryDialog(KirimoCase):

  def setUp(self):
    super().setUp()
    self.shopping = record('買い物', '牛乳とパン', today() + datetime.timedelta(days=3), priority=3)
    self.dentist = record('歯医者', '予約の確認', today() + datetime.timedelta(days=9), priority=2)
    self.write('todo.dat', todo_file(self.shopping, self.dentist))

  def test_register_change_and_erase_with_the_keyboard(self):
    p, wid = self.start_main()
    self.wait_rows(p, ['買い物', '歯医者', NEW_ROW])

    # Register: double-click the new-entry row, type, Tab, type two lines, Alt+A.
    dlg, win = self.open_entry(p, NEW_ROW)
    title = control(win, TITLE_FIELD)
    self.assertIsNotNone(title, 'the heading field is named "%s"' % TITLE_FIELD)
    self.assertIn('focused', title['states'], 'the dialog opens with the focus in the heading field')
    self.assertEqual(title['text'], '', 'a new entry starts with an empty heading')
    self.desktop.type(dlg, 'Buy milk')
    self.desktop.key(dlg, 'Tab')
    self.desktop.type(dlg, '2 liters')
    self.desktop.key(dlg, 'Return')
    self.desktop.type(dlg, 'low fat')
    win = self.wait_tree(p, ENTRY, lambda w: 'low fat' in (control(w, CONTAINS_FIELD) or {}).get('text', ''),
                         'the contents typed, over two lines')
    self.assertEqual(control(win, TITLE_FIELD)['text'], 'Buy milk')
    self.assertIsNotNone(p.find_window(ENTRY), 'Enter in the contents starts a new line and closes nothing')
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.wait_rows(p, ['買い物', '歯医者', 'Buy milk', NEW_ROW])

    # Change: select the first row, Enter opens it; the heading replaced, Alt+A.
    win = self.wait_tree(p, MAIN)
    self.desktop.activate(wid)
    self.click_node(find(win, 'list')['children'][0])
    self.desktop.key(wid, 'Return')
    dlg = p.wait_window(ENTRY)
    win = self.wait_tree(p, ENTRY, lambda w: (control(w, TITLE_FIELD) or {}).get('text', '').rstrip() == '買い物',
                         'the dialog showing the first entry')
    self.assertEqual(control(win, CONTAINS_FIELD)['text'].rstrip(), '牛乳とパン')
    self.desktop.key(dlg, 'ctrl+a')
    self.desktop.type(dlg, 'Groceries')
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.wait_rows(p, ['Groceries', '歯医者', 'Buy milk', NEW_ROW])

    # Erase: open the second row, Alt+D.
    dlg, win = self.open_entry(p, '歯医者')
    self.wait_tree(p, ENTRY, lambda w: (control(w, TITLE_FIELD) or {}).get('text', '').rstrip() == '歯医者')
    self.desktop.key(dlg, 'alt+d')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.wait_rows(p, ['Groceries', 'Buy milk', NEW_ROW])

    self.close_and_wait(p, wid)
    data = self.read('todo.dat')
    self.assertEqual(len(data), FILE_SIZE)
    recs = records_of(data)
    # The changed entry keeps everything but its heading.
    self.assertEqual(recs[0], text_field('Groceries', 32) + self.shopping[32:])
    # The new one has what was typed, today's date, priority 5 and no mark.
    t, c, due, priority, check = fields(recs[1])
    self.assertEqual(t, text_field('Buy milk', 32))
    self.assertRegex(c.rstrip(b' '), re.compile(rb'^2 liters\r?\nlow fat$'))
    self.assertEqual(len(c), 256)
    self.assertEqual((due, priority, check), (ole_date(today()), 5, 0))
    self.assertEqual(recs[2:], [FREE] * 99, 'the erased entry is gone and the later slots are free')

  def test_typing_into_an_entry_and_typing_a_date(self):
    p, wid = self.start_main()
    dlg, win = self.open_entry(p, '買い物')
    title = control(win, TITLE_FIELD)
    # The heading and the body show without their padding; a click after the text puts
    # the caret there, and what is typed goes on from it.
    self.assertEqual(title['text'], '買い物')
    self.assertEqual(control(win, CONTAINS_FIELD)['text'], '牛乳とパン')
    x, y, w, h = title['box']
    self.desktop.click(x + w - 6, y + h // 2)
    self.desktop.type(dlg, ' & eggs')
    x, y, w, h = control(win, CONTAINS_FIELD)['box']
    self.desktop.click(x + w - 10, y + h - 10)
    self.desktop.type(dlg, ' x2')
    # The date typed as it is shown, after a click in the field: "/" moves on within the
    # date and the focus stays in it.
    date = control(win, DATE_FIELD)
    self.desktop.click(*centre(date))
    self.desktop.type(dlg, '2027/3/15')
    win = self.wait_tree(p, ENTRY, lambda w: '2027/03/15' in (control(w, DATE_FIELD) or {}).get('text', ''),
                         'the date typed')
    self.assertEqual(control(win, TITLE_FIELD)['text'], '買い物 & eggs')
    self.assertEqual(control(win, CONTAINS_FIELD)['text'], '牛乳とパン x2')
    focused = [n for n in walk(win) if 'focused' in n['states']]
    self.assertTrue(focused and all(n['name'] == DATE_FIELD or DATE_FIELD in n['labelled_by'] for n in focused),
                    'the focus is still in the date: %r' % [(n['role'], n['name']) for n in focused])
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)

    # The other entry: Tab into the date from Reset, the eight digits typed.
    dlg, win = self.open_entry(p, '歯医者')
    self.desktop.key(dlg, 'Tab', 'Tab', 'Tab', 'Tab', 'Tab')  # heading → body → 登録 → キャンセル → リセット → date
    self.desktop.type(dlg, '20270401')
    self.wait_tree(p, ENTRY, lambda w: '2027/04/01' in (control(w, DATE_FIELD) or {}).get('text', ''),
                   'the date typed after Tab')
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.wait_rows(p, ['買い物 & eggs', '歯医者', NEW_ROW])

    self.close_and_wait(p, wid)
    recs = records_of(self.read('todo.dat'))
    # Typed texts padded again to their fields; the date at 00:00; the rest as it was.
    self.assertEqual(recs[0], text_field('買い物 & eggs', 32) + text_field('牛乳とパン x2', 256)
                     + struct.pack('<d', ole_date(datetime.date(2027, 3, 15))) + self.shopping[296:])
    self.assertEqual(recs[1], self.dentist[:288] + struct.pack('<d', ole_date(datetime.date(2027, 4, 1)))
                     + self.dentist[296:])

  def test_the_calendar_from_f4_alt_down_and_the_arrow(self):
    p, wid = self.start_main()
    dlg, win = self.open_entry(p, '買い物')
    self.desktop.click(*centre(control(win, DATE_FIELD)))
    self.desktop.type(dlg, '2027/3/15')
    day = datetime.date(2027, 3, 15)
    # Each way opens the calendar on the day the field shows, the typed one at first; Right
    # and Enter go to the calendar (Enter in the field would register) and pick the next day.
    for way in ('F4', 'alt+Down', 'the arrow'):
      with self.subTest(way=way):
        if way == 'the arrow':
          x, y, w, h = control(win, DATE_FIELD)['box']
          self.desktop.click(x + w - 8, y + h // 2)
        else:
          self.desktop.key(dlg, way)
        self.desktop.xdotool('key', '--delay', 60, 'Right', 'Return')
        day += datetime.timedelta(days=1)
        shown = day.strftime('%Y/%m/%d')
        win = self.wait_tree(p, ENTRY, lambda w: shown in (control(w, DATE_FIELD) or {}).get('text', ''),
                             'the day after, picked in the calendar opened with %s' % way)
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.close_and_wait(p, wid)
    self.assertEqual(records_of(self.read('todo.dat'))[0],
                     self.shopping[:288] + struct.pack('<d', ole_date(day)) + self.shopping[296:])

  def test_every_control_has_a_name_a_screen_reader_can_speak(self):
    p, wid = self.start_main()
    dlg, win = self.open_entry(p, '買い物')
    named = sorted({n['name'] for n in find_all(win) if n['name']})
    for name in [TITLE_FIELD, CONTAINS_FIELD, DATE_FIELD, PRIORITY_FIELD, CHECK_BOX]:
      with self.subTest(control=name):
        self.assertIsNotNone(control(win, name), 'nothing announced as %r; names: %r' % (name, named))
    for caption, key in BUTTONS.items():
      with self.subTest(button=caption):
        self.assertIsNotNone(button(win, caption, key), 'no button %r; names: %r' % (caption, named))
    # Everything the Tab key reaches says what it is (the edit inside the priority box
    # is spoken as the box).
    def check(node, inside_combo=False):
      if 'focusable' in node['states'] and 'showing' in node['states'] and not inside_combo:
        with self.subTest(role=node['role'], box=node['box']):
          self.assertTrue(spoken(node), 'a %s the keyboard reaches has no name' % node['role'])
      for child in node['children']:
        check(child, inside_combo or node['role'] == 'combo box')
    check(win)
    self.desktop.key(dlg, 'alt+c')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.close_and_wait(p, wid)
    self.assertTodoFile(todo_file(self.shopping, self.dentist), 'cancel stores nothing')

  def settled(self, p, wid):
    """The main window's place once it has finished painting (two captures in a row
    agree), so that a relayout that moves the list afterwards is seen."""
    shot = os.path.join(self.scratch, 'main.png')
    last = [None]

    def same():
      self.desktop.screenshot(shot, wid)
      with open(shot, 'rb') as f:
        digest = hashlib.sha256(f.read()).digest()
      agree, last[0] = digest == last[0], digest
      return agree
    wait_for('the main window to finish painting', same, 10, 0.3)
    return place(self.wait_tree(p, MAIN))

  def test_a_full_list_scrolled_down_keeps_the_users_place(self):
    titles = ['予定 %03d' % n for n in range(1, SLOTS + 1)]
    full = [record(t, check=1) for t in titles]
    self.write('todo.dat', todo_file(*full))
    p, wid = self.start_main()
    # End goes to the last row, the new-entry row; 31 rows up is the 71st entry, at the
    # top of the list as it scrolled back up.
    self.desktop.key(wid, 'End', *['Up'] * 31)
    self.wait_tree(p, MAIN, lambda w: place(w)[0] == '予定 071', 'the 71st entry current')
    current, top, shown, in_view = self.settled(p, wid)
    self.assertTrue(in_view, 'the current row is on screen: %r' % shown)
    self.assertGreater(top, 50, 'the list is scrolled down: %r' % shown)

    # A change registered: the row keeps its place, the list does not move.
    self.desktop.key(wid, 'Return')
    dlg = p.wait_window(ENTRY)
    self.wait_tree(p, ENTRY, lambda w: (control(w, TITLE_FIELD) or {}).get('text', '').rstrip() == '予定 071',
                   'the dialog showing the 71st entry')
    self.desktop.key(dlg, 'ctrl+a')
    self.desktop.type(dlg, 'changed')
    self.desktop.key(dlg, 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.wait_tree(p, MAIN, lambda w: place(w)[0] == 'changed', 'the changed row current')
    shown = [t if t != '予定 071' else 'changed' for t in shown]
    self.assertEqual(self.settled(p, wid), ('changed', top, shown, True),
                     'the changed row stays current, on screen, and the list where it was')

    # Another row erased, five below: the next entry takes its row, still on screen, and
    # the list does not move.
    self.desktop.key(wid, *['Down'] * 5)
    self.wait_tree(p, MAIN, lambda w: place(w)[0] == '予定 076', 'the 76th entry current')
    self.desktop.key(wid, 'Return')
    dlg = p.wait_window(ENTRY)
    self.wait_tree(p, ENTRY, lambda w: (control(w, TITLE_FIELD) or {}).get('text', '').rstrip() == '予定 076',
                   'the dialog showing the 76th entry')
    self.desktop.key(dlg, 'alt+d')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.wait_tree(p, MAIN, lambda w: place(w)[0] == '予定 077', 'the entry after the erased one current')
    current, after_top, after_shown, in_view = self.settled(p, wid)
    self.assertEqual((current, after_top, in_view), ('予定 077', top, True),
                     'the next entry current and on screen, the list where it was: %r' % after_shown)
    self.assertEqual(after_shown[:-1], [t for t in shown if t != '予定 076'], 'the rows below it moved up by one')

    self.close_and_wait(p, wid)
    expected = full[:70] + [text_field('changed', 32) + full[70][32:]] + full[71:75] + full[76:]
    self.assertTodoFile(todo_file(*expected), 'the change and the erase reach the file')
