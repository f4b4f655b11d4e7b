"""ini.dat: where the main window and the entry dialog open and where closing leaves them,
and always-on-top following a double-click on the strip around the list, kept across a
restart."""

from desktop import wait_for
from kirimo import ENTRY, MAIN, NEW_ROW, KirimoCase, find
from records import INI_SIZE, ini, ini_fields

ABOVE = '_NET_WM_STATE_ABOVE'
TWIPS = 15  # to a pixel


class Settings(KirimoCase):

  def on_top(self, wid):
    return ABOVE in self.desktop.net_wm_state(wid)

  def wait_on_top(self, wid, on, timeout=5.0):
    wait_for('always-on-top %s' % ('on' if on else 'off'), lambda: self.on_top(wid) == on, timeout)

  def wait_moved(self, wid, where):
    return wait_for('the window at %r' % (where,), lambda: self.desktop.outer_position(wid) == where and where, 5)

  def double_click_strip(self, p, wid):
    """Double-clicks the window's own surface below the list, where the accessibility tree
    says the window and its list are."""
    win = self.wait_tree(p, MAIN)
    wx, wy, ww, wh = win['box']
    lx, ly, lw, lh = find(win, 'list')['box']
    self.assertGreater(wy + wh, ly + lh + 4, 'a strip of the window shows below the list')
    self.desktop.activate(wid)
    self.desktop.double_click(lx + lw // 2, (ly + lh + wy + wh) // 2)

  def test_ini_places_the_main_window_and_closing_keeps_where_it_was_left(self):
    # 58 02 F0 00 E0 01 00 00 FF FF: left 600, top 480 twips; on top.
    self.write('ini.dat', bytes.fromhex('5802F000E0010000FFFF'))
    p, wid = self.start_main()
    self.assertEqual(self.wait_moved(wid, (40, 32)), (40, 32), 'placed at 600, 480 twips')
    self.assertTrue(self.on_top(wid), 'always on top, as the file says')

    self.desktop.move(wid, 300, 200)
    left, top = wait_for('the window moved', lambda: self.desktop.outer_position(wid) != (40, 32)
                         and self.desktop.outer_position(wid), 5)
    self.close_and_wait(p, wid)
    self.assertEqual(ini_fields(self.read('ini.dat')), (left * TWIPS, 240, top * TWIPS, 0, -1),
                     'the new place of the main window; the entry dialog and on-top as read')

    p, wid = self.start_main()
    self.assertEqual(self.wait_moved(wid, (left, top)), (left, top), 'reopens where it was left')
    self.assertTrue(self.on_top(wid))
    self.close_and_wait(p, wid)

  def test_ini_places_the_entry_dialog_and_closing_it_keeps_where_it_was_left(self):
    self.write('ini.dat', ini(main_left=600, entry_left=3000, main_top=480, entry_top=1500))
    p, wid = self.start_main()
    dlg, _ = self.open_entry(p, NEW_ROW)
    self.assertEqual(self.wait_moved(dlg, (200, 100)), (200, 100), 'placed at 3000, 1500 twips')
    self.desktop.move(dlg, 500, 260)
    left, top = wait_for('the dialog moved', lambda: self.desktop.outer_position(dlg) != (200, 100)
                         and self.desktop.outer_position(dlg), 5)
    self.desktop.key(dlg, 'alt+c')
    self.desktop.wait_no_window(ENTRY, p.pid)
    self.close_and_wait(p, wid)
    self.assertEqual(ini_fields(self.read('ini.dat')), (600, left * TWIPS, 480, top * TWIPS, 0))

  def test_double_click_on_the_strip_toggles_always_on_top_and_a_restart_keeps_it(self):
    p, wid = self.start_main()
    self.assertFalse(self.on_top(wid), 'off on a first start')
    self.double_click_strip(p, wid)
    self.wait_on_top(wid, True)
    self.assertEqual(p.captions(), [MAIN], 'the strip opens nothing')
    self.close_and_wait(p, wid)
    settings = self.read('ini.dat')
    self.assertEqual(len(settings), INI_SIZE)
    self.assertEqual(settings[8:10], b'\xff\xff', 'on is written as -1')

    p, wid = self.start_main()
    self.wait_on_top(wid, True)
    self.double_click_strip(p, wid)
    self.wait_on_top(wid, False)
    self.close_and_wait(p, wid)
    self.assertEqual(self.read('ini.dat')[8:10], b'\x00\x00')

    p, wid = self.start_main()
    self.assertFalse(self.on_top(wid), 'off again after a restart')
    self.close_and_wait(p, wid)
