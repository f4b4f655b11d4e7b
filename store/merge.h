#pragma once
// Merging two versions of the entry file that grew apart from one both had (the base):
// ours (this computer's) and theirs. Pure: bytes in, bytes out. Entries are the records in
// use, compared by their 300 bytes (texts that do not decode are kept byte for byte), each
// side lined up against the base: records equal to a base record are unchanged entries;
// between those, a base and a side record agreeing on enough fields are one entry changed;
// the rest were erased or added. A change on one side is taken, the same on both once; an
// entry changed on both is merged field by field, or kept twice side by side when a field
// changed differently on each; one erased on one side and changed on the other is kept,
// changed; all added entries are kept, one added on both once. The result is the same
// whichever side is "ours".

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

// Each is the head of an entry file (at most 30,300 bytes; missing ones read as zero). When
// one side has the base's entries, or both the same, the result is the other's bytes as they are.
MergeResult MergeTodo(QByteArrayView base, QByteArrayView ours, QByteArrayView theirs);

// The merge of ours and theirs on the best of `bases` (versions both sides may have had,
// oldest first): the one nearest theirs by EntryDistance; of equally near ones, the one
// whose merge loses fewest entries (MergeLoss), then the newest. With no bases, every entry
// of each side counts as added.
MergeResult MergeOnNearestBase(const QList<QByteArray>& bases, QByteArrayView ours, QByteArrayView theirs);

// How far apart two versions are, to choose a merge's base: the entries either lacks even
// in a changed form, then those that differ; 0 for the same entries in the same order.
// Only the order of distances means anything.
int EntryDistance(QByteArrayView a, QByteArrayView b);

// The entries of ours and theirs, as they are, that the merge kept nowhere (changed,
// erased, or merged into another): of two bases equally near, the one that loses fewer.
int MergeLoss(QByteArrayView ours, QByteArrayView theirs, const MergeResult& merged);

}  // namespace kirimo
