// The Windows half of startnote.h: the note read as the store reads its files.

#include "atomicfile.h"
#include "startnote_shared.h"

namespace kirimo::startnote {

bool ReadOwn(const QString& path, qsizetype limit, QByteArray* bytes) {
  const HeadRead read = ReadHead(path, limit + 1, false);
  *bytes = read.head;
  return read.ok;
}

}  // namespace kirimo::startnote
