#include "tododocument.h"

#include "conflictcopies.h"
#include "cp932.h"
#include "merge.h"
#include "statefolder.h"
#include "todolistmodel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace kirimo {

namespace {

// How long the folder must be quiet before a change is looked at: a sync engine's
// replace is a few steps (temporary file, rename, time stamp) in quick succession.
constexpr int kSettleMs = 60;
// A file missing, empty, short or locked while another program replaces it is looked at
// again this often, this many times (one locked since the load, until it can be read).
constexpr int kRetryMs = 250;
constexpr int kRetries = 8;
// Versions kept in the state folder, and in memory for the run.
constexpr int kStoredVersions = 8;
constexpr int kHistoryLength = 16;
// Conflict copies moved into the state folder are removed after this many days.
constexpr int kKeepCopiesDays = 30;

QString VersionFile(const QString& stateFolder, int slot) {
  return QDir(stateFolder).filePath(QStringLiteral("version-%1.dat").arg(slot));
}

// A file of the state folder, written without the care of the list's own files: it only
// helps a merge, and a lost one costs nothing but a less exact base.
void WriteStateFile(const QString& path, const QByteArray& bytes) {
  const QString temporary = path + QStringLiteral(".new");
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    file.remove();
    return;
  }
  file.close();
  QFile::remove(path);
  QFile::rename(temporary, path);
}

// A name in `folder` for `name` that nothing has yet.
QString FreePath(const QString& folder, const QString& name) {
  const QDir dir(folder);
  QString path = dir.filePath(name);
  for (int i = 2; QFileInfo::exists(path); ++i) path = dir.filePath(name + QStringLiteral(".%1").arg(i));
  return path;
}

bool ConverterMissing() {
  static const bool missing = !Cp932().isValid();
  return missing;
}

}  // namespace

TodoDocument::TodoDocument(TodoTable& table, IniData& ini, const QString& folder, QObject* parent)
    : QObject(parent),
      table_(table),
      ini_(ini),
      folder_(folder),
      todoPath_(QDir(folder).filePath(kTodoFileName)),
      iniPath_(QDir(folder).filePath(kIniFileName)),
      stateFolder_(StateFolderFor(folder)),
      entries_(new TodoListModel(table, this)) {}

TodoDocument::~TodoDocument() {
  // The save under way ends before its document, and so do the history's files.
  if (saver_) saver_->wait();
  if (versionWriter_) versionWriter_->waitForDone();
}

void TodoDocument::SaveThread::run() { job.result = SaveTodo(path_, job.bytes, job.state); }

void TodoDocument::SaveInBackground(bool on) { background_ = on; }

QString TodoDocument::NotePath() const { return QDir(stateFolder_).filePath(QStringLiteral("note")); }

void TodoDocument::Tell(DocumentNotice notice) { emit Told(notice); }

// ---- the entries ------------------------------------------------------------------

void TodoDocument::Open() {
  const Busy busy(this);
  TodoTable loaded;
  const FileResult read = LoadTodo(todoPath_, loaded, file_);
  if (!read)
    Tell({file_.locked ? DocumentNotice::Kind::LoadLocked : DocumentNotice::Kind::LoadFailed,
          read,
          todoPath_,
          {},
          0,
          false});
  entries_->Replace(loaded);
  open_ = true;
  // A folder where nothing can be saved is said at once, before anything is typed.
  if (const FileResult probe = ProbeFolder(folder_); !probe)
    Tell({DocumentNotice::Kind::FolderNotWritable, probe, folder_, {}, 0, false});
  LoadHistory();
  if (!file_.unreadable) Remember(file_.head);
  AbsorbCopies(true);
}

void TodoDocument::LoadHistory() {
  // The versions an earlier run read or wrote, oldest first, for a merge at this start.
  struct Stored {
    QDateTime written;
    int slot;
    QByteArray bytes;
  };
  std::vector<Stored> stored;
  for (int slot = 0; slot < kStoredVersions; ++slot) {
    const QString path = VersionFile(stateFolder_, slot);
    const HeadRead read = ReadHead(path, kTodoFileSize, false);
    if (read.ok) stored.push_back({QFileInfo(path).lastModified(), slot, read.head});
  }
  std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.written < b.written; });
  for (const Stored& s : stored) history_.append(s.bytes);
  historySlot_ = stored.empty() ? 0 : (stored.back().slot + 1) % kStoredVersions;
}

