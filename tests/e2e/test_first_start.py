"""The first start in an empty folder, and a start on an existing list."""

import os

from kirimo import MAIN, NEW_ROW, KirimoCase, find
from records import FILE_SIZE, INI_SIZE, record, todo_file


class FirstStart(KirimoCase):

  def test_empty_folder_shows_only_the_new_entry_row_and_closing_writes_both_files(self):
    p, wid = self.start_main()
    self.assertEqual(p.captions(), [MAIN], 'the program shows its main window alone')
    win = self.wait_rows(p, [NEW_ROW])
    self.assertIsNotNone(find(win, 'list'), 'the main window holds a list')
    self.assertEqual(self.desktop.outer_position(wid), (0, 0), 'the main window opens at the top-left corner')

    self.close_and_wait(p, wid)
    self.assertEqual(sorted(os.listdir(self.folder)), ['.kirimo.lock', 'ini.dat', 'todo.dat'],
                     'the folder holds the two files and the lock, nothing else')
    todo = self.read('todo.dat')
    self.assertEqual(len(todo), FILE_SIZE)
    self.assertEqual(todo, bytes(FILE_SIZE), '101 free records, all zero bytes')
    settings = self.read('ini.dat')
    self.assertEqual(len(settings), INI_SIZE)
    self.assertEqual(settings, bytes(INI_SIZE), 'both windows at 0, 0 twips and always-on-top off')

  def test_an_existing_list_is_shown_in_file_order_and_written_back_unchanged(self):
    data = todo_file(
        record('買い物', '牛乳とパン', priority=3),
        record('Dentist 14:00', 'bring the card', priority=1, check=1),
        record('ｶﾀｶﾅ半角と全角ＡＢＣ', '', priority=5),
    )
    self.write('todo.dat', data)
    p, wid = self.start_main()
    self.wait_rows(p, ['買い物', 'Dentist 14:00', 'ｶﾀｶﾅ半角と全角ＡＢＣ', NEW_ROW])
    self.close_and_wait(p, wid)
    self.assertTodoFile(data, 'an unchanged list is written back byte for byte')
