#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <iterator>

namespace kirimo {

namespace {

// The fields in file order.
constexpr qint16 IniData::*kFields[] = {&IniData::MainLeft, &IniData::EntryLeft, &IniData::MainTop,
                                        &IniData::EntryTop, &IniData::OnTop};

}  // namespace

IniData DecodeIni(QByteArrayView bytes) {
  char image[kIniSize] = {};
  if (!bytes.isEmpty()) std::memcpy(image, bytes.data(), size_t(qMin<qsizetype>(bytes.size(), kIniSize)));
  IniData data;
  for (size_t i = 0; i < std::size(kFields); ++i) data.*kFields[i] = qFromLittleEndian<qint16>(image + 2 * i);
  return data;
}

QByteArray EncodeIni(const IniData& data) {
  QByteArray image(kIniSize, '\0');
  for (size_t i = 0; i < std::size(kFields); ++i) qToLittleEndian(data.*kFields[i], image.data() + 2 * i);
  return image;
}

bool ReadIni(QIODevice& device, IniData& data) {
  const QByteArray bytes = device.readAll();
  if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->error() != QFileDevice::NoError) return false;
  data = DecodeIni(bytes);
  return true;
}

bool WriteIni(QIODevice& device, const IniData& data, QByteArrayView trailing) {
  const QByteArray bytes = EncodeIni(data) + trailing.toByteArray();
  return device.write(bytes) == bytes.size();
}

FileResult LoadIni(const QString& path, IniData& data) {
  bool created = false;
  FileResult result = CreateIfMissing(path, &created);
  if (result && created) {
    data = IniData();  // first start: every field reads 0
    return result;
  }
  if (result) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !ReadIni(file, data))
      result = FileResult::Failure(file.errorString());
  }
  if (!result) data.OnTop = 0;
  return result;
}

FileResult SaveIni(const QString& path, const IniData& data) { return SaveIni(path, data, WriteIni); }

FileResult SaveIni(const QString& path, const IniData& data, const IniWriter& write) {
  // The bytes past offset 10 as they are now.
  QByteArray old;
  QFileInfo info(path);
  if (info.exists() || info.isSymLink()) {
    if (!info.isFile()) return FileResult::Failure(QStringLiteral("the settings file is not a plain file"));
    if (!info.isWritable()) return FileResult::Failure(QStringLiteral("the file is read-only"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return FileResult::Failure(file.errorString());
    old = file.readAll();
    if (file.error() != QFileDevice::NoError) return FileResult::Failure(file.errorString());
  }
  const QByteArrayView trailing = old.size() > kIniSize ? QByteArrayView(old).sliced(kIniSize) : QByteArrayView();
  return ReplaceFile(path, [&](QIODevice& device, QString*) { return write(device, data, trailing); });
}

}  // namespace kirimo
