#include "merge.h"

#include "record.h"
#include "todo.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kirimo {

namespace {

constexpr qsizetype kFileSize = qsizetype(kSlotCount) * kRecordSize;

struct FieldSpan {
  int offset;
  int size;
  int weight;  // how much an equal field says that two records are one entry
};
constexpr FieldSpan kFields[] = {{kTitleOffset, kTitleBytes, 4},
                                 {kContainsOffset, kContainsBytes, 4},
                                 {kDueDateOffset, 8, 1},
                                 {kPriorityOffset, 2, 1},
                                 {kCheckOffset, 2, 1}};
// Equal fields weighing this make two records one entry changed: an equal heading or body
// (not empty), never the date, priority and mark alone, which two entries of a day share.
constexpr int kSameEntryWeight = 4;

// The 101 records of a file's head, filled up with zero bytes.
QByteArray Whole(QByteArrayView head) {
  if (head.size() >= kFileSize) return head.first(kFileSize).toByteArray();
  QByteArray bytes(kFileSize, '\0');
  if (!head.isEmpty()) std::memcpy(bytes.data(), head.data(), size_t(head.size()));
  return bytes;
}

// Record r of a head, filled up with zero bytes where the head ends before it does.
QByteArray RecordOf(QByteArrayView head, int r) {
  const qsizetype start = qsizetype(r) * kRecordSize;
  if (start + kRecordSize <= head.size()) return head.sliced(start, kRecordSize).toByteArray();
  QByteArray record(kRecordSize, '\0');
  if (start < head.size()) std::memcpy(record.data(), head.data() + start, size_t(head.size() - start));
  return record;
}

bool InUse(QByteArrayView head, int r) {
  const qsizetype at = qsizetype(r) * kRecordSize + kDueDateOffset;
  if (at + 8 <= head.size()) return qFromLittleEndian<double>(head.data() + at) != 0;
  return qFromLittleEndian<double>(RecordOf(head, r).constData() + kDueDateOffset) != 0;
}

struct Split {
  std::vector<QByteArray> entries;  // in file order
  std::vector<int> free;            // the free records' numbers
};

// The free records only when asked for: only a merge's base gives them to the result.
Split SplitFile(QByteArrayView head, bool withFree = false) {
  Split split;
  for (int r = 0; r < kSlotCount; ++r) {
    // Past the head's end every record is a free one of zero bytes.
    if (qsizetype(r) * kRecordSize >= head.size() && !withFree) break;
    if (InUse(head, r))
      split.entries.push_back(RecordOf(head, r));
    else if (withFree)
      split.free.push_back(r);
  }
  return split;
}

bool SameField(const QByteArray& a, const QByteArray& b, const FieldSpan& f) {
  return std::memcmp(a.constData() + f.offset, b.constData() + f.offset, size_t(f.size)) == 0;
}

// An empty heading or body (spaces or zero bytes), which tells nothing of which entry it is.
bool Blank(const QByteArray& record, const FieldSpan& f) {
  return std::all_of(record.constData() + f.offset, record.constData() + f.offset + f.size,
                     [](char c) { return c == ' ' || c == '\0'; });
}

int Likeness(const QByteArray& a, const QByteArray& b) {
  int weight = 0;
  for (const FieldSpan& f : kFields) {
    const bool text = f.offset < kDueDateOffset;
    if (SameField(a, b, f) && !(text && Blank(a, f))) weight += f.weight;
  }
  return weight;
}

// Pairs of equal records in order, the longest such run (a longest common subsequence).
std::vector<std::pair<int, int>> CommonRun(const std::vector<QByteArray>& a, const std::vector<QByteArray>& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned char>> length(n + 1, std::vector<unsigned char>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      length[i][j] = a[i] == b[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
  std::vector<std::pair<int, int>> pairs;
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (a[i] == b[j]) {
      pairs.emplace_back(int(i++), int(j++));
    } else if (length[i + 1][j] >= length[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

// One side against the base: for each base entry the side's entry that is it (changed or
// not), or none when the side erased it; and the side's entries added there.
struct Alignment {
  std::vector<int> sideOf;  // per base entry: index into the side's entries, or -1
  std::vector<bool> added;  // per side entry
  int unchanged = 0;        // entries both have as they are, in order (the common run)
};

Alignment Align(const std::vector<QByteArray>& base, const std::vector<QByteArray>& side) {
  Alignment a;
  a.sideOf.assign(base.size(), -1);
  a.added.assign(side.size(), true);
  std::vector<std::pair<int, int>> anchors = CommonRun(base, side);
  a.unchanged = int(anchors.size());
  anchors.emplace_back(int(base.size()), int(side.size()));  // the end closes the last gap
  int b0 = 0, s0 = 0;
  for (const auto& [b1, s1] : anchors) {
    // Between two unchanged entries: pair changed ones, the likest first.
    struct Candidate {
      int weight, b, s;
    };
    std::vector<Candidate> candidates;
    for (int b = b0; b < b1; ++b)
      for (int s = s0; s < s1; ++s)
        if (const int w = Likeness(base[size_t(b)], side[size_t(s)]); w >= kSameEntryWeight)
          candidates.push_back({w, b, s});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.weight > y.weight; });
    for (const Candidate& c : candidates) {
      if (a.sideOf[size_t(c.b)] >= 0 || !a.added[size_t(c.s)]) continue;
      a.sideOf[size_t(c.b)] = c.s;
      a.added[size_t(c.s)] = false;
    }
    if (b1 < int(base.size())) {
      a.sideOf[size_t(b1)] = s1;
      a.added[size_t(s1)] = false;
    }
    b0 = b1 + 1;
    s0 = s1 + 1;
  }
  return a;
}

// Field by field; nothing when one field was changed differently on each side.
std::optional<QByteArray> MergeFields(const QByteArray& base, const QByteArray& ours, const QByteArray& theirs) {
  QByteArray merged = base;
  for (const FieldSpan& f : kFields) {
    const QByteArray* take;
    if (SameField(ours, base, f))
      take = &theirs;
    else if (SameField(theirs, base, f) || SameField(ours, theirs, f))
      take = &ours;
    else
      return std::nullopt;
    std::memcpy(merged.data() + f.offset, take->constData() + f.offset, size_t(f.size));
  }
  return merged;
}

// The entries added on both sides: each side's in its order when the other added none;
// otherwise all of them, one added on both sides once, ordered by their bytes.
std::vector<QByteArray> Added(const std::vector<QByteArray>& ours, const Alignment& ourAlignment,
                              const std::vector<QByteArray>& theirs, const Alignment& theirAlignment) {
  std::vector<QByteArray> a, b;
  for (size_t i = 0; i < ours.size(); ++i)
    if (ourAlignment.added[i]) a.push_back(ours[i]);
  for (size_t i = 0; i < theirs.size(); ++i)
    if (theirAlignment.added[i]) b.push_back(theirs[i]);
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<QByteArray> all;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
  return all;
}

// The distance of EntryDistance from the alignment of a against b.
int Distance(const Split& a, const Split& b, const Alignment& aligned) {
  // Changed entries count as shared: a version whose every heading was changed is still
  // nearer the one it was made from than one that also lacks an entry.
  int distance = int(std::count(aligned.sideOf.begin(), aligned.sideOf.end(), -1));
  distance += int(std::count(aligned.added.begin(), aligned.added.end(), true));
  // Then, of equally near ones, the one with more entries exactly alike.
  const int differing = int(a.entries.size() + b.entries.size() - 2 * size_t(aligned.unchanged));
  return distance * 1000 + differing;
}

// MergeTodo on files already split; theirAlignment, when given, is Align(base, theirs).
MergeResult Merge(const Split& base, QByteArrayView baseHead, const Split& ours, QByteArrayView oursHead,
                  const Split& theirs, QByteArrayView theirsHead, const Alignment* theirAlignmentKnown = nullptr) {
  MergeResult result;
  if (theirs.entries == base.entries || theirs.entries == ours.entries) {
    result.bytes = Whole(oursHead);
    return result;
  }
  if (ours.entries == base.entries) {
    result.bytes = Whole(theirsHead);
    result.addedFromTheirs = int(theirs.entries.size());
    for (const QByteArray& e : theirs.entries)
      if (std::find(ours.entries.begin(), ours.entries.end(), e) != ours.entries.end()) --result.addedFromTheirs;
    return result;
  }

  const Alignment ourAlignment = Align(base.entries, ours.entries);
  const Alignment theirAlignment = theirAlignmentKnown ? *theirAlignmentKnown : Align(base.entries, theirs.entries);
  std::vector<QByteArray> merged;
  for (size_t i = 0; i < base.entries.size(); ++i) {
    const QByteArray& b = base.entries[i];
    const int o = ourAlignment.sideOf[i], t = theirAlignment.sideOf[i];
    if (o < 0 && t < 0) continue;  // erased on both sides
    if (o < 0 || t < 0) {
      const QByteArray& kept = o >= 0 ? ours.entries[size_t(o)] : theirs.entries[size_t(t)];
      if (kept == b) continue;  // erased on one side, untouched on the other
      merged.push_back(kept);   // erased on one side, changed on the other: the change stays
      ++result.restored;
      continue;
    }
    const QByteArray& ourEntry = ours.entries[size_t(o)];
    const QByteArray& theirEntry = theirs.entries[size_t(t)];
    if (std::optional<QByteArray> both = MergeFields(b, ourEntry, theirEntry)) {
      merged.push_back(*both);
    } else {
      // Changed differently on each side: both stay, in an order of their own.
      merged.push_back(qMin(ourEntry, theirEntry));
      merged.push_back(qMax(ourEntry, theirEntry));
      ++result.keptBoth;
    }
  }
  for (QByteArray& entry : Added(ours.entries, ourAlignment, theirs.entries, theirAlignment))
    merged.push_back(std::move(entry));
  for (const QByteArray& entry : merged)
    if (std::find(ours.entries.begin(), ours.entries.end(), entry) == ours.entries.end()) ++result.addedFromTheirs;

  // The first 101 entries, then the base's free records; entries past them are set aside.
  result.bytes.reserve(kFileSize);
  for (size_t i = 0; i < merged.size(); ++i) {
    if (i < size_t(kSlotCount))
      result.bytes += merged[i];
    else
      result.setAside.push_back(merged[i]);
  }
  for (size_t i = 0; result.bytes.size() < kFileSize; ++i) {
    const qsizetype start = i < base.free.size() ? qsizetype(base.free[i]) * kRecordSize : baseHead.size();
    const qsizetype there = qBound<qsizetype>(0, baseHead.size() - start, qsizetype(kRecordSize));
    if (there > 0) result.bytes.append(baseHead.sliced(start, there));
    result.bytes.append(kRecordSize - there, '\0');
  }
  return result;
}

int Loss(const Split& ours, const Split& theirs, const MergeResult& merged) {
  std::vector<QByteArray> kept = SplitFile(merged.bytes).entries;
  for (const QByteArray& e : merged.setAside) kept.push_back(e);
  std::sort(kept.begin(), kept.end());
  int lost = 0;
  for (const Split* side : {&ours, &theirs})
    for (const QByteArray& e : side->entries)
      if (!std::binary_search(kept.begin(), kept.end(), e)) ++lost;
  return lost;
}

}  // namespace

MergeResult MergeTodo(QByteArrayView baseHead, QByteArrayView oursHead, QByteArrayView theirsHead) {
  return Merge(SplitFile(baseHead, true), baseHead, SplitFile(oursHead), oursHead, SplitFile(theirsHead), theirsHead);
}

MergeResult MergeOnNearestBase(const QList<QByteArray>& bases, QByteArrayView oursHead, QByteArrayView theirsHead) {
  // Each side split once, and each base's alignment against theirs made once: it gives
  // both the base's distance and half of its merge.
  const Split ours = SplitFile(oursHead), theirs = SplitFile(theirsHead);
  int bestDistance = -1, bestLoss = 0;
  MergeResult best;
  for (qsizetype k = bases.size(); k-- > 0;) {
    const Split base = SplitFile(bases[k], true);
    const Alignment theirAlignment = Align(base.entries, theirs.entries);
    const int distance = Distance(base, theirs, theirAlignment);
    if (bestDistance >= 0 && distance > bestDistance) continue;
    MergeResult candidate = Merge(base, bases[k], ours, oursHead, theirs, theirsHead, &theirAlignment);
    const int loss = Loss(ours, theirs, candidate);
    if (bestDistance < 0 || distance < bestDistance || loss < bestLoss) {
      bestDistance = distance;
      bestLoss = loss;
      best = std::move(candidate);
    }
  }
  if (bestDistance < 0) best = Merge(SplitFile({}, true), {}, ours, oursHead, theirs, theirsHead);
  return best;
}

int MergeLoss(QByteArrayView oursHead, QByteArrayView theirsHead, const MergeResult& merged) {
  return Loss(SplitFile(oursHead), SplitFile(theirsHead), merged);
}

int EntryDistance(QByteArrayView a, QByteArrayView b) {
  const Split x = SplitFile(a), y = SplitFile(b);
  return Distance(x, y, Align(x.entries, y.entries));
}

}  // namespace kirimo
