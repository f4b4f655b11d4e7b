// The floor for the benchmarks: a bare Qt Widgets window the size of Kirimo's main
// window, with one list holding one row.
//
// With --interact it is the floor of the interaction benchmark as well: the list shows
// the headings of todo.dat in the current folder (if there is one) above "新規追加"; a
// double-click on a row opens a dialog of the entry dialog's size with the same controls;
// Alt+A stores the heading typed and Alt+D removes the row, each followed by a save of the
// file's 30,300 bytes the way a careful program saves (a temporary file, fdatasync,
// rename, fsync of the folder), on the drawing thread; a todo.dat renamed into the folder
// by someone else is read again and shown. Nothing more: no checks, no messages, no
// settings. Without --interact none of this is set up, so the start-up floor stays as it
// was.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRecord = 300, kSlots = 101, kTitleBytes = 32, kBodyBytes = 256;

// Design twips to pixels at 96 dots per inch, as the product lays out its windows at 9 points.
QRect Twips(int x, int y, int w, int h) {
  auto px = [](int t) { return (t + 7) / 15; };
  return QRect(px(x), px(y), px(w), px(h));
}

QByteArray Field(const QString& text, int size) {
  QStringEncoder encode("Shift_JIS");
  QByteArray raw = encode(text);
  raw.truncate(size);
  return raw.leftJustified(size, ' ');
}

class Floor : public QWidget {
 public:
  Floor() {
    setWindowTitle(QStringLiteral("KIRIMO"));
    setFixedSize(218, 245);
    list_ = new QListWidget(this);
    list_->setGeometry(8, 8, 201, 220);
    // Kirimo's list clips its rows the same way: no horizontal scroll bar, no ellipsis.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideNone);
    list_->viewport()->installEventFilter(this);
    connect(&watch_, &QFileSystemWatcher::directoryChanged, this, [this] {
      if (Stamp() != stamp_) Load();
    });
    watch_.addPath(QStringLiteral("."));
    Load();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
      Open(list_->currentRow());
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator!=(const FileStamp& o) const {
      return dev != o.dev || ino != o.ino || size != o.size || mtime.tv_sec != o.mtime.tv_sec ||
             mtime.tv_nsec != o.mtime.tv_nsec;
    }
  };
  static FileStamp Stamp() {
    struct stat st;
    FileStamp s;
    if (::stat("todo.dat", &st) == 0) s = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return s;
  }

  void Load() {
    stamp_ = Stamp();
    QFile f(QStringLiteral("todo.dat"));
    data_ = f.open(QIODevice::ReadOnly) ? f.read(kRecord * kSlots) : QByteArray();
    data_ = data_.leftJustified(kRecord * kSlots, '\0');
    list_->clear();
    QStringDecoder decode("Shift_JIS");
    for (int i = 0; i < kSlots; ++i) {
      // A record is in use when its due date is not zero.
      if (data_.mid(i * kRecord + kTitleBytes + kBodyBytes, 8).count('\0') == 8) break;
      list_->addItem(decode(data_.mid(i * kRecord, kTitleBytes)));
    }
    count_ = list_->count();
    list_->addItem(QStringLiteral("新規追加"));
  }

