"""Two real Syncthing instances on this machine, sharing one folder "list" between two
folders A and B, as two computers keep one list in sync.

Each instance gets a home of its own made by `syncthing generate`, listens for the other
on 127.0.0.1 only (a free port each; A's config has B's address, and A dials B), and
answers its REST interface on 127.0.0.1 on another free port with an API key of this
harness's own. Everything that reaches beyond this machine is off: global and local
discovery, relays, NAT traversal, usage and crash reporting, upgrades. The folder has the
file system watcher on with a 1 s delay and a long rescan interval, so a change reaches the
other side through the watcher, as it does for users.

Nothing here sleeps for a fixed time: settle() waits until both instances say the folder
is idle with nothing needed, the other side has everything, and every file on each disk
is the one its database knows (so a change the watcher has yet to report is not taken for
a settled folder). stop() ends both instances by process id, whatever happened.
"""

import ctypes
import datetime
import http.client
import json
import os
import secrets
import signal
import socket
import subprocess
import xml.etree.ElementTree as ET

from desktop import Timeout, stop_process, wait_for

FOLDER_ID = 'list'
# Names inside a synced folder that are Syncthing's own, never synced.
INTERNAL_PREFIXES = ('.stfolder', '.stignore', '.stversions', '.syncthing.', '~syncthing~')


def free_ports(count):
  """Distinct TCP ports on 127.0.0.1 that nothing listens on right now (all bound at once
  while choosing, so no two are the same)."""
  sockets = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
  try:
    for s in sockets:
      s.bind(('127.0.0.1', 0))
    return [s.getsockname()[1] for s in sockets]
  finally:
    for s in sockets:
      s.close()


def _end_with_parent():
  """In the started instance: SIGTERM when the test process goes, however it goes."""
  ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def parse_time_ns(text):
  """An RFC 3339 time with up to nine digits of fraction (as the REST interface gives a
  file's modification time) as nanoseconds since the epoch."""
  if text.endswith('Z'):
    text = text[:-1] + '+00:00'
  main, zone = text[:-6], text[-6:]
  fraction = 0
  if '.' in main:
    main, digits = main.split('.')
    fraction = int(digits.ljust(9, '0')[:9])
  when = datetime.datetime.fromisoformat(main + zone)
  return int(when.timestamp()) * 1_000_000_000 + fraction


def user_files(folder):
  """The regular files of a synced folder that are not Syncthing's own, by relative name."""
  found = []
  for top, dirs, files in os.walk(folder):
    rel_top = os.path.relpath(top, folder)
    dirs[:] = [d for d in dirs if not d.startswith(INTERNAL_PREFIXES)]
    for name in files:
      if not name.startswith(INTERNAL_PREFIXES):
        found.append(name if rel_top == '.' else os.path.join(rel_top, name))
  return sorted(found)


