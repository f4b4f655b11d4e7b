"""A private desktop for driving the real program from outside.

Desktop starts a private X session through scripts/xsession.sh: a virtual X server
(Xvfb), a window manager (openbox), a session bus of its own that activates nothing, and
the accessibility bus (at-spi-bus-launcher, which brings up the accessibility registry),
each stopped by its process id when the desktop stops. Program starts the built program in a fresh
folder on that desktop. Everything is driven the way a user would: the mouse and keys
through xdotool (XTEST), windows found by their captions, and what the windows show read
through the accessibility tree (see a11y.py). Every wait polls against a deadline;
stop() ends every process started here, by pid, and whatever they started in turn.
"""

import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
XSESSION = os.path.join(HERE, os.pardir, os.pardir, 'scripts', 'xsession.sh')
SCREEN = (1280, 800)


class Timeout(AssertionError):
  pass


def wait_for(what, probe, timeout=10.0, interval=0.1):
  """Polls probe() until it returns a true value, which it returns; fails after timeout."""
  deadline = time.monotonic() + timeout
  last = None
  while True:
    try:
      last = probe()
    except (subprocess.CalledProcessError, OSError, ValueError) as e:
      last = None
      err = e
    else:
      err = None
    if last:
      return last
    if time.monotonic() > deadline:
      raise Timeout('timed out after %.1f s waiting for %s%s' % (timeout, what, ' (%s)' % err if err else ''))
    time.sleep(interval)


def descendants(pid):
  """Process ids of every living descendant of pid, read from /proc."""
  children = {}
  for entry in os.listdir('/proc'):
    if not entry.isdigit():
      continue
    try:
      with open('/proc/%s/stat' % entry) as f:
        stat = f.read()
    except OSError:
      continue
    ppid = int(stat[stat.rindex(')') + 2:].split()[1])
    children.setdefault(ppid, []).append(int(entry))
  found, todo = [], [pid]
  while todo:
    for child in children.get(todo.pop(), []):
      found.append(child)
      todo.append(child)
  return found


def alive(pid):
  """True while pid is a process that has not ended (a zombie counts as ended)."""
  try:
    with open('/proc/%d/stat' % pid) as f:
      stat = f.read()
  except OSError:
    return False
  return stat[stat.rindex(')') + 2] != 'Z'


def stop_process(proc, grace=3.0):
  """Ends proc and everything it started: SIGTERM by pid, then SIGKILL after grace."""
  if proc is None:
    return
  pids = descendants(proc.pid) + [proc.pid]
  for sig in (signal.SIGTERM, signal.SIGKILL):
    for pid in pids:
      if alive(pid):
        try:
          os.kill(pid, sig)
        except ProcessLookupError:
          pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
      proc.poll()
      if not any(alive(p) for p in pids):
        break
      time.sleep(0.05)
  try:
    proc.wait(timeout=grace)
  except subprocess.TimeoutExpired:
    pass


def _die_with_parent():
  """In a started process: end it (SIGTERM) should this test process be killed, so that
  a test ended by a timeout leaves nothing behind either."""
  ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


PR_SET_PDEATHSIG = 1


def run(args, env, timeout=10.0, check=True):
  return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                        timeout=timeout, check=check)


