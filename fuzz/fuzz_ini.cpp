// The settings file "ini.dat": any bytes decode into the 10-byte record, the record
// encodes back to the bytes it came from, and the program's own load and save of an
// unchanged record give back the whole file (a short one filled up to 10 bytes).

#include "common.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kirimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
  QByteArray expected = input.first(qMin<qsizetype>(input.size(), kIniSize)).toByteArray();
  expected += QByteArray(kIniSize - expected.size(), '\0');
  const IniData ini = DecodeIni(input);
  fuzz::Check(EncodeIni(ini) == expected, "the record encodes back to its 10 bytes");
  fuzz::Check(DecodeIni(EncodeIni(ini)) == ini, "an encoded record decodes to itself");
  if (input.size() > kIniSize) expected += input.sliced(kIniSize).toByteArray();

  static QTemporaryDir dir;
  static const QString path = dir.filePath(QStringLiteral("ini.dat"));
  fuzz::Check(dir.isValid(), "temporary folder");
  {
    QFile file(path);
    fuzz::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the input");
    fuzz::Check(file.write(input.data(), input.size()) == input.size(), "write the input");
  }
  IniData loaded;
  fuzz::Check(LoadIni(path, loaded).ok, "a plain file always loads");
  fuzz::Check(loaded == ini, "the file loads as its bytes decode");
  fuzz::Check(SaveIni(path, loaded).ok, "the save succeeds");
  QFile file(path);
  fuzz::Check(file.open(QIODevice::ReadOnly), "read the saved file");
  fuzz::Check(file.readAll() == expected, "load and save give back every byte");
  fuzz::Check(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ==
                  QStringList{QStringLiteral("ini.dat")},
              "no temporary file is left behind");
  return 0;
}
