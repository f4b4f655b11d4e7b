#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

bool LoadIni(const QString& path, IniData& data) {
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) {
    // First start: the file is created empty and every field reads 0.
    QFile create(path);
    if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      data.OnTop = 0;
      return false;
    }
    create.close();
    data = IniData();
    return true;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !ReadIni(file, data)) {
    data.OnTop = 0;
    return false;
  }
  return true;
}

bool SaveIni(const QString& path, const IniData& data) { return SaveIni(path, data, WriteIni); }

bool SaveIni(const QString& path, const IniData& data, const IniWriter& write) {
  // The bytes past offset 10 as they are now.
  QByteArray old;
  QFileInfo info(path);
  if (info.exists() || info.isSymLink()) {
    QFile file(path);
    if (!info.isFile() || !info.isWritable() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    old = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  const QByteArrayView trailing = old.size() > kIniSize ? QByteArrayView(old).sliced(kIniSize) : QByteArrayView();
  if (!write(file, data, trailing)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace kirimo
