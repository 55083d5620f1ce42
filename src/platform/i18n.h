// Translation of user-visible texts through the "korim" message catalogue.
#pragma once

#include <libintl.h>

#define KORIM_TEXT_DOMAIN "korim"
#undef _
#define _(text) dgettext(KORIM_TEXT_DOMAIN, text)
// Marks a text for the catalogue without translating it here.
#define N_(text) (text)

// Makes code the language of the following translations ("LANGUAGE=code");
// an empty code leaves the choice to the locale.
void i18nSetLanguage(const char* code);
