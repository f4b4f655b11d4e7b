#include "conflictcopies.h"

#include <QStringView>

namespace kirimo {

namespace {

// The names are matched by hand rather than by regular expressions: this runs at every
// start, and the expression engine alone costs the start half a megabyte of memory.

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsCapitalOrDigit(QChar c) { return (c >= u'A' && c <= u'Z') || IsDigit(c); }

// In shape: '9' a digit, 'A' a capital or a digit, any other character itself.
bool HasShape(QStringView text, QStringView shape) {
  if (text.size() != shape.size()) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar s = shape[i], c = text[i];
    if (s == u'9' ? !IsDigit(c) : s == u'A' ? !IsCapitalOrDigit(c) : c != s) return false;
  }
  return true;
}

// The part of name between prefix and suffix, or a null view when it has neither.
QStringView Between(QStringView name, QStringView prefix, QStringView suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix)) return {};
  return name.sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
}

bool IsEngineCopy(QStringView name) {
  if (const QStringView m = Between(name, u"todo.sync-conflict-", u".dat"); !m.isNull())
    return HasShape(m, u"99999999-999999-AAAAAAA");
  if (const QStringView m = Between(name, u"todo (conflicted copy ", u").dat"); !m.isNull())
    return HasShape(m, u"9999-99-99 999999");
  if (const QStringView m = Between(name, u"todo (", u").dat"); !m.isNull()) {
    const qsizetype at = m.indexOf(u"'s conflicted copy ");
    if (at <= 0) return false;
    const QStringView who = m.first(at), date = m.sliced(at + 19);
    for (QChar c : who)
      if (c == u'(' || c == u')' || c == u'/' || c == u'\\') return false;
    if (HasShape(date, u"9999-99-99")) return true;
    if (date.size() < 14 || !HasShape(date.first(12), u"9999-99-99 (") || !date.endsWith(u')')) return false;
    const QStringView n = date.sliced(12, date.size() - 13);
    for (QChar c : n)
      if (!IsDigit(c)) return false;
    return true;
  }
  if (const QStringView m = Between(name, u"todo-", u".dat"); !m.isNull()) {
    if (m.isEmpty() || m.size() > 15 || m[0] == u'-') return false;
    bool letter = false;
    for (QChar c : m) {
      if (!IsCapitalOrDigit(c) && c != u'-') return false;
      letter = letter || (c >= u'A' && c <= u'Z');
    }
    return letter;
  }
  if (name.startsWith(u"todo.dat.other-")) {
    const QStringView m = name.sliced(15);
    if (m.size() < 15 || !HasShape(m.first(15), u"99999999-999999")) return false;
    if (m.size() == 15) return true;
    if (m.size() < 17 || m[15] != u'-') return false;
    for (QChar c : m.sliced(16))
      if (!IsDigit(c)) return false;
    return true;
  }
  return false;
}

bool IsLeftoverSave(QStringView name) {
  if (!name.startsWith(u"todo.dat.tmp-")) return false;
  const QStringView m = name.sliced(13);
  if (m.isEmpty() || m.size() > 13) return false;
  for (QChar c : m)
    if (!IsDigit(c) && !(c >= u'a' && c <= u'z')) return false;
  return true;
}

}  // namespace

CopyKind ConflictCopyKind(const QString& fileName) {
  if (IsEngineCopy(fileName)) return CopyKind::EngineConflict;
  if (IsLeftoverSave(fileName)) return CopyKind::LeftoverSave;
  return CopyKind::None;
}

}  // namespace kirimo
