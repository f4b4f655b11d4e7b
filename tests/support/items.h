#pragma once
// Helpers over the program's own entries, for tests that link the store: comparing two
// entries field by field, reading one record without a converter of the test's own, and
// saving a table as the program saves its list.

#include "cp932.h"
#include "record.h"
#include "todo.h"
#include "todofile.h"

#include <QByteArrayView>
#include <QString>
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

// The table written to the entry file at path as the program writes its list: the table's
// bytes (EncodeTodo) through kirimo::SaveTodo. Refused as NoConverter, nothing written,
// when a changed text would need the code page 932 converter this system lacks.
inline kirimo::TodoSaveResult SaveTodo(const QString& path, const kirimo::TodoTable& table,
                                       kirimo::TodoFileState& state) {
  if (!kirimo::Cp932().isValid() && kirimo::NeedsConverter(table)) {
    kirimo::TodoSaveResult refused;
    static_cast<kirimo::FileResult&>(refused) =
        kirimo::FileResult::Failure(kirimo::FileStep::Write, kirimo::FileProblem::NoConverter);
    return refused;
  }
  return kirimo::SaveTodo(path, kirimo::EncodeTodo(table), state);
}

}  // namespace fixture
