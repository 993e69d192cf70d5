#include <langinfo.h>
#include <locale.h>

#include "platform/NumberFormat.h"

namespace Quenwick::Platform {

std::string CultureDecimalSeparator() {
  // newlocale with "" reads the culture from the environment into a private
  // locale object; the process's global locale (the host's) stays as it is.
  locale_t culture = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (culture == static_cast<locale_t>(nullptr)) return ".";
  const char* radix = ::nl_langinfo_l(RADIXCHAR, culture);
  std::string separator = (radix != nullptr && *radix != '\0') ? radix : ".";
  ::freelocale(culture);
  return separator;
}

}  // namespace Quenwick::Platform
