"""What the Windows release carries, checked on the files themselves (no Wine): the
resources of kirimo.exe (icon, version information, manifest), the zip's README and
licences, and the signatures made with a certificate, here a throwaway one.

  test_package.py BUILD VERSION [unittest arguments]
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WIN10 = '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'


def resources(data):
  """{type: {name: bytes}} of a PE file's resources (the first language of each)."""
  pe = struct.unpack_from('<I', data, 0x3c)[0]
  assert data[pe:pe + 4] == b'PE\0\0', 'not a PE file'
  sections, optional_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
  optional = pe + 24
  assert struct.unpack_from('<H', data, optional)[0] == 0x20b, 'not a 64-bit program'
  rsrc_rva, _ = struct.unpack_from('<II', data, optional + 112 + 2 * 8)
  table = optional + optional_size
  spans = [struct.unpack_from('<IIII', data, table + 40 * i + 8) for i in range(sections)]

  def offset(rva):
    for vsize, vaddr, rawsize, rawptr in spans:
      if vaddr <= rva < vaddr + max(vsize, rawsize):
        return rawptr + rva - vaddr
    raise ValueError('RVA %#x is in no section' % rva)

  base = offset(rsrc_rva)

  def entries(at):
    named, ids = struct.unpack_from('<HH', data, base + at + 12)
    for i in range(named + ids):
      name, target = struct.unpack_from('<II', data, base + at + 16 + 8 * i)
      yield name, target

  found = {}
  for kind, types in entries(0):
    for name, names in entries(types & 0x7fffffff):
      _, leaf = next(entries(names & 0x7fffffff))
      rva, size = struct.unpack_from('<II', data, base + leaf)
      found.setdefault(kind, {})[name] = data[offset(rva):offset(rva) + size]
  return found


def run(args, **kw):
  return subprocess.run(args, capture_output=True, text=True, timeout=300, **kw)


