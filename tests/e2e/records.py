"""The program's two files as bytes, for every Python test that writes or reads them:
todo.dat, 101 records of 300 bytes (Title 32 bytes and Contains 256 bytes of code page
932, space-padded; DueDate a little-endian double, an OLE Automation date; Priority and
Check int16), and ini.dat, five int16. Imports nothing but the standard library, so a test
outside this folder can use it (sys.path.insert(0, '.../tests/e2e'); import records).
"""

import datetime
import struct

RECORD_SIZE = 300
SLOTS = 101
FILE_SIZE = RECORD_SIZE * SLOTS
INI_SIZE = 10
OLE_EPOCH = datetime.date(1899, 12, 30)
FREE = bytes(RECORD_SIZE)
FIELDS = [(0, 'Title'), (32, 'Contains'), (288, 'DueDate'), (296, 'Priority'), (298, 'Check')]


def today():
  """Today in the local time zone; the program must run in the same one (TZ)."""
  return datetime.date.today()


def ole_date(day):
  """A date at 00:00 as an OLE Automation date: days since 1899-12-30."""
  return float((day - OLE_EPOCH).days)


def text_field(text, width):
  data = text if isinstance(text, bytes) else text.encode('cp932')
  assert len(data) <= width, text
  return data.ljust(width, b' ')


def record(title, contains='', due=None, priority=5, check=0):
  """One record; due is a date, an OLE date as a number, or 30 days from today when None."""
  if due is None:
    due = today() + datetime.timedelta(days=30)
  if isinstance(due, datetime.date):
    due = ole_date(due)
  return text_field(title, 32) + text_field(contains, 256) + struct.pack('<dhh', due, priority, check)


def todo_file(*records):
  """A whole entry file: the records given, then free (all-zero) records up to 101."""
  data = b''.join(records)
  return data + bytes(FILE_SIZE - len(data))


def records_of(data):
  return [data[i:i + RECORD_SIZE] for i in range(0, len(data), RECORD_SIZE)]


def fields(rec):
  """(title bytes, contains bytes, due, priority, check) of one record."""
  due, priority, check = struct.unpack('<dhh', rec[288:300])
  return rec[:32], rec[32:288], due, priority, check


def where(offset):
  """Names the byte at offset of todo.dat: its record (from 1) and field."""
  r, within = divmod(offset, RECORD_SIZE)
  name = [n for start, n in FIELDS if start <= within][-1]
  return 'record %d, %s (byte %d of the file)' % (r + 1, name, offset)


def describe_difference(got, expected):
  """None when the entry files are equal; otherwise where and how they first differ."""
  if got == expected:
    return None
  if len(got) != len(expected):
    return 'the file has %d bytes, expected %d' % (len(got), len(expected))
  i = next(i for i in range(len(got)) if got[i] != expected[i])
  r = i - i % RECORD_SIZE
  return 'first difference at %s: got %r, expected %r (whole records: got %r, expected %r)' % (
      where(i), got[i:i + 8], expected[i:i + 8], got[r:r + RECORD_SIZE], expected[r:r + RECORD_SIZE])


def ini(main_left=0, entry_left=0, main_top=0, entry_top=0, on_top=0):
  """ini.dat: five int16, little-endian, in the order MainLeft, EntryLeft, MainTop,
  EntryTop, OnTop (twips; 15 to a pixel)."""
  return struct.pack('<5h', main_left, entry_left, main_top, entry_top, on_top)


def ini_fields(data):
  return struct.unpack('<5h', data[:INI_SIZE])
