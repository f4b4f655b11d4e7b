#pragma once
// Builders for entry file bytes, written independently of the program's own codec.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QtEndian>
#include <functional>

namespace fixture {

inline QByteArray Sjis(const QString& text) {
  QStringEncoder encoder("windows-31j");
  return encoder.encode(text);
}

// bytes cut or filled up with `fill` to size
inline QByteArray Field(QByteArray bytes, int size, char fill = ' ') {
  if (bytes.size() > size) bytes.truncate(size);
  return bytes + QByteArray(size - bytes.size(), fill);
}

inline QByteArray Record(const QByteArray& title, const QByteArray& contains, double due,
                         qint16 priority = 5, qint16 check = 0) {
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
inline QByteArray File(const QList<QByteArray>& records, int count = 101) {
  QByteArray bytes;
  for (const QByteArray& r : records) bytes += r;
  if (bytes.size() < count * 300) bytes += QByteArray(count * 300 - bytes.size(), '\0');
  return bytes;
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
