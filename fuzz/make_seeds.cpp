// Writes the seed corpus of the fuzz targets from the test fixtures:
//   make_seeds DIR  →  DIR/record/…, DIR/todo/… (the whole-file targets share these),
//                      DIR/ini/…

#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QPair>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using fixture::Record;

// Stops at the first seed that cannot be written, leaving the earlier ones on disk. mkpath also
// creates missing parents and succeeds on an existing folder, so DIR need not exist beforehand.
bool WriteAll(const QString& folder, const QList<QPair<QString, QByteArray>>& seeds) {
  if (!QDir().mkpath(folder)) return false;
  for (const auto& [name, bytes] : seeds)
    if (!fixture::Write(folder + QLatin1Char('/') + name, bytes)) return false;
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  // Two seeds fill both texts to the last byte: 16 and 128 two-byte characters make 32 and 256
  // bytes. With 31 and 255 single bytes, the lead byte after them ends the field with no trail
  // byte behind it. The two-byte "short" seed is the one record here that is not 300 bytes long.
  const QList<QPair<QString, QByteArray>> records = {
      {"plain", Record(QStringLiteral("買い物"), 46376.0, 1, 0, QStringLiteral("卵、牛乳、パン"))},
      {"full-width", Record(QString(16, QChar(0x5B57)), 37485.5, 5, 1, QString(128, QChar(0x6587)))},
      {"katakana-and-symbols", Record(QStringLiteral("ｶﾀｶﾅ～①"), 2958465.5, 32767, -1)},
      {"lead-byte-at-field-end", Record(QByteArray(31, 'a') + '\x82', QByteArray(255, 'b') + '\xE0', 1.0)},
      {"undefined-codes", Record(QByteArray("\x85\x40\xA0\xFD\xFE\xFF\xEF\x40"), QByteArray("\x80\xF0\x40"), 2.0)},
      {"nan", Record("nan", nan, 2, 1)},
      {"inf", Record("inf", inf, 4, 1)},
      {"minus-inf", Record("-inf", -inf, 4, 1)},
      {"huge", Record("huge", 1e300, 5, 0)},
      {"negative", Record("neg", -1.25, 3, 2)},
      {"never-assigned", QByteArray(300, '\0')},
      {"short", QByteArray("ab")},
  };

  // 101 records of 300 bytes make 30300, the size of a full table, so no row is left for a new
  // entry; the dates run from 46000 to 46100.
  QByteArray full;
  for (int i = 0; i < 101; ++i) full += Record(QStringLiteral("予定%1").arg(i), 46000 + i);
  QByteArray mixed;
  // Records must start at multiples of 300, so one of another length is brought to 300 with zeros
  // before it is joined on.
  for (const auto& r : records) mixed += r.second.size() == 300 ? r.second : fixture::Field(r.second, 300, '\0');
  const QList<QPair<QString, QByteArray>> files = {
      {"empty", QByteArray()},
      {"one-byte", QByteArray("\x01")},
      {"never-written", QByteArray(30300, '\0')},
      {"three-entries", fixture::File({Record("one", 1), Record(QStringLiteral("買い物"), 2), Record("three", 3)}, 3)},
      {"gap-between-entries", fixture::File({Record("one", 1), QByteArray(300, '\0'), Record("three", 3)})},
      {"odd-records", fixture::File({mixed})},
      {"full-table", full},
      {"bytes-past-record-101", fixture::File({Record("a", 1)}) + QByteArray("tail\0\xff", 6)},
  };
  // The lengths are 0, 4, 10 and 14 bytes: nothing, a file that ends early, complete settings, and
  // settings with four more bytes behind them.
  const QList<QPair<QString, QByteArray>> inis = {
      {"empty", QByteArray()},
      {"four-bytes", QByteArray::fromHex("5802F000")},
      {"placed-and-on-top", QByteArray::fromHex("5802F000E0010000FFFF")},
      {"all-lowest", QByteArray::fromHex("00800080008000800100")},
      {"all-highest", QByteArray::fromHex("FF7FFF7FFF7FFF7F0000")},
      {"bytes-past-10", QByteArray::fromHex("5802F000E0010000FFFF") + "tail"},
  };
  // The first folder that fails ends the run with exit code 1, and the folders after it are not
  // attempted.
  if (!WriteAll(dir + "/record", records) || !WriteAll(dir + "/todo", files) || !WriteAll(dir + "/ini", inis)) {
    std::fprintf(stderr, "make_seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