class Instance:
  """One Syncthing instance: its home, its folder, its ports, its process."""

  def __init__(self, name, base, folder, ports):
    self.name = name
    self.home = os.path.join(base, 'syncthing-' + name)
    self.folder = folder
    self.api_key = secrets.token_urlsafe(24)
    self.gui_port, self.listen_port = ports
    self.device_id = None
    self.proc = None
    self.log_path = os.path.join(base, 'syncthing-%s.log' % name)

  # ---- setting up ---------------------------------------------------------------------

  def env(self):
    return {
        'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
        'HOME': self.home,
        'LANG': 'C.UTF-8',
        'LC_ALL': 'C.UTF-8',
        'TZ': os.environ.get('TZ', 'Asia/Tokyo'),
        'STNOUPGRADE': '1',
        'STNORESTART': '1',
        'STNODEFAULTFOLDER': '1',
    }

  def generate(self):
    os.makedirs(self.home, mode=0o700, exist_ok=True)
    out = subprocess.run(['syncthing', 'generate', '--home=' + self.home, '--no-default-folder',
                          '--skip-port-probing'], env=self.env(), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=60, check=True).stdout
    for line in out.splitlines():
      if 'Device ID:' in line:
        self.device_id = line.split('Device ID:')[1].strip()
    if not self.device_id:
      raise RuntimeError('syncthing generate gave no device ID:\n' + out)

  def configure(self, peer, dials):
    """Writes this instance's config: private to this machine, knowing the peer (at its
    address when this one `dials`), sharing FOLDER_ID with it."""
    path = os.path.join(self.home, 'config.xml')
    tree = ET.parse(path)
    root = tree.getroot()

    gui = root.find('gui')
    gui.set('tls', 'false')
    gui.find('address').text = '127.0.0.1:%d' % self.gui_port
    gui.find('apikey').text = self.api_key

    options = root.find('options')
    settings = {
        'listenAddress': 'tcp://127.0.0.1:%d' % self.listen_port,
        'globalAnnounceEnabled': 'false',
        'localAnnounceEnabled': 'false',
        'relaysEnabled': 'false',
        'natEnabled': 'false',
        'startBrowser': 'false',
        'urAccepted': '-1',
        'urSeen': '3',
        'crashReportingEnabled': 'false',
        'autoUpgradeIntervalH': '0',
        'reconnectionIntervalS': '2',
        'restartOnWakeup': 'false',
        'setLowPriority': 'false',
    }
    for key, value in settings.items():
      element = options.find(key)
      if element is None:
        element = ET.SubElement(options, key)
      element.text = value
    for announce in options.findall('globalAnnounceServer'):
      options.remove(announce)
    # No unacknowledged notice (it asks for a GUI password): nothing to look at here.
    for notice in options.findall('unackedNotificationID'):
      options.remove(notice)

    defaults = root.find('defaults')
    peer_device = _copy(defaults.find('device'))
    peer_device.set('id', peer.device_id)
    peer_device.set('name', peer.name)
    # With discovery off, "dynamic" names no address: this one waits to be dialled.
    peer_device.find('address').text = 'tcp://127.0.0.1:%d' % peer.listen_port if dials else 'dynamic'
    own = root.find('device')
    own.set('name', self.name)
    root.insert(list(root).index(own) + 1, peer_device)

    folder = _copy(defaults.find('folder'))
    folder.set('id', FOLDER_ID)
    folder.set('label', FOLDER_ID)
    folder.set('path', self.folder)
    folder.set('type', 'sendreceive')
    folder.set('fsWatcherEnabled', 'true')
    folder.set('fsWatcherDelayS', '1')
    folder.set('rescanIntervalS', '3600')
    for device in folder.findall('device'):
      folder.remove(device)
    for device_id in (self.device_id, peer.device_id):
      element = ET.Element('device', {'id': device_id, 'introducedBy': ''})
      ET.SubElement(element, 'encryptionPassword').text = ''
      folder.insert(1, element)
    root.insert(0, folder)
    tree.write(path, encoding='unicode')
    os.makedirs(self.folder, exist_ok=True)
    os.makedirs(os.path.join(self.folder, '.stfolder'), exist_ok=True)

  # ---- running ------------------------------------------------------------------------

  def start(self):
    self.log = open(self.log_path, 'w')
    self.proc = subprocess.Popen(
        ['syncthing', 'serve', '--home=' + self.home, '--no-browser', '--no-restart', '--no-upgrade',
         '--logflags=3', '--logfile=-', '--gui-address=http://127.0.0.1:%d' % self.gui_port,
         '--gui-apikey=' + self.api_key],
        env=self.env(), stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
        preexec_fn=_end_with_parent)

  def wait_ready(self, timeout=60.0):
    def answers():
      if self.proc.poll() is not None:
        raise RuntimeError('syncthing %s ended with status %s:\n%s' % (self.name, self.proc.returncode,
                                                                      self.log_tail()))
      return self.get('/rest/system/ping').get('ping') == 'pong'
    wait_for('syncthing %s to answer on 127.0.0.1:%d' % (self.name, self.gui_port), answers, timeout, 0.2)

  def check_config(self):
    """The running instance took the config as written: nothing reaches beyond this
    machine, and the folder is watched with a 1 s delay."""
    options = self.get('/rest/config/options')
    folder = self.get('/rest/config/folders/' + FOLDER_ID)
    got = {
        'listenAddresses': options.get('listenAddresses'),
        'globalAnnounceEnabled': options.get('globalAnnounceEnabled'),
        'localAnnounceEnabled': options.get('localAnnounceEnabled'),
        'relaysEnabled': options.get('relaysEnabled'),
        'natEnabled': options.get('natEnabled'),
        'urAccepted': options.get('urAccepted'),
        'crashReportingEnabled': options.get('crashReportingEnabled'),
        'autoUpgradeIntervalH': options.get('autoUpgradeIntervalH'),
        'fsWatcherEnabled': folder.get('fsWatcherEnabled'),
        'fsWatcherDelayS': folder.get('fsWatcherDelayS'),
        'paused': folder.get('paused'),
    }
    expected = {
        'listenAddresses': ['tcp://127.0.0.1:%d' % self.listen_port],
        'globalAnnounceEnabled': False,
        'localAnnounceEnabled': False,
        'relaysEnabled': False,
        'natEnabled': False,
        'urAccepted': -1,
        'crashReportingEnabled': False,
        'autoUpgradeIntervalH': 0,
        'fsWatcherEnabled': True,
        'fsWatcherDelayS': 1,
        'paused': False,
    }
    if got != expected:
      raise RuntimeError('syncthing %s runs with another config than written: %r, expected %r'
                         % (self.name, got, expected))

  def stop(self):
    if self.proc is not None:
      stop_process(self.proc, grace=5.0)
      self.proc = None
    if getattr(self, 'log', None):
      self.log.close()
      self.log = None

  def log_tail(self, limit=12000):
    try:
      with open(self.log_path, errors='replace') as f:
        return f.read()[-limit:]
    except OSError:
      return ''

  # ---- the REST interface -------------------------------------------------------------

  def request(self, method, path, body=None, timeout=10.0):
    connection = http.client.HTTPConnection('127.0.0.1', self.gui_port, timeout=timeout)
    try:
      headers = {'X-API-Key': self.api_key}
      data = None
      if body is not None:
        data = json.dumps(body).encode()
        headers['Content-Type'] = 'application/json'
      connection.request(method, path, body=data, headers=headers)
      response = connection.getresponse()
      text = response.read().decode()
      if response.status >= 300:
        raise OSError('%s %s on syncthing %s: %d %s' % (method, path, self.name, response.status, text.strip()))
      return json.loads(text) if text.strip() else None
    finally:
      connection.close()

  def get(self, path):
    return self.request('GET', path)

  def status(self):
    return self.get('/rest/db/status?folder=' + FOLDER_ID)

  def completion(self, device_id):
    return self.get('/rest/db/completion?folder=%s&device=%s' % (FOLDER_ID, device_id))

  def db_file(self, name):
    from urllib.parse import quote
    return self.get('/rest/db/file?folder=%s&file=%s' % (FOLDER_ID, quote(name)))

  def connected_to(self, device_id):
    connection = self.get('/rest/system/connections')['connections'].get(device_id)
    return bool(connection and connection.get('connected'))

  def set_paused(self, paused):
    self.request('PATCH', '/rest/config/folders/' + FOLDER_ID, {'paused': paused})

  def folder_state(self):
    return self.status().get('state')


