#include "logging.h"

namespace kirimo {

Q_LOGGING_CATEGORY(lcKirimo, "kirimo")

}  // namespace kirimo