void TodoDocument::Remember(const QByteArray& version) {
  if (!history_.isEmpty() && history_.last() == version) return;
  history_.removeAll(version);
  history_.append(version);
  while (history_.size() > kHistoryLength) history_.removeFirst();
  WriteVersion(VersionFile(stateFolder_, historySlot_), version);
  historySlot_ = (historySlot_ + 1) % kStoredVersions;
}

void TodoDocument::WriteVersion(const QString& path, const QByteArray& version) {
  // The history in memory is what this run merges against; the file is for the next run.
  auto write = [folder = stateFolder_, path, version] {
    if (MakeStateFolder(folder)) WriteStateFile(path, version);
  };
  // At the start, before the window shows, and without the window's background saves,
  // the file is written at once.
  if (!watch_ || !background_) {
    write();
    return;
  }
  if (!versionWriter_) {
    versionWriter_ = std::make_unique<QThreadPool>();
    versionWriter_->setMaxThreadCount(1);
    versionWriter_->setExpiryTimeout(-1);
  }
  versionWriter_->start(write);
}

TodoDocument::Merged TodoDocument::MergeIn(const QByteArray& theirs) {
  // On the version nearest theirs of those both sides may have had (MergeOnNearestBase).
  const QByteArray ours = EncodeTodo(table_);
  // A version this computer had itself (its own change that lost a sync engine's
  // conflict, say) was made from one it had before it: only those can be its base.
  qsizetype end = history_.size();
  if (const qsizetype own = history_.lastIndexOf(theirs); own >= 0) end = own;
  const MergeResult merged = MergeOnNearestBase(history_.first(end), ours, theirs);
  Merged outcome;
  outcome.fromTheirs = merged.addedFromTheirs;
  if (merged.keptBoth > 0) Tell({DocumentNotice::Kind::KeptBoth, {}, {}, {}, merged.keptBoth, false});
  if (merged.restored > 0) Tell({DocumentNotice::Kind::Restored, {}, {}, {}, merged.restored, false});
  if (!merged.setAside.isEmpty()) {
    // Named after what it holds: two computers setting aside the same entries write one file.
    const QByteArray bytes = merged.setAside.join();
    const QString name =
        kTodoFileName + QStringLiteral(".overflow-") +
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(8));
    const QString path = QDir(folder_).filePath(name);
    const FileResult written = ReplaceFile(path, bytes);
    Tell({DocumentNotice::Kind::SetAside, written, path, {}, int(merged.setAside.size()), false});
  }
  if (merged.bytes != ours) {
    TodoTable table;
    DecodeTodo(merged.bytes, table);
    entries_->Replace(table);
    outcome.changed = true;
    emit Reloaded();
  }
  return outcome;
}

void TodoDocument::Adopt(const QByteArray& head, const FileStamp& stamp) {
  // A file emptied for a moment (a replace in progress, a truncate, zeros written ahead of
  // the data) is no list of no entries: it is written over, never merged. (A list whose
  // every entry was erased elsewhere is taken back for the same reason: nothing is lost.)
  if (table_.CountInUse() == 0 || EntryDistance(head, {}) > 0) {
    MergeIn(head);
    Remember(head);
  }
  file_.stamp = stamp;
  file_.head = head;
  file_.unreadable = false;
  file_.locked = false;
}

TodoDocument::Look TodoDocument::LookAtTodo() {
  Look look;
  const FileStamp now = StampAt(todoPath_);
  if (now.known && now == file_.stamp && file_.stamp.settled) return look;  // our own write, or nothing new
  look.read = ReadTodoHead(todoPath_, false);
  if (!look.read.ok) {
    look.found = Look::Found::Unreadable;
  } else if (look.read.head == file_.head) {
    file_.stamp = look.read.stamp;  // touched, or the same bytes written again
  } else {
    look.found = Look::Found::Other;
  }
  return look;
}