class Desktop:
  """Xvfb + a window manager + a session bus + the accessibility bus, all owned by this
  object. The window manager is one that scripts/xsession.sh --wm starts: wm, or else
  KIRIMO_E2E_WM, or else openbox."""

  def __init__(self, wm=None):
    self.wm = wm or os.environ.get('KIRIMO_E2E_WM') or 'openbox'
    self.procs = []
    self.session = None
    self.tmp = None
    self.env = None
    self.log = None

  def __enter__(self):
    self.start()
    return self

  def __exit__(self, *exc):
    self.stop()

  def spawn(self, args, env=None, **kw):
    proc = subprocess.Popen(args, env=env or self.env, stdin=kw.pop('stdin', subprocess.DEVNULL),
                            stdout=kw.pop('stdout', self.log), stderr=self.log, preexec_fn=_die_with_parent, **kw)
    self.procs.append(proc)
    return proc

  def start(self):
    self.tmp = tempfile.mkdtemp(prefix='kirimo-e2e-')
    os.chmod(self.tmp, 0o700)
    for sub in ('home', 'runtime', 'config'):
      os.mkdir(os.path.join(self.tmp, sub), 0o700)
    self.log = open(os.path.join(self.tmp, 'desktop.log'), 'w')
    env = {
        'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
        'HOME': os.path.join(self.tmp, 'home'),
        'XDG_RUNTIME_DIR': os.path.join(self.tmp, 'runtime'),
        'XDG_CONFIG_HOME': os.path.join(self.tmp, 'config'),
        'LANG': 'C.UTF-8',
        'LC_ALL': 'C.UTF-8',
        'TZ': os.environ.get('TZ', 'Asia/Tokyo'),
        'GSETTINGS_BACKEND': 'memory',
    }
    try:
      # The session script prints its variables, then an empty line, and holds the
      # session until its standard input closes.
      self.session = self.spawn(['bash', XSESSION, '--wm', self.wm, '--a11y', '--screen', '%dx%dx24' % SCREEN],
                                env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
      deadline = time.monotonic() + 60
      while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.session.stdout], [], [], left)[0]:
          raise Timeout('the private X session did not start (see %s)' % self.log.name)
        line = self.session.stdout.readline().decode()
        if not line:
          raise Timeout('the private X session ended before it started: %s' % self._log_tail())
        if not line.strip():
          break
        name, _, value = line.rstrip('\n').partition('=')
        env[name] = value
      self.env = env
    except BaseException:
      self.stop()
      raise

  def _log_tail(self):
    self.log.flush()
    with open(self.log.name, errors='replace') as f:
      return f.read()[-2000:]

  def stop(self):
    # Closing its standard input ends the session script, which stops what it started.
    if self.session is not None:
      try:
        self.session.stdin.close()
        self.session.wait(timeout=15)
      except (OSError, subprocess.TimeoutExpired):
        pass
      self.session = None
    for proc in reversed(self.procs):
      stop_process(proc)
      if proc.stdout:
        proc.stdout.close()
    self.procs = []
    if self.log:
      self.log.close()
      self.log = None
    if self.tmp:
      shutil.rmtree(self.tmp, ignore_errors=True)
      self.tmp = None

  # ---- looking at the screen ------------------------------------------------------

  def windows(self, pid=None):
    """The managed top-level windows as (id, pid, caption), in stacking-list order."""
    out = run(['wmctrl', '-l', '-p'], self.env, check=False).stdout
    found = []
    for line in out.splitlines():
      parts = line.split(None, 4)
      if len(parts) < 4:
        continue
      caption = parts[4] if len(parts) == 5 else ''
      wid, wpid = int(parts[0], 16), int(parts[2])
      if pid is None or wpid == pid:
        found.append((wid, wpid, caption))
    return found

  def captions(self, pid=None):
    return [w[2] for w in self.windows(pid)]

  def find_window(self, caption, pid=None):
    for wid, _, c in self.windows(pid):
      if c == caption:
        return wid
    return None

  def wait_window(self, caption, pid=None, timeout=10.0):
    return wait_for('a window "%s"' % caption, lambda: self.find_window(caption, pid), timeout)

  def wait_no_window(self, caption, pid=None, timeout=10.0):
    wait_for('the window "%s" to close' % caption, lambda: self.find_window(caption, pid) is None, timeout)

  def stacking(self):
    """The managed windows' ids from the bottom of the stack to the top."""
    out = run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], self.env).stdout
    if '#' not in out:
      return []
    return [int(w.strip(), 16) for w in out.split('#', 1)[1].split(',') if w.strip()]

  def net_wm_state(self, wid):
    out = run(['xprop', '-id', str(wid), '_NET_WM_STATE'], self.env).stdout
    if '=' not in out:
      return []
    return [s.strip() for s in out.split('=', 1)[1].split(',') if s.strip()]

  def outer_position(self, wid):
    """Where the window's frame starts on the screen: the client's origin less the frame extents."""
    info = run(['xwininfo', '-id', str(wid)], self.env).stdout
    x = int(info.split('Absolute upper-left X:')[1].split()[0])
    y = int(info.split('Absolute upper-left Y:')[1].split()[0])
    ext = run(['xprop', '-id', str(wid), '_NET_FRAME_EXTENTS'], self.env).stdout
    left = top = 0
    if '=' in ext:
      left, _, top, _ = [int(v) for v in ext.split('=', 1)[1].split(',')]
    return x - left, y - top

  def wait_placed(self, wid, timeout=10.0):
    """Waits until the window manager has framed the window (_NET_FRAME_EXTENTS is set)
    and the frame stays where it is over three looks 0.1 s apart; returns that place."""
    looks = []

    def placed():
      ext = run(['xprop', '-id', str(wid), '_NET_FRAME_EXTENTS'], self.env).stdout
      looks.append(self.outer_position(wid) if '=' in ext else None)
      return looks[-1] is not None and looks[-3:] == [looks[-1]] * 3 and looks[-1]
    return wait_for('window %#x framed and at rest' % wid, placed, timeout)

  def wait_shown(self, wid, timeout=10.0):
    """Waits until the screen shows the window's own contents where the window is. Mapped
    and viewable is not yet seen: a compositing manager (mutter) draws a new window on a
    later frame, and until then takes a click there for one on the desktop beneath (the
    click then reaches no window at all)."""
    def capture(target, *crop):
      return subprocess.run(['import', '-window', target, *crop, '-depth', '8', 'rgb:-'], env=self.env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, timeout=20).stdout

    def shown():
      info = run(['xwininfo', '-id', str(wid)], self.env).stdout
      if 'IsViewable' not in info:
        return False
      x, y, w, h = (int(info.split(k)[1].split()[0])
                    for k in ('Absolute upper-left X:', 'Absolute upper-left Y:', 'Width:', 'Height:'))
      own = capture(str(wid))
      return len(own) == w * h * 3 and capture('root', '-crop', '%dx%d+%d+%d' % (w, h, x, y)) == own
    wait_for('window %#x shown on the screen' % wid, shown, timeout)

  def active_window(self):
    out = run(['xdotool', 'getactivewindow'], self.env, check=False).stdout.strip()
    return int(out) if out.isdigit() else None

  def screenshot(self, path, wid=None):
    """Saves the window (frame included) or the whole screen as a PNG."""
    target = 'root'
    if wid is not None:
      target = str(self.frame_of(wid))
    run(['import', '-window', target, path], self.env, timeout=20)

  def frame_of(self, wid):
    """The window manager's frame around a client window: its ancestor just below the root."""
    current = wid
    while True:
      tree = run(['xwininfo', '-tree', '-id', str(current)], self.env).stdout
      root = int(tree.split('Root window id:')[1].split()[0], 16)
      parent = int(tree.split('Parent window id:')[1].split()[0], 16)
      if parent == root:
        return current
      current = parent

  # ---- acting as the user --------------------------------------------------------

  def xdotool(self, *args):
    run(['xdotool'] + [str(a) for a in args], self.env)

  def activate(self, wid):
    """Brings the window to the front with the keyboard focus and waits until it has it."""
    def active():
      if self.active_window() == wid:
        return True
      run(['xdotool', 'windowactivate', str(wid)], self.env, check=False)
      return False
    wait_for('window %#x to take the focus' % wid, active, timeout=5, interval=0.2)

  def key(self, wid, *keys):
    self.activate(wid)
    self.xdotool('key', '--delay', 60, *keys)

  def type(self, wid, text):
    self.activate(wid)
    self.xdotool('type', '--delay', 40, text)

  def click(self, x, y, double=False):
    # (--sync would wait for a motion that never comes when the pointer is there already)
    self.xdotool('mousemove', int(x), int(y))
    wait_for('the pointer at %d, %d' % (x, y), lambda: self.pointer() == (int(x), int(y)), 5, 0.02)
    if double:
      self.xdotool('click', '--repeat', 2, '--delay', 80, 1)
    else:
      self.xdotool('click', 1)

  def pointer(self):
    out = run(['xdotool', 'getmouselocation'], self.env).stdout.split()
    return int(out[0].split(':')[1]), int(out[1].split(':')[1])

  def double_click(self, x, y):
    self.click(x, y, double=True)

  def close(self, wid):
    """The window manager's close, as the caption's close button does."""
    run(['wmctrl', '-i', '-c', '%#x' % wid], self.env)

  def move(self, wid, x, y):
    self.xdotool('windowmove', '--sync', wid, x, y)

  # ---- the accessibility tree -----------------------------------------------------

  def a11y(self, pid):
    """The accessibility tree of the application with process id pid, as nested dicts
    (see a11y.py), or None while it has not joined the accessibility bus. Read by a
    separate process each time so that nothing is answered from a stale cache."""
    out = run([sys.executable, os.path.join(HERE, 'a11y.py'), str(pid)], self.env, timeout=20, check=False)
    if out.returncode != 0:
      raise ValueError('reading the accessibility tree failed: ' + out.stderr.strip()[-500:])
    return json.loads(out.stdout) if out.stdout.strip() else None


