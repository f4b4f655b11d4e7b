#pragma once
// Merging two versions of the entry file that grew apart from one version both had (the
// base): the list on this computer (ours) and one another program or computer wrote
// (theirs). Pure: bytes in, bytes out, the same on every computer.
//
// Entries are the records in use, compared by their 300 bytes, so texts that do not
// decode are kept byte for byte. Each side is lined up against the base: records equal
// to a base record are that entry unchanged; between those, a base record and a side
// record that agree on enough fields are the same entry changed; a base record left
// over was erased on that side, a side record left over was added there. Then:
//   - a change on one side only is taken; the same change on both sides is taken once;
//   - an entry changed on both sides is merged field by field; when one field was
//     changed differently on each side, both versions are kept, next to each other;
//   - an entry erased on one side and changed on the other is kept, changed;
//   - entries added on both sides are all kept, an entry added on both sides once.
// The result depends on the two sides, never on which of them is "ours": two computers
// merging each other's version against the same base write the same bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace kirimo {

struct MergeResult {
  QByteArray bytes;            // the whole entry file: 101 records
  QList<QByteArray> setAside;  // entries past the 101st, 300 bytes each, in order
  int keptBoth = 0;            // entries changed differently on both sides, kept twice
  int restored = 0;            // entries erased on one side and changed on the other, kept
  int addedFromTheirs = 0;     // entries of theirs that ours did not have
};

// Merges ours and theirs against base. Each is the head of an entry file (at most
// 30,300 bytes; missing bytes read as zero). When one side equals the base, or both
// sides are equal, the result is the other side's bytes as they are.
MergeResult MergeTodo(QByteArrayView base, QByteArrayView ours, QByteArrayView theirs);

// How far apart two versions are, for choosing the base of a merge: first the entries
// the one has that the other has not even changed, then the entries that differ. 0 for
// the same entries in the same order; only the order of distances means anything.
int EntryDistance(QByteArrayView a, QByteArrayView b);

// The entries of ours and theirs, as they are, that the merge kept nowhere (changed,
// erased, or merged into another): of two bases equally near, the one that loses fewer.
int MergeLoss(QByteArrayView ours, QByteArrayView theirs, const MergeResult& merged);

}  // namespace kirimo
