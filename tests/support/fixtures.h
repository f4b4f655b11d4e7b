#pragma once
// Builders for entry file bytes, written independently of the program's own codec.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QtEndian>
#include <cstring>
#include <functional>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace fixture {

// The entry file's layout, written out here rather than taken from the program's headers.
constexpr int kRecordBytes = 300;
constexpr int kRecords = 101;

// Code page 932 bytes straight from the platform's converter.
inline QByteArray Sjis(const QString& text) {
#ifdef Q_OS_WIN
  const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
  const int length = WideCharToMultiByte(932, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
  QByteArray bytes(length, Qt::Uninitialized);
  WideCharToMultiByte(932, 0, wide, int(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
#else
  QStringEncoder encoder("windows-31j");
  return encoder.encode(text);
#endif
}

// bytes cut or filled up with `fill` to size
inline QByteArray Field(QByteArray bytes, int size, char fill = ' ') {
  if (bytes.size() > size) bytes.truncate(size);
  return bytes + QByteArray(size - bytes.size(), fill);
}

inline QByteArray Record(const QByteArray& title, const QByteArray& contains, double due, qint16 priority = 5,
                         qint16 check = 0) {
  QByteArray r = Field(title, 32) + Field(contains, 256);
  char number[8];
  qToLittleEndian(due, number);
  r.append(number, 8);
  qToLittleEndian(priority, number);
  r.append(number, 2);
  qToLittleEndian(check, number);
  r.append(number, 2);
  return r;
}

inline QByteArray Record(const QString& title, double due, qint16 priority = 5, qint16 check = 0,
                         const QString& contains = QString()) {
  return Record(Sjis(title), Sjis(contains), due, priority, check);
}

// The records given, then zero records up to `count`.
inline QByteArray File(const QList<QByteArray>& records, int count = kRecords) {
  QByteArray bytes;
  for (const QByteArray& r : records) bytes += r;
  if (bytes.size() < count * kRecordBytes) bytes += QByteArray(count * kRecordBytes - bytes.size(), '\0');
  return bytes;
}

// Record r of bytes, filled up with zero bytes to 300.
inline QByteArray RecordOf(QByteArrayView bytes, int r) {
  QByteArray out(kRecordBytes, '\0');
  const qsizetype start = qsizetype(r) * kRecordBytes;
  if (start < bytes.size())
    std::memcpy(out.data(), bytes.data() + start, size_t(qMin<qsizetype>(kRecordBytes, bytes.size() - start)));
  return out;
}

// A record is an entry when its date (8 bytes at 288) is not zero; -0.0 is zero too.
inline bool IsEntry(const QByteArray& record) { return qFromLittleEndian<double>(record.constData() + 288) != 0.0; }

// What an unchanged table must be written back as: the entry records in file order, then
// the free records in file order, each byte kept; a short file filled up with zero bytes;
// the bytes past record 101 unchanged.
inline QByteArray WrittenBack(QByteArrayView file) {
  QByteArray entries, free;
  for (int r = 0; r < kRecords; ++r) {
    QByteArray record = RecordOf(file, r);
    (IsEntry(record) ? entries : free) += record;
  }
  QByteArray out = entries + free;
  if (file.size() > kRecords * kRecordBytes) out += file.sliced(kRecords * kRecordBytes).toByteArray();
  return out;
}

inline bool Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A clock that always tells `day` at `time`, for windows that need today's date.
inline std::function<QDateTime()> FixedClock(QDate day, QTime time = QTime(9, 0)) {
  return [day, time] { return QDateTime(day, time); };
}

inline QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace fixture
