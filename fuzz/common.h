#pragma once
// What the fuzz targets share: a stop that libFuzzer reports as a crash, and the
// independent picture of what loading and saving an entry file must give back.

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

constexpr int kRecord = 300;
constexpr int kRecords = 101;
constexpr int kFile = kRecord * kRecords;

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Record r of bytes, filled up with zero bytes to 300.
inline QByteArray RecordOf(QByteArrayView bytes, int r) {
  QByteArray out(kRecord, '\0');
  const qsizetype start = qsizetype(r) * kRecord;
  if (start < bytes.size())
    std::memcpy(out.data(), bytes.data() + start, size_t(qMin<qsizetype>(kRecord, bytes.size() - start)));
  return out;
}

// A record is an entry when its date (8 bytes at 288) is not zero; -0.0 is zero too.
inline bool IsEntry(const QByteArray& record) {
  return qFromLittleEndian<double>(record.constData() + 288) != 0.0;
}

// What an unchanged table must be written back as: the entry records in file order, then
// the free records in file order, each byte kept; a short file filled up with zero bytes;
// the bytes past record 101 unchanged.
inline QByteArray Expected(QByteArrayView file) {
  QByteArray entries, free;
  for (int r = 0; r < kRecords; ++r) {
    QByteArray record = RecordOf(file, r);
    (IsEntry(record) ? entries : free) += record;
  }
  QByteArray out = entries + free;
  if (file.size() > kFile) out += file.sliced(kFile).toByteArray();
  return out;
}

}  // namespace fuzz