TodoDocument::OnDisk TodoDocument::LookAtDisk(bool mayMerge) {
  const Look look = LookAtTodo();
  if (look.found == Look::Found::Same) return OnDisk::Same;
  if (look.found == Look::Found::Unreadable) return OnDisk::Unreadable;
  if (!mayMerge) {
    pending_ = true;  // merged once the dialog or the reminders are done
    return OnDisk::Waiting;
  }
  Adopt(look.read.head, look.read.stamp);
  return OnDisk::Merged;
}

TodoDocument::Busy::Busy(TodoDocument* document) : document_(document), outer_(!document->busy_) {
  document_->busy_ = true;
}

TodoDocument::Busy::~Busy() {
  if (!outer_) return;
  document_->busy_ = false;
  // What came while this ran (a folder event in a message's loop, a save) comes next.
  if (document_->pending_ && !document_->held_)
    QMetaObject::invokeMethod(document_, &TodoDocument::CheckFolder, Qt::QueuedConnection);
}

void TodoDocument::Save(bool closing) {
  if (!open_) return;
  // A save asked for while the document is at work (from a message shown meanwhile) is
  // made when that work is done; the close's save is made at once.
  if (busy_ && !closing) {
    unsaved_ = pending_ = true;
    return;
  }
  const Busy busy(this);
  SaveNow(closing);
  // The close's save leaves the history's files written too.
  if (closing && versionWriter_) versionWriter_->waitForDone();
}

void TodoDocument::SaveNow(bool closing) {
  unsaved_ = false;
  if (saving_) {
    // One save at a time, in order: this one follows the one under way, and the close's
    // waits for it.
    if (!closing) {
      unsaved_ = true;
      return;
    }
    FinishSave();
    unsaved_ = false;
  }
  // While a dialog shows an entry the rows stay as they are: another version found on
  // disk waits, and so does the save, which would otherwise write over it.
  const bool mayMerge = closing || !held_;
  for (int round = 0; round < 4; ++round) {
    // Nothing to write when the file holds the list as it is (another program's version
    // found there is merged in first).
    if (!file_.unreadable) {
      const OnDisk disk = LookAtDisk(mayMerge);
      if (disk == OnDisk::Waiting) {
        unsaved_ = true;
        return;
      }
      if (disk != OnDisk::Unreadable && EncodeTodo(table_) == file_.head) {
        saveFailureTold_ = false;
        return;
      }
    }
    const QByteArray bytes = EncodeTodo(table_);
    if (ConverterMissing() && NeedsConverter(table_)) {
      if (!saveFailureTold_) Tell({DocumentNotice::Kind::NoConverter, {}, todoPath_, {}, 0, closing});
      saveFailureTold_ = true;
      return;
    }
    if (background_ && !closing) {
      // The disk's part (write, sync, rename, the folder's sync) away from the window's
      // thread; its end comes back as a queued call.
      saving_ = true;
      saver_ = std::make_unique<SaveThread>(todoPath_, SaveJob{bytes, bytes != file_.head, {}, file_});
      // Emitted on the saving thread: queued to this one.
      connect(saver_.get(), &QThread::finished, this, &TodoDocument::SaveDone);
      saver_->start();
      return;
    }
    const bool changed = bytes != file_.head;
    const TodoSaveResult result = SaveTodo(todoPath_, bytes, file_);
    if (!Saved(bytes, changed, result, closing)) return;
  }
}

void TodoDocument::SaveDone() {
  if (!saving_) return;  // the close has already waited for it
  const Busy busy(this);
  if (FinishSave()) SaveNow(false);
  if (unsaved_) SaveNow(false);
}

bool TodoDocument::FinishSave() {
  saver_->wait();
  const SaveJob job = saver_->job;
  saver_.reset();
  saving_ = false;
  file_ = job.state;
  return Saved(job.bytes, job.changed, job.result, false);
}

