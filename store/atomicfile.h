#pragma once
// The two ways the program changes a file on disk: making it empty on first start, and
// replacing its whole content so that a crash or a failed write leaves either the old or
// the new content, never a mixture.

#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <functional>
#include <utility>

namespace kirimo {

// How a load or save of a file ended. `error` says why it failed, in words fit to show
// after the file's name; it is empty when ok.
struct FileResult {
  bool ok = false;
  QString error;

  explicit operator bool() const { return ok; }
  static FileResult Success() { return {true, {}}; }
  static FileResult Failure(QString error) { return {false, std::move(error)}; }
};

// Creates an empty file at path when nothing is there, not even a dangling link; an
// existing file is not touched. Ok when a file is there afterwards; *created (if given)
// says whether this call made it. Fails with the reason when the file could not be made.
FileResult CreateIfMissing(const QString& path, bool* created = nullptr);

// Writes the whole new content of a file on device. False when it could not; *error
// then says why, or stays empty for the device's own reason to be used.
using ContentWriter = std::function<bool(QIODevice& device, QString* error)>;

// Replaces the file at path with what `write` puts on a temporary file in the same
// folder, which is flushed to disk and renamed over the old file in one step. The new
// file keeps the old one's permissions. Fails, leaving the old file as it was and no
// temporary file behind, when the old file is read-only, the temporary file cannot be
// made (a read-only folder), `write` fails (a full disk) or the rename fails.
FileResult ReplaceFile(const QString& path, const ContentWriter& write);
FileResult ReplaceFile(const QString& path, QByteArrayView bytes);

}  // namespace kirimo
