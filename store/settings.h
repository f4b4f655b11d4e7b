#pragma once
// The settings record "ini.dat" holds: window positions in twips and the always-on-top
// choice, five signed 16-bit fields. One instance per process, all zero at start.

#include <QtGlobal>

namespace kirimo {

struct IniData {
  qint16 MainLeft = 0;   // left edge of the main window
  qint16 EntryLeft = 0;  // left edge of the entry dialog
  qint16 MainTop = 0;    // top edge of the main window
  qint16 EntryTop = 0;   // top edge of the entry dialog
  qint16 OnTop = 0;      // 0 off, anything else on
};

IniData& TheIniData();

}  // namespace kirimo
