#pragma once
// The to-do table: 101 fixed slots, each an entry or free. A slot is in use when its due
// date is not 0; the entries run from slot 0, and list row k shows slot k (todolistmodel.h).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>

namespace kirimo {

constexpr int kSlotCount = 101;      // entries 0 … 100
constexpr int kTitleWidth = 32;      // characters held by a title
constexpr int kContainsWidth = 256;  // characters held by the body text

// The text of the new-entry row that ends the list, and the placeholder a title may not keep.
inline const QString kNewEntryRowText = QStringLiteral("新規追加");
inline const QString kTitlePlaceholder = QStringLiteral("ここに見出しを入れてね");

// Left-aligns text in a field of `width` characters: pads with spaces, cuts a longer text.
QString FixedWidth(const QString& text, int width);

// A free slot's texts: zero characters the width of their fields. Shared, so that a table
// of free slots costs no text of its own until one is written.
inline const QString& FreeTitle() {
  static const QString text(kTitleWidth, QChar(0));
  return text;
}
inline const QString& FreeContains() {
  static const QString text(kContainsWidth, QChar(0));
  return text;
}

struct TodoItem {
  QString Title = FreeTitle();
  QString Contains = FreeContains();
  double DueDate = 0;   // date value (see oadate.h); 0 marks a free slot
  qint16 Priority = 0;  // 1 highest … 5 lowest
  qint16 Check = 0;     // 0 not yet reminded, 1 reminded, 2 greyed

  // The record this entry was read from and the texts it decoded to (empty for one never
  // read): a text still the same is written back as its bytes, so a record that did not
  // fully decode loses nothing. It moves with the entry, and is no part of its value.
  struct Origin {
    QByteArray record;
    QString title;
    QString contains;
  };
  Origin origin;

  bool InUse() const { return DueDate != 0; }  // NaN counts as in use
};

struct TodoTable {
  std::array<TodoItem, kSlotCount> entries{};

  int CountInUse() const;  // number of entries in use counted from slot 0
};

// Values shown for a fresh entry: empty texts, the given day at 00:00, priority 5, check 0.
TodoItem NewEntryDefaults(const QDate& today);

// False for "" and for the placeholder heading; true for anything else, spaces included.
bool IsTitleAcceptable(const QString& title);

// Writes the five fields of slot k, the texts padded or cut to their widths; the slot keeps
// its origin. False, and nothing changed, for an index outside the table.
bool StoreSlot(TodoTable& table, int k, const QString& title, const QString& contents, double due, qint16 priority,
               qint16 check);

// Shifts entries k+1 … 100 up by one with their origins, slot 100 made a free slot never
// read (so the last entry is never held twice). False for an index outside the table.
bool EraseSlot(TodoTable& table, int k);

const TodoItem& Slot(const TodoTable& table, int k);

// Writes the check mark of slot k alone.
bool SetCheck(TodoTable& table, int k, qint16 value);

}  // namespace kirimo
