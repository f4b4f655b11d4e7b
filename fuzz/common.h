#pragma once
// What the fuzz targets share: a stop that libFuzzer reports as a crash, and the
// independent picture of what loading and saving an entry file must give back.

#include "fixtures.h"  // tests/support

#include <QByteArray>
#include <QByteArrayView>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

constexpr int kRecord = fixture::kRecordBytes;
constexpr int kRecords = fixture::kRecords;
constexpr int kFile = kRecord * kRecords;

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The independent picture of a file read and written back, shared with the tests.
using fixture::IsEntry;
using fixture::RecordOf;
inline QByteArray Expected(QByteArrayView file) { return fixture::WrittenBack(file); }

}  // namespace fuzz