class Program:
  """The built program, started in a folder of its own on the desktop."""

  def __init__(self, desktop, path, folder, font_points=None, prefix=()):
    """font_points: the desktop's font size, set as a KDE desktop sets it (kdeglobals),
    or None for Qt's default of 9 points. prefix: a command that runs the program in
    turn and becomes it (exec), so the process id is the program's (setpriv, say)."""
    self.desktop = desktop
    self.path = path
    self.prefix = list(prefix)
    self.folder = folder
    self.font_points = font_points
    self.proc = None
    self.log = None

  def start(self, extra_env=None):
    """Starts the program; extra_env adds to (or replaces in) its environment."""
    env = dict(self.desktop.env)
    env.update({
        'QT_QPA_PLATFORM': 'xcb',
        'QT_ACCESSIBILITY': '1',
        'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1',
    })
    if self.font_points:
      config = os.path.join(self.folder, os.pardir, 'config-%gpt' % self.font_points)
      os.makedirs(config, exist_ok=True)
      with open(os.path.join(config, 'kdeglobals'), 'w') as f:
        f.write('[General]\nfont=Sans Serif,%g,-1,5,50,0,0,0,0,0\n' % self.font_points)
      env.update({'XDG_CONFIG_HOME': config, 'XDG_CURRENT_DESKTOP': 'KDE', 'KDE_SESSION_VERSION': '5'})
    env.update(extra_env or {})
    self.log = open(os.path.join(self.folder, os.pardir, 'program-%d.log' % time.monotonic_ns()), 'w')
    self.proc = subprocess.Popen(self.prefix + [self.path], cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                 stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
    return self

  @property
  def pid(self):
    return self.proc.pid

  def running(self):
    return self.proc is not None and self.proc.poll() is None

  def wait_exit(self, timeout=10.0):
    """Waits for the program to end on its own; returns its exit status."""
    try:
      return self.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
      raise Timeout('the program (pid %d) was still running %.0f s after its window closed'
                    % (self.proc.pid, timeout))

  def kill(self):
    stop_process(self.proc, grace=2.0)
    if self.log:
      self.log.close()
      self.log = None

  def output(self):
    if self.log:
      self.log.flush()
      with open(self.log.name, errors='replace') as f:
        return f.read()
    return ''

  # ---- windows of this program ---------------------------------------------------

  def wait_window(self, caption, timeout=10.0):
    return self.desktop.wait_window(caption, self.pid, timeout)

  def find_window(self, caption):
    return self.desktop.find_window(caption, self.pid)

  def captions(self):
    return self.desktop.captions(self.pid)

  def tree(self):
    return self.desktop.a11y(self.pid)

  def wait_tree(self, what, probe, timeout=10.0):
    """Polls the accessibility tree until probe(tree) gives a true value, and returns it."""
    def check():
      t = self.tree()
      return t is not None and probe(t)
    return wait_for(what, check, timeout, interval=0.25)
