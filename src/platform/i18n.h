// Translation of user-visible texts through the "korim" message catalogue.
#pragma once

#include <libintl.h>

#define KORIM_TEXT_DOMAIN "korim"
#undef _
#define _(text) dgettext(KORIM_TEXT_DOMAIN, text)
// Marks a text for the catalogue without translating it here.
#define N_(text) (text)

// Binds the "korim" domain to its catalogue folder ("Langs/": folder/<code>/LC_MESSAGES/korim.mo)
// in UTF-8 and makes it the current domain. The locale comes from the
// environment first; where that is the plain "C" locale it becomes "C.UTF-8",
// because glibc ignores the LANGUAGE variable in the C locale.
void i18nBindDomain(const char* folder);

// Makes code the language of the following translations ("LANGUAGE=code");
// an empty code leaves the choice to the locale.
void i18nSetLanguage(const char* code);