class Release(unittest.TestCase):
  build = None
  version = None

  @classmethod
  def setUpClass(cls):
    cls.zip_path = os.path.join(cls.build, 'kirimo-%s-win64.zip' % cls.version)
    cls.setup_path = os.path.join(cls.build, 'kirimo-%s-setup.exe' % cls.version)
    with zipfile.ZipFile(cls.zip_path) as z:
      cls.names = z.namelist()
      cls.top = cls.names[0].split('/')[0]
      cls.exe = z.read(cls.top + '/kirimo.exe')
    cls.res = resources(cls.exe)

  def test_icon_from_16_to_256_pixels(self):
    self.assertEqual(len(self.res.get(RT_GROUP_ICON, {})), 1, 'one icon')
    group = next(iter(self.res[RT_GROUP_ICON].values()))
    reserved, kind, count = struct.unpack_from('<HHH', group)
    self.assertEqual((reserved, kind), (0, 1))
    sizes = []
    for i in range(count):
      w, h, _, _, _, bits, size, ident = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i)
      picture = self.res[RT_ICON][ident]
      self.assertEqual(len(picture), size)
      self.assertTrue(picture.startswith(b'\x89PNG'), 'a PNG picture')
      self.assertEqual(struct.unpack_from('>II', picture, 16), (w or 256, h or 256), 'as large as it says')
      self.assertEqual(bits, 32)
      sizes.append(w or 256)
    self.assertLessEqual({16, 24, 32, 48, 256}, set(sizes))

  def test_version_information(self):
    info = self.res[RT_VERSION][1]
    fixed = info.index(struct.pack('<I', 0xFEEF04BD))
    ms, ls = struct.unpack_from('<II', info, fixed + 8)
    major, minor, patch = (int(v) for v in self.version.split('.'))
    self.assertEqual((ms, ls), (major << 16 | minor, patch << 16), 'the file version')
    text = info.decode('utf-16-le', errors='replace')
    for key, value in (('ProductName', 'Kirimo'), ('ProductVersion', self.version), ('FileVersion', self.version),
                       ('CompanyName', 'Kirimo developers'), ('OriginalFilename', 'kirimo.exe')):
      at = text.find(key + '\0')
      self.assertGreaterEqual(at, 0, key)
      self.assertEqual(text[at + len(key):].lstrip('\0').split('\0')[0], value, key)
    self.assertIn('Copyright', text)
    self.assertIn('to-do list', text)

  def test_manifest_windows_10_per_monitor_dpi_common_controls_6(self):
    self.assertEqual(list(self.res[RT_MANIFEST]), [1], 'one manifest, the process\'s own')
    root = ET.fromstring(self.res[RT_MANIFEST][1])
    by_tag = {}
    for node in root.iter():
      by_tag.setdefault(node.tag.split('}')[-1], []).append(node)
    self.assertEqual([n.get('Id') for n in by_tag['supportedOS']], [WIN10])
    self.assertEqual([n.text for n in by_tag['dpiAwareness']], ['PerMonitorV2'])
    self.assertIn(('Microsoft.Windows.Common-Controls', '6.0.0.0'),
                  [(n.get('name'), n.get('version')) for n in by_tag['assemblyIdentity']])
    self.assertEqual([n.get('level') for n in by_tag['requestedExecutionLevel']], ['asInvoker'])
    self.assertNotIn('activeCodePage', by_tag, 'the system\'s code page stays the program\'s')

  def test_zip_carries_readme_and_licences(self):
    with zipfile.ZipFile(self.zip_path) as z:
      readme = z.read(self.top + '/README.txt')
      licences = {n.split('/')[-1] for n in self.names if n.startswith(self.top + '/licenses/')}
      index = z.read(self.top + '/licenses/README.txt').decode('utf-8')
    self.assertTrue(readme.startswith(b'\xef\xbb\xbf'), 'UTF-8 marked for Notepad')
    text = readme.decode('utf-8-sig')
    self.assertNotIn('\n', text.replace('\r\n', ''), 'Windows line ends')
    for words in ('Windows 10', '1809', 'todo.dat', '%APPDATA%\\Kirimo', 'Program Files', '作業フォルダー'):
      self.assertIn(words, text)
    self.assertLessEqual({'Kirimo-MIT.txt', 'LGPL-3.txt', 'GPL-3.txt', 'Qt-copyright.txt',
                          'GCC-runtime-copyright.txt', 'MinGW-w64-copyright.txt'}, licences)
    for words in ('qt6-base', 'scripts/windows/qt.sh', 'GCC Runtime Library Exception', 'winpthreads'):
      self.assertIn(words, index)
    # Every DLL the zip carries comes from one of the components the index names.
    dlls = {n.split('/')[-1] for n in self.names if n.endswith('.dll')}
    for dll in dlls:
      self.assertTrue(dll in index or dll.startswith('q') and '\\' in index, dll)

  def test_nothing_is_signed_without_a_certificate(self):
    if os.environ.get('KIRIMO_SIGN_CERT') and os.environ.get('KIRIMO_SIGN_KEY'):
      self.skipTest('this build was signed')
    with tempfile.TemporaryDirectory() as tmp:
      exe = os.path.join(tmp, 'kirimo.exe')
      with open(exe, 'wb') as f:
        f.write(self.exe)
      for path in (exe, self.setup_path):
        out = run(['osslsigncode', 'verify', '-in', path])
        self.assertNotEqual(out.returncode, 0, path)
        self.assertIn('No signature found', out.stdout + out.stderr, path)

  def test_signed_with_a_certificate(self):
    """Packs again with a throwaway code-signing certificate: the program, every DLL,
    the installer and its uninstaller verify against it, and a changed byte does not."""
    with tempfile.TemporaryDirectory() as tmp:
      cert, key = os.path.join(tmp, 'cert.pem'), os.path.join(tmp, 'key.pem')
      made = run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '2', '-keyout', key,
                  '-out', cert, '-subj', '/CN=Kirimo test signing', '-addext', 'extendedKeyUsage=codeSigning'])
      self.assertEqual(made.returncode, 0, made.stderr)
      out = os.path.join(tmp, 'out')
      os.mkdir(out)
      env = dict(os.environ, KIRIMO_SIGN_CERT=cert, KIRIMO_SIGN_KEY=key)
      packed = run(['bash', os.path.join(ROOT, 'scripts', 'windows', 'package.sh'), self.build, out], env=env)
      self.assertEqual(packed.returncode, 0, packed.stderr)
      setup, zip_path = packed.stdout.split()
      unpacked = os.path.join(tmp, 'unpacked')
      with zipfile.ZipFile(zip_path) as z:
        z.extractall(unpacked)
      signed = [setup, os.path.join(out, 'package', 'uninstall.exe')]
      for folder, _, files in os.walk(unpacked):
        signed += [os.path.join(folder, f) for f in files if f.endswith(('.exe', '.dll'))]
      self.assertTrue(any(p.endswith('kirimo.exe') for p in signed))
      self.assertTrue(any(p.endswith('Qt6Core.dll') for p in signed))
      for path in signed:
        verified = run(['osslsigncode', 'verify', '-CAfile', cert, '-in', path])
        self.assertEqual(verified.returncode, 0, '%s: %s%s' % (path, verified.stdout, verified.stderr))
        self.assertIn('Signature verification: ok', verified.stdout, path)
      exe = [p for p in signed if p.endswith('kirimo.exe')][0]
      with open(exe, 'r+b') as f:
        f.seek(0x400)
        byte = f.read(1)
        f.seek(0x400)
        f.write(bytes([byte[0] ^ 0xff]))
      self.assertNotEqual(run(['osslsigncode', 'verify', '-CAfile', cert, '-in', exe]).returncode, 0,
                          'a changed program fails the check')


if __name__ == '__main__':
  Release.build = os.path.abspath(sys.argv[1])
  Release.version = sys.argv[2]
  unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
