#pragma once
// The settings record "ini.dat" holds: window positions in twips and the always-on-top
// choice, five signed 16-bit little-endian fields at offset 0, the two windows' interleaved:
//   0 MainLeft   2 EntryLeft   4 MainTop   6 EntryTop   8 OnTop
// A shorter file reads its missing bytes as zero; bytes past offset 10 belong to nobody
// and are carried over unchanged.

#include "atomicfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace kirimo {

struct IniData {
  qint16 MainLeft = 0;   // left edge of the main window
  qint16 EntryLeft = 0;  // left edge of the entry dialog
  qint16 MainTop = 0;    // top edge of the main window
  qint16 EntryTop = 0;   // top edge of the entry dialog
  qint16 OnTop = 0;      // 0 off, anything else on

  friend bool operator==(const IniData& a, const IniData& b) {
    return a.MainLeft == b.MainLeft && a.EntryLeft == b.EntryLeft && a.MainTop == b.MainTop &&
           a.EntryTop == b.EntryTop && a.OnTop == b.OnTop;
  }
  friend bool operator!=(const IniData& a, const IniData& b) { return !(a == b); }
};

constexpr int kIniSize = 10;
inline const QString kIniFileName = QStringLiteral("ini.dat");

// The record in the first 10 bytes; missing bytes read as zero, bytes past 10 are ignored.
IniData DecodeIni(QByteArrayView bytes);
QByteArray EncodeIni(const IniData& data);

// Writes the record followed by `trailing`; false when the device takes less.
bool WriteIni(QIODevice& device, const IniData& data, QByteArrayView trailing);

// Reads the first 10 bytes of the settings file at path (ReadHead: a plain file only). An
// absent file is created empty and reads as all zero. When the file cannot be created,
// opened or read, or is no plain file, OnTop becomes 0, the rest stays, and it fails.
FileResult LoadIni(const QString& path, IniData& data);

// Writes the record over the first 10 bytes of the file, the bytes past them copied on
// disk (never held in memory), the whole replaced through ReplaceFile: a failed save or a
// crash leaves the old file whole. A file that exists but cannot be read, or is no plain
// file, is not written over. Fails with the reason when nothing was saved.
FileResult SaveIni(const QString& path, const IniData& data);

// The same, with the write of the new content done by `write` (tests fail it part way).
using IniWriter = std::function<bool(QIODevice& device, const IniData& data, QByteArrayView trailing)>;
FileResult SaveIni(const QString& path, const IniData& data, const IniWriter& write);

}  // namespace kirimo