bool TodoDocument::Saved(const QByteArray& bytes, bool changed, const TodoSaveResult& result, bool closing) {
  const bool mayMerge = closing || !held_;
  // Another program's version came in while ours was being written: merged, then again.
  if (result.changed) {
    const OnDisk disk = LookAtDisk(mayMerge);
    if (disk == OnDisk::Waiting) {
      unsaved_ = true;
      return false;
    }
    if (disk != OnDisk::Unreadable) return true;
  }
  if (!result.keptAs.isEmpty()) Tell({DocumentNotice::Kind::KeptUnreadable, {}, result.keptAs, {}, 0, closing});
  if (result.replaced) {
    Remember(bytes);
    saveFailureTold_ = false;
    if (watch_ && !watch_->files().contains(todoPath_)) watch_->addPath(todoPath_);
  }
  if (result.ok) return false;
  if (result.replaced) {
    Tell({DocumentNotice::Kind::SaveNotSynced, result, todoPath_, {}, 0, closing});
    return false;
  }
  // Nothing to lose: the file holds the list as it is (a read-only list kept that way).
  if (!changed && closing) return false;
  if (closing || !saveFailureTold_) {
    DocumentNotice notice{DocumentNotice::Kind::SaveFailed, result, todoPath_, {}, 0, closing};
    const QFileInfo there(todoPath_);
    using AtName = DocumentNotice::AtName;
    notice.atName = there.isFile()                        ? AtName::File
                    : there.isDir()                       ? AtName::Folder
                    : there.exists() || there.isSymLink() ? AtName::Other
                                                          : AtName::Nothing;
    Tell(notice);
  }
  saveFailureTold_ = true;
  return false;
}

// ---- outside changes --------------------------------------------------------------

int WatchDelayMs(const FileStamp& known, const FileStamp& now) {
  const bool renamedIn = now.known && now.inode != 0 && now.inode != known.inode && now.size >= kTodoFileSize;
  return renamedIn ? 0 : kSettleMs;
}

void TodoDocument::Watch() {
  if (watch_) return;
  watch_ = new QFileSystemWatcher(this);
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  connect(settle_, &QTimer::timeout, this, &TodoDocument::CheckFolder);
  auto changed = [this] {
    // While a save is under way todo.dat is not opened from here, not even for its stamp:
    // Windows refuses to rename a file over one that any handle has open (the save's
    // ERROR_ACCESS_DENIED), and the save's own new file is what changed the folder. The
    // folder is looked at once the save has ended.
    if (saving_) {
      pending_ = true;
      return;
    }
    retries_ = 0;
    settle_->start(WatchDelayMs(file_.stamp, StampAt(todoPath_)));
  };
  connect(watch_, &QFileSystemWatcher::directoryChanged, this, changed);
  connect(watch_, &QFileSystemWatcher::fileChanged, this, changed);
  // The folder for files renamed in and out; the file itself for writes in place.
  watch_->addPath(folder_);
  if (QFileInfo::exists(todoPath_)) watch_->addPath(todoPath_);
  if (file_.locked) TryAgainSoon();
}

void TodoDocument::Hold() { held_ = true; }

void TodoDocument::Release() {
  held_ = false;
  if (pending_) {
    pending_ = false;
    CheckFolder();
  }
}

void TodoDocument::TryAgainSoon() {
  // A file another program holds is looked at until it can be read (Windows).
  if (!settle_ || (retries_ >= kRetries && !file_.locked)) return;
  ++retries_;
  settle_->start(kRetryMs);
}

void TodoDocument::CheckFolder() {
  if (!open_) return;
  // While a save is under way the file is ours to write: looked at once it is done.
  if (held_ || busy_ || saving_) {
    pending_ = true;
    return;
  }
  // Looked at now: what asked for a look is answered by this one. (Left set, the end of
  // this work would ask for another look, and that one for the next, without end.)
  pending_ = false;
  const Busy busy(this);
  LookAtFolder();
  if (unsaved_) SaveNow(false);
}

