#include "platform/i18n.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

void i18nSetLanguage(const char* code) {
    setenv("LANGUAGE", code ? code : "", 1);
    // gettext caches what it looked up; setting the current domain again makes it look anew.
    textdomain(textdomain(nullptr));
}

void i18nBindDomain(const char* folder) {
    const char* locale = std::setlocale(LC_ALL, "");
    if (!locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
        std::setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain(KORIM_TEXT_DOMAIN, folder);
    // The toolkit shows UTF-8 whatever the locale's own character set.
    bind_textdomain_codeset(KORIM_TEXT_DOMAIN, "UTF-8");
    textdomain(KORIM_TEXT_DOMAIN);
}
