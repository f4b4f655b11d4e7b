/*
 * Converts the settings record to and from its bytes and loads or saves it as a file. Decoding and
 * encoding walk the same table of fields, so the table's order is the file layout.
 */
#include "settings.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <iterator>

namespace kirimo {

namespace {

// The fields in file order.
constexpr qint16 IniData::*kFields[] = {&IniData::MainLeft, &IniData::EntryLeft, &IniData::MainTop, &IniData::EntryTop,
                                        &IniData::OnTop};

}  // namespace

IniData DecodeIni(QByteArrayView bytes) {
  char image[kIniSize] = {};
  if (!bytes.isEmpty()) std::memcpy(image, bytes.data(), size_t(qMin<qsizetype>(bytes.size(), kIniSize)));
  IniData data;
  // Field i sits at offset 2 * i, so MainTop (i = 2) is at 4; the five fields fill kIniSize
  // exactly, and a sixth would run past the image.
  for (size_t i = 0; i < std::size(kFields); ++i) data.*kFields[i] = qFromLittleEndian<qint16>(image + 2 * i);
  return data;
}

QByteArray EncodeIni(const IniData& data) {
  QByteArray image(kIniSize, '\0');
  for (size_t i = 0; i < std::size(kFields); ++i) qToLittleEndian(data.*kFields[i], image.data() + 2 * i);
  return image;
}

bool WriteIni(QIODevice& device, const IniData& data, QByteArrayView trailing) {
  const QByteArray bytes = EncodeIni(data) + trailing.toByteArray();
  // A partial write and the -1 of a failed one both differ from the size.
  return device.write(bytes) == bytes.size();
}

FileResult LoadIni(const QString& path, IniData& data) {
  const HeadRead read = ReadHead(path, kIniSize, true);
  if (read.ok) {
    data = DecodeIni(read.head);  // a file just made is empty: every field reads 0
    return FileResult::Success();
  }
  data.OnTop = 0;
  return read;
}

FileResult SaveIni(const QString& path, const IniData& data) { return SaveIni(path, data, WriteIni); }

FileResult SaveIni(const QString& path, const IniData& data, const IniWriter& write) {
  ReplaceOptions options;
  options.carryFrom = kIniSize;  // the bytes past offset 10 stay as they are
  options.mustBeReadable = true;
  // The trailing view is empty because carryFrom has ReplaceFile bring the old bytes over itself.
  return ReplaceFile(
      path, [&](QIODevice& device) { return write(device, data, {}); }, options);
}

}  // namespace kirimo
