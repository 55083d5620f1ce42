// The register sheet's pages: for each, its dialog resource, titles and the
// fields in register order, shared by the page templates and the code that
// fills them.
#pragma once

#include <vector>

#include "platform/ui/ui.h"

struct RegisterField {
    int id;
    const char* label;  // null: unlabelled
};

struct RegisterPageLayout {
    int resource;
    const char* title;    // the tab
    const char* caption;  // the page dialog's own caption
    UiProc proc;
    std::vector<RegisterField> fields;
    int columns;
    int labelWidth;
    int fieldWidth;
    int wideFields;  // this many last fields take a whole row each (an accumulator)
};

extern const RegisterPageLayout registerPageR5900;
extern const RegisterPageLayout registerPageCop0;
extern const RegisterPageLayout registerPageCop1;
extern const RegisterPageLayout registerPageCop2F;
extern const RegisterPageLayout registerPageCop2C;
extern const RegisterPageLayout registerPageVu1F;
extern const RegisterPageLayout registerPageVu1C;

constexpr int registerPageCount = 7;
// In sheet order.
extern const RegisterPageLayout* const registerPageLayouts[registerPageCount];