  void Open(int row) {
    if (row < 0 || row > count_ || (row == count_ && count_ == kSlots)) return;
    const QByteArray rec = data_.mid(row * kRecord, kRecord);
    const bool isNew = row == count_;
    QStringDecoder decode("Shift_JIS");

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("登録・確認画面"));
    dialog.setFixedSize(Twips(0, 0, 4485, 3285).size());
    auto* title = new QLineEdit(isNew ? QString() : QString(decode(rec.left(kTitleBytes))).trimmed(), &dialog);
    title->setGeometry(Twips(720, 120, 2175, 375));
    auto* body =
        new QPlainTextEdit(isNew ? QString() : QString(decode(rec.mid(kTitleBytes, kBodyBytes))).trimmed(), &dialog);
    body->setGeometry(Twips(720, 720, 2175, 1455));
    auto* date = new QDateEdit(QDate::currentDate(), &dialog);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    date->setGeometry(Twips(720, 2280, 2175, 375));
    auto* priority = new QComboBox(&dialog);
    priority->setEditable(true);
    priority->addItems({"1", "2", "3", "4", "5"});
    priority->setCurrentIndex(4);
    priority->setGeometry(Twips(2160, 2760, 735, 300));
    auto* check = new QCheckBox(QStringLiteral("チェック"), &dialog);
    check->setTristate(true);
    check->setGeometry(Twips(3120, 2760, 1215, 375));
    const struct {
      const char* text;
      QRect rect;
      QWidget* buddy;
    } labels[] = {{"見出し", Twips(120, 240, 495, 180), title},
                  {"内容", Twips(120, 720, 360, 180), body},
                  {"期日", Twips(120, 2400, 360, 180), date},
                  {"優先度(高1←・→5低）", Twips(120, 2835, 1680, 180), priority}};
    for (const auto& l : labels) {
      auto* label = new QLabel(QString::fromUtf8(l.text), &dialog);
      label->setGeometry(l.rect);
      label->setBuddy(l.buddy);
    }
    auto button = [&dialog](const char* text, QRect rect) {
      auto* b = new QPushButton(QString::fromUtf8(text), &dialog);
      b->setGeometry(rect);
      b->setAutoDefault(false);
      return b;
    };
    auto* ok = button("登録(&A)", Twips(3120, 120, 1215, 495));
    auto* cancel = button("キャンセル(&C)", Twips(3120, 720, 1215, 495));
    button("リセット(&R)", Twips(3120, 1320, 1215, 495));
    auto* erase = button("削除(&D)", Twips(3120, 1920, 1215, 495));
    enum { Cancelled, Registered, Erased } outcome = Cancelled;
    connect(ok, &QPushButton::clicked, &dialog, [&] {
      outcome = Registered;
      dialog.accept();
    });
    connect(erase, &QPushButton::clicked, &dialog, [&] {
      outcome = Erased;
      dialog.accept();
    });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    title->setFocus();
    dialog.move(0, 0);  // where Kirimo puts its dialog when no place has been kept yet
    dialog.exec();

    if (outcome == Registered) {
      data_.replace(row * kRecord, kTitleBytes, Field(title->text(), kTitleBytes));
      data_.replace(row * kRecord + kTitleBytes, kBodyBytes, Field(body->toPlainText(), kBodyBytes));
      const double due = double(QDate(1899, 12, 30).daysTo(date->date()));
      data_.replace(row * kRecord + kTitleBytes + kBodyBytes, 8,
                    QByteArray(reinterpret_cast<const char*>(&due), sizeof due));
      if (isNew) {
        list_->insertItem(row, title->text());
        ++count_;
      } else {
        list_->item(row)->setText(title->text());
      }
    } else if (outcome == Erased && !isNew) {
      data_.remove(row * kRecord, kRecord);
      data_.append(QByteArray(kRecord, '\0'));
      delete list_->takeItem(row);
      --count_;
    } else {
      return;
    }
    Save();
  }

  // A temporary file, one write, fdatasync, rename over todo.dat, fsync of the folder.
  void Save() {
    const int fd = ::open("todo.dat.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool written = ::write(fd, data_.constData(), size_t(data_.size())) == data_.size();
    const bool synced = written && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename("todo.dat.tmp", "todo.dat") != 0) {
      ::unlink("todo.dat.tmp");
      return;
    }
    stamp_ = Stamp();
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

  QListWidget* list_ = nullptr;
  QFileSystemWatcher watch_;
  QByteArray data_;
  int count_ = 0;
  FileStamp stamp_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc > 1 && qstrcmp(argv[1], "--interact") == 0) {
    Floor floor;
    floor.show();
    return app.exec();
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("KIRIMO"));
  window.setFixedSize(218, 245);
  auto* list = new QListWidget(&window);
  list->setGeometry(8, 8, 201, 220);
  list->addItem(QStringLiteral("新規追加"));
  window.show();
  return app.exec();
}
