#pragma once
// Helpers over the program's own entries, for tests that link the store: comparing two
// entries field by field, and reading one record without a converter of the test's own.

#include "cp932.h"
#include "record.h"
#include "todo.h"

#include <QByteArrayView>
#include <cstring>

namespace fixture {

// Exact equality of the five fields, the due date compared bit for bit (so NaN equals
// the same NaN). Where the entry came from is not compared.
inline bool SameItem(const kirimo::TodoItem& a, const kirimo::TodoItem& b) {
  return a.Title == b.Title && a.Contains == b.Contains && std::memcmp(&a.DueDate, &b.DueDate, sizeof a.DueDate) == 0 &&
         a.Priority == b.Priority && a.Check == b.Check;
}

// The entry one record holds, through a converter made for it.
inline kirimo::TodoItem ItemOf(QByteArrayView record) {
  kirimo::Cp932 cp;
  return kirimo::DecodeRecord(cp, record);
}

}  // namespace fixture
