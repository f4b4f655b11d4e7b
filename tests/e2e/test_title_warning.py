"""The title warning: registering without a proper heading shows "タイトルをちゃんとつけてください"
in a message box captioned "Kirimo", keeps the dialog open and stores nothing."""

from kirimo import APP_TITLE, ENTRY, MAIN, NEW_ROW, TITLE_WARNING, KirimoCase, find
from records import record, todo_file

PLACEHOLDER = 'ここに見出しを入れてね'


class TitleWarning(KirimoCase):

  def setUp(self):
    super().setUp()
    # An entry whose heading is the placeholder, stored padded.
    self.data = todo_file(record(PLACEHOLDER, '見出しのない予定', priority=4))
    self.write('todo.dat', self.data)

  def test_a_missing_heading_is_refused_with_the_warning(self):
    # (the row to open, keys that leave the heading refused)
    cases = {
        'empty heading of a new entry': (NEW_ROW, []),
        'the heading of an entry emptied': (PLACEHOLDER, ['ctrl+a', 'BackSpace']),
    }
    p, wid = self.start_main()
    for case, (row, keys) in cases.items():
      with self.subTest(case):
        dlg, _ = self.open_entry(p, row)
        if keys:
          self.desktop.key(dlg, *keys)
        self.desktop.key(dlg, 'alt+a')
        box = p.wait_window(APP_TITLE, 10)
        win = self.wait_tree(p, APP_TITLE, lambda w: find(w, name=TITLE_WARNING) is not None,
                             'the warning text in the message box')
        self.assertIsNotNone(find(win, 'push button', 'OK'), 'the message box has an OK button')
        self.assertEqual(sorted(p.captions()), sorted([MAIN, ENTRY, APP_TITLE]))
        self.desktop.key(box, 'Return')
        self.desktop.wait_no_window(APP_TITLE, p.pid)
        self.assertIsNotNone(p.find_window(ENTRY), 'the dialog stays open after the warning')
        self.desktop.key(dlg, 'alt+c')
        self.desktop.wait_no_window(ENTRY, p.pid)
        self.wait_rows(p, [PLACEHOLDER, NEW_ROW])
    self.close_and_wait(p, wid)
    self.assertTodoFile(self.data, 'nothing stored')

  def test_a_heading_of_spaces_is_accepted(self):
    p, wid = self.start_main()
    dlg, _ = self.open_entry(p, NEW_ROW)
    self.desktop.key(dlg, 'space', 'space', 'space', 'alt+a')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.assertIsNone(p.find_window(APP_TITLE), 'no warning')
    win = self.wait_tree(p, MAIN, lambda w: len(find(w, 'list')['children']) == 3)
    self.assertEqual([n['name'].rstrip(' ') for n in find(win, 'list')['children']], [PLACEHOLDER, '', NEW_ROW])
    self.close_and_wait(p, wid)
    self.assertEqual(self.read('todo.dat')[300:332], b' ' * 32)
