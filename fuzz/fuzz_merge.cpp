// The merge of two versions against a base, each made from the base as the program
// changes a list (entries kept, erased or changed in place, new ones at the end) out of
// a small pool of entries, so that versions share fields as real lists do: both computers
// compute the same bytes, entries unchanged on both sides stay, and no added entry is
// lost (past 101 it is set aside).

#include "common.h"
#include "merge.h"

#include <QList>
#include <algorithm>
#include <map>

using kirimo::MergeResult;
using kirimo::MergeTodo;

namespace {

using Records = QList<QByteArray>;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

QByteArray PoolEntry(Input& in) {
  // Few values per field, so that versions agree on some fields and differ on others.
  const uint8_t a = in.Next(), b = in.Next();
  const QByteArray title = QByteArray("t") + char('0' + a % 6) + (a & 0x80 ? QByteArray("\x82\xA0\x81") : QByteArray());
  return fixture::Record(title, QByteArray(1, char('a' + (a >> 3) % 3)), double(46000 + b % 4),
                         qint16(1 + (b >> 2) % 3), qint16((b >> 4) % 3));
}

Records Version(Input& in, const Records& pool, bool big) {
  Records records;
  // A big list fills up towards the 101-entry limit with entries of its own.
  if (big)
    for (int i = 0; i < 96; ++i)
      records << fixture::Record(QByteArray("n") + QByteArray::number(i), QByteArray(), double(47000 + i));
  const int length = in.Next() % 12;
  for (int i = 0; i < length; ++i) records << pool[in.Next() % pool.size()];
  return records.mid(0, 101);
}

// A version made from the base as the program makes one: entries kept, erased or changed
// where they stand (a field set anew, or the whole entry), new ones added at the end.
Records Edited(Input& in, const Records& base, const Records& pool) {
  Records records;
  for (const QByteArray& entry : base) {
    const uint8_t act = in.Next();
    switch (act % 4) {
      case 0:
      case 1: records << entry; break;
      case 2: break;  // erased
      case 3: {
        QByteArray changed = entry;
        const QByteArray& other = pool[(act >> 2) % pool.size()];
        const int field = (act >> 5) % 4;
        const int offsets[] = {0, 32, 288, 296}, sizes[] = {32, 256, 8, 4};
        std::memcpy(changed.data() + offsets[field], other.constData() + offsets[field], size_t(sizes[field]));
        records << changed;
        break;
      }
    }
  }
  for (int i = 0, n = in.Next() % 4; i < n; ++i) records << pool[in.Next() % pool.size()];
  return records.mid(0, 101);
}

int Likeness(const QByteArray& a, const QByteArray& b) {
  const struct {
    int offset, size, weight;
  } fields[] = {{0, 32, 3}, {32, 256, 3}, {288, 8, 2}, {296, 2, 1}, {298, 2, 1}};
  int weight = 0;
  for (const auto& f : fields)
    if (std::memcmp(a.constData() + f.offset, b.constData() + f.offset, size_t(f.size)) == 0) weight += f.weight;
  return weight;
}

std::map<QByteArray, int> Count(const Records& records) {
  std::map<QByteArray, int> counts;
  for (const QByteArray& r : records) ++counts[r];
  return counts;
}

Records EntriesOf(const MergeResult& result) {
  Records records;
  for (int r = 0; r < fuzz::kRecords; ++r) {
    const QByteArray record = fuzz::RecordOf(result.bytes, r);
    if (fuzz::IsEntry(record)) records << record;
  }
  return records + Records(result.setAside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t shape = in.Next();
  Records pool;
  for (int i = 0, n = 1 + shape % 8; i < n; ++i) pool << PoolEntry(in);
  const bool big = shape & 0x40;
  const Records base = Version(in, pool, big), ours = Edited(in, base, pool), theirs = Edited(in, base, pool);
  const QByteArray b = fixture::File(base), o = fixture::File(ours), t = fixture::File(theirs);

  const MergeResult merged = MergeTodo(b, o, t);
  const MergeResult mirrored = MergeTodo(b, t, o);
  fuzz::Check(merged.bytes.size() == fuzz::kFile, "the merge is a whole entry file");
  fuzz::Check(merged.bytes == mirrored.bytes && merged.setAside == mirrored.setAside,
              "both computers compute the same bytes");

  std::map<QByteArray, int> result = Count(EntriesOf(merged));
  // An entry unchanged on both sides stays (one of which each version holds one copy:
  // of equal copies, which one a side changed is a matter of choice).
  const std::map<QByteArray, int> inBase = Count(base), inOurs = Count(ours), inTheirs = Count(theirs);
  for (const auto& [entry, n] : inBase) {
    if (n == 1 && inOurs.count(entry) && inOurs.at(entry) == 1 && inTheirs.count(entry) && inTheirs.at(entry) == 1)
      fuzz::Check(result[entry] >= 1, "an entry unchanged on both sides stays");
  }
  // An entry like no entry of the base was added: it is kept or set aside.
  for (const Records* side : {&ours, &theirs}) {
    for (const QByteArray& entry : *side) {
      const bool added =
          std::none_of(base.begin(), base.end(), [&](const QByteArray& e) { return Likeness(e, entry) >= 3; });
      if (added) fuzz::Check(result[entry] > 0, "no added entry is lost");
    }
  }
  return 0;
}