def _copy(element):
  return ET.fromstring(ET.tostring(element))


class SyncPair:
  """Two instances, A and B, sharing FOLDER_ID between the folders base/A and base/B."""

  def __init__(self, base):
    self.base = base
    ports = free_ports(4)
    self.a = Instance('A', base, os.path.join(base, 'A'), ports[:2])
    self.b = Instance('B', base, os.path.join(base, 'B'), ports[2:])
    self.sides = (self.a, self.b)

  def start(self, timeout=60.0):
    try:
      for side in self.sides:
        side.generate()
      # One side dials, the other is dialled. Syncthing dials from the port it listens on,
      # so two instances dialling each other at the same moment can make one TCP connection
      # opened from both ends (a simultaneous open), where each side takes itself for the TLS
      # client and the handshake fails; started together, both would retry in step.
      self.a.configure(self.b, dials=True)
      self.b.configure(self.a, dials=False)
      for side in self.sides:
        side.start()
      for side in self.sides:
        side.wait_ready(timeout)
        side.check_config()
      wait_for('the two instances to connect',
               lambda: self.a.connected_to(self.b.device_id) and self.b.connected_to(self.a.device_id), timeout, 0.2)
    except BaseException:
      self.stop()
      raise
    return self

  def stop(self):
    for side in self.sides:
      side.stop()

  def peer(self, side):
    return self.b if side is self.a else self.a

  # ---- waiting for the folder to settle ------------------------------------------------

  def unsettled(self, side):
    """Why this side is not settled yet, or None when it is: the folder idle and needing
    nothing, the peer having everything this side has, and each file on disk the one the
    database holds (same size and modification time)."""
    status = side.status()
    if status.get('state') != 'idle':
      return '%s is %s' % (side.name, status.get('state'))
    for key in ('needTotalItems', 'needBytes', 'needFiles', 'needDeletes', 'pullErrors'):
      if status.get(key):
        return '%s has %s %s' % (side.name, key, status[key])
    completion = side.completion(self.peer(side).device_id)
    if completion.get('completion') != 100 or completion.get('needItems') or completion.get('needDeletes'):
      return '%s sees %s at %s%% (needItems %s)' % (side.name, self.peer(side).name, completion.get('completion'),
                                                  completion.get('needItems'))
    files = user_files(side.folder)
    if status.get('localFiles') != len(files):
      return '%s has %d files on disk, %s in its database' % (side.name, len(files), status.get('localFiles'))
    for name in files:
      try:
        st = os.stat(os.path.join(side.folder, name))
      except FileNotFoundError:
        return '%s: %s went while looking' % (side.name, name)
      local = (side.db_file(name) or {}).get('local') or {}
      if local.get('deleted') or local.get('size') != st.st_size or parse_time_ns(local.get('modified', '')) \
          != st.st_mtime_ns:
        return '%s: %s on disk is not yet the one in the database' % (side.name, name)
    return None

  def settle(self, timeout=60.0, also=lambda: True, what='the folder to settle on both sides'):
    """Waits until both sides are settled, and also() holds, twice in a row a moment apart
    (a change can land between looking at one side and the other)."""
    reasons = []

    def probe():
      for side in self.sides:
        reason = self.unsettled(side)
        if reason:
          reasons[:] = [reason]
          return False
      if not also():
        reasons[:] = ['the condition does not hold yet']
        return False
      return True

    held = [0]

    def twice():
      held[0] = held[0] + 1 if probe() else 0
      return held[0] >= 2

    try:
      wait_for(what, twice, timeout, 0.25)
    except Timeout as e:
      raise Timeout('%s (last: %s)' % (e, reasons[0] if reasons else '?'))

  def logs(self):
    return '\n'.join('--- syncthing %s (pid %s) ---\n%s' % (s.name, s.proc.pid if s.proc else '-', s.log_tail())
                     for s in self.sides)
