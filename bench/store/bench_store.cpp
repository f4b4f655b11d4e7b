// Micro-benchmark of the entry file's load and save on a full table of 101
// Japanese entries: the codec alone (DecodeTodo / EncodeTodo) and the file
// round trip (LoadTodo / SaveTodo, the latter with its flush to disk).
// Not a test: run by bench/run.sh, figures go to bench/README.md.
#include "merge.h"
#include "todo.h"
#include "todofile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kirimo;

class BenchStore : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString path_;
  QByteArray bytes_;
  TodoTable fresh_;  // filled by StoreSlot: no bytes read from a file to reuse

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(kTodoFileName);
    TodoTable table;
    for (int k = 0; k < kSlotCount; ++k)
      QVERIFY(StoreSlot(table, k, QStringLiteral("会議の準備%1").arg(k + 1, 3, 10, QLatin1Char('0')),
                        QStringLiteral("資料を三部印刷して、会議室のプロジェクターを確認する（項目%1）").arg(k + 1),
                        69397.375 + k /* 2090 onwards, none due */, qint16(k % 5 + 1), 0));
    fresh_ = table;
    bytes_ = EncodeTodo(table);
    QCOMPARE(bytes_.size(), kTodoFileSize);
    QFile f(path_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes_), bytes_.size());
  }

  // Two full tables that grew apart from one they shared: each side changed some entries,
  // erased one and added its own; the merge sets the entries past 101 aside.
  void mergeFull() {
    TodoTable base, ours, theirs;
    DecodeTodo(bytes_, base);
    ours = base;
    theirs = base;
    for (int k = 0; k < kSlotCount; k += 7) ours.entries[size_t(k)].Priority = 1;
    for (int k = 3; k < kSlotCount; k += 5) theirs.entries[size_t(k)].Check = 1;
    EraseSlot(ours, 10);
    EraseSlot(theirs, 20);
    StoreSlot(ours, kSlotCount - 1, QStringLiteral("こちらの予定"), QString(), 69500, 3, 0);
    StoreSlot(theirs, kSlotCount - 1, QStringLiteral("あちらの予定"), QString(), 69501, 3, 0);
    const QByteArray b = EncodeTodo(base), o = EncodeTodo(ours), t = EncodeTodo(theirs);
    MergeResult merged;
    QBENCHMARK { merged = MergeTodo(b, o, t); }
    QCOMPARE(merged.bytes.size(), kTodoFileSize);
  }

  void decode() {
    TodoTable table;
    QBENCHMARK { DecodeTodo(bytes_, table); }
    QCOMPARE(table.CountInUse(), kSlotCount);
  }

  // Every text encoded anew, as after editing every entry.
  void encodeEdited() {
    QByteArray out;
    QBENCHMARK { out = EncodeTodo(fresh_); }
    QCOMPARE(out, bytes_);
  }

  // An unchanged table as loaded: the records' own bytes are written back.
  void encodeUnchanged() {
    TodoTable table;
    DecodeTodo(bytes_, table);
    QByteArray out;
    QBENCHMARK { out = EncodeTodo(table); }
    QCOMPARE(out, bytes_);
  }

  void load() {
    TodoTable table;
    TodoFileState state;
    FileResult result;
    QBENCHMARK { result = LoadTodo(path_, table, state); }
    QVERIFY2(result.ok, qPrintable(result.Describe()));
    QCOMPARE(table.CountInUse(), kSlotCount);
  }

  void save() {
    TodoTable table;
    TodoFileState state;
    QVERIFY(LoadTodo(path_, table, state));
    TodoSaveResult result;
    QBENCHMARK { result = SaveTodo(path_, EncodeTodo(table), state); }
    QVERIFY2(result.ok, qPrintable(result.Describe()));
    QFile f(path_);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes_);
  }
};

QTEST_GUILESS_MAIN(BenchStore)
#include "bench_store.moc"