void TodoDocument::LookAtFolder() {
  // A file replaced by a rename is a new one to watch.
  if (watch_ && !watch_->files().contains(todoPath_) && QFileInfo::exists(todoPath_)) watch_->addPath(todoPath_);
  AbsorbCopies(false);
  const Look look = LookAtTodo();
  const HeadRead& read = look.read;
  if (look.found == Look::Found::Same) return;
  if (look.found == Look::Found::Unreadable) {
    // Missing (a replace in progress) or locked for a moment: looked at again. The list
    // stays as it is, and its next save puts the file back.
    if (read.absent || !file_.unreadable) TryAgainSoon();
    return;
  }
  if (read.stamp == file_.stamp && file_.stamp.settled) return;  // our own write, or nothing new
  // Emptied or cut short: another program is still writing it.
  if (read.head.size() < kTodoFileSize && retries_ < kRetries) {
    TryAgainSoon();
    return;
  }
  Adopt(read.head, read.stamp);
  if (EncodeTodo(table_) != file_.head) unsaved_ = true;
}

void TodoDocument::AbsorbCopies(bool atOpen) {
  const QDir folder(folder_);
  const QString keep = QDir(stateFolder_).filePath(QStringLiteral("conflict-copies"));
  if (atOpen) {
    const QDateTime limit = QDateTime::currentDateTime().addDays(-kKeepCopiesDays);
    for (const QFileInfo& old : QDir(keep).entryInfoList(QDir::Files | QDir::Hidden))
      if (old.lastModified() < limit) QFile::remove(old.filePath());
  }
  QStringList names;
  int added = 0;
  bool changed = false;
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
    const CopyKind kind = ConflictCopyKind(name);
    if (kind == CopyKind::None || absorbed_.contains(name)) continue;
    // A save's temporary file is only a leftover when no save is running: at the start.
    if (kind == CopyKind::LeftoverSave && !atOpen) continue;
    const QString path = folder.filePath(name);
    const HeadRead read = ReadHead(path, kTodoFileSize, false);
    if (!read.ok) continue;  // not a plain file of this user's: left alone
    if (kind == CopyKind::LeftoverSave) {
      if (read.head.size() == kTodoFileSize) {
        const Merged merged = MergeIn(read.head);
        changed = changed || merged.changed;
      }
      QFile::remove(path);
      continue;
    }
    if (!read.head.isEmpty()) {
      const Merged merged = MergeIn(read.head);
      changed = changed || merged.changed;
      added += merged.fromTheirs;
      Remember(read.head);
    }
    names << name;
    // Out of the synced folder, so that the other computer does not take it in again.
    if (!MakeStateFolder(keep) || !QFile::rename(path, FreePath(keep, name))) absorbed_ << name;
  }
  if (changed) SaveNow(false);
  if (!names.isEmpty() && added > 0) Tell({DocumentNotice::Kind::Absorbed, {}, keep, names, added, false});
}

// ---- the settings -----------------------------------------------------------------

bool TodoDocument::OpenSettings() {
  const HeadRead read = ReadHead(iniPath_, kIniSize, true);
  if (!read.ok) {
    ini_.OnTop = 0;
    return false;
  }
  ini_ = DecodeIni(read.head);  // a file just made is empty: every field reads 0
  iniHead_ = read.head;
  savedSettings_ = ini_;
  settingsKnown_ = true;
  return true;
}

void TodoDocument::SettingsChanged() {
  settingsKnown_ = true;
  if (ini_ != savedSettings_) SaveSettings();
}

void TodoDocument::SaveSettings() {
  // Only values read from the file or set by the user since the start are written: a
  // shutdown before the file was read, or after it could not be, leaves it as it was.
  if (!settingsKnown_) return;
  const QByteArray bytes = EncodeIni(ini_);
  const bool mine = ini_ != savedSettings_;  // changed here since last read or written
  const QFileInfo info(iniPath_);
  const bool whole = info.exists() && info.size() >= kIniSize && iniHead_.size() == kIniSize;
  if (whole && (!mine || bytes == iniHead_)) return;
  if (kirimo::SaveIni(iniPath_, ini_)) {
    savedSettings_ = ini_;
    iniHead_ = bytes;
  }
}

}  // namespace kirimo
