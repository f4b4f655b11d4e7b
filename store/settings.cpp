#include "settings.h"

namespace kirimo {

IniData& TheIniData() {
  static IniData data;
  return data;
}

}  // namespace kirimo
