"""Prints, as JSON, the accessibility tree of the application with the given process id,
as a screen reader sees it over the accessibility bus; prints nothing while that
application has not joined the bus.

Each node: role (the role's name, e.g. "push button"), name, description, id (the
accessible id where the toolkit gives one), states (names), box (x, y, width, height on
the screen), text (the contents of an editable or read-only text where there is one),
labelled_by (the names of the labels that label it, which a screen reader speaks with it)
and children.

Usage: a11y.py PID
"""

import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 14
MAX_CHILDREN = 400


def node(acc, depth):
  out = {'role': acc.get_role_name() or '', 'name': acc.get_name() or '', 'description': acc.get_description() or ''}
  try:
    out['id'] = acc.get_accessible_id() or ''
  except Exception:  # older libraries have no accessible id
    out['id'] = ''
  states = acc.get_state_set()
  out['states'] = sorted(Atspi.StateType(s).value_nick for s in states.get_states())
  try:
    ext = acc.get_extents(Atspi.CoordType.SCREEN)
    out['box'] = [ext.x, ext.y, ext.width, ext.height]
  except Exception:
    out['box'] = None
  text = None
  try:
    iface = acc.get_text_iface()
    if iface is not None:
      text = Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc))
  except Exception:
    text = None
  out['text'] = text
  labels = []
  try:
    for rel in acc.get_relation_set() or []:
      if rel.get_relation_type() == Atspi.RelationType.LABELLED_BY:
        labels += [rel.get_target(i).get_name() or '' for i in range(rel.get_n_targets())]
  except Exception:
    pass
  out['labelled_by'] = labels
  children = []
  if depth < MAX_DEPTH:
    for i in range(min(acc.get_child_count(), MAX_CHILDREN)):
      try:
        child = acc.get_child_at_index(i)
      except Exception:
        continue
      if child is not None:
        children.append(node(child, depth + 1))
  out['children'] = children
  return out


def main():
  pid = int(sys.argv[1])
  Atspi.set_timeout(2000, 5000)
  desktop = Atspi.get_desktop(0)
  for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None:
      continue
    try:
      if app.get_process_id() != pid:
        continue
    except Exception:
      continue
    app.set_cache_mask(Atspi.Cache.NONE)
    json.dump(node(app, 0), sys.stdout, ensure_ascii=False)
    return


if __name__ == '__main__':
  main()
