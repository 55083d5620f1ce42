#include "platform/i18n.h"

#include <cstdlib>

void i18nSetLanguage(const char* code) {
    setenv("LANGUAGE", code ? code : "", 1);
    // gettext caches what it looked up; setting the current domain again makes it look anew.
    textdomain(textdomain(nullptr));
}
