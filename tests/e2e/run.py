"""Runs end-to-end test modules against a built program. Exits 0 when they pass, 1 when
one fails.

Usage: python3 run.py PROGRAM MODULE...   (e.g. run.py build/app/kirimo test_first_start)
"""

import os
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The program and the suite agree on what day it is: both run in the same time zone.
os.environ.setdefault('TZ', 'Asia/Tokyo')
time.tzset()


def main():
  if len(sys.argv) < 3:
    sys.exit(__doc__)
  os.environ['KIRIMO_PROGRAM'] = os.path.abspath(sys.argv[1])
  suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[2:])
  result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
  sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
  main()
