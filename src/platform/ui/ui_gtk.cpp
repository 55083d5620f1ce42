// The GTK 3 back end: shows the records and turns user actions into queued
// notifications. Signal handlers never call a procedure themselves.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "platform/console.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_view.h"

namespace {

// Set while the view itself changes widgets, so that their signals are not taken for the user's.
int muted = 0;
// A counter rather than a flag, so that scopes may nest: an inner Mute that ends leaves the outer
// one in force. GTK emits signals such as "changed" or "switch-page" inside the call that causes
// them, so the object has to live across the widget calls it is meant to silence.
struct Mute {
    Mute() { ++muted; }
    ~Mute() { --muted; }
};

// Ties a control record to its widgets and serves as the user data of its signal handlers. It
// keeps the window and id instead of a pointer to the record, and the handlers that need the
// record look it up through modelOf. GtkWin::controls owns it through a unique_ptr, so its address
// stays put while that vector grows.
struct GtkCtl {
    UiWindow window;
    int id;
    // For most kinds outer and inner are the same widget. They differ for list boxes and
    // multi-line edits, where outer is the scrolled window around the content. Place, size and
    // sensitivity go to outer; text, items and most signals belong to inner.
    GtkWidget* outer = nullptr;  // placed and enabled
    GtkWidget* inner = nullptr;  // holds the content
    // Set for list boxes alone, and borrowed: addControl gives up its own reference once the tree
    // view holds the model.
    GtkListStore* store = nullptr;
    // How many of the record's items the widget already shows. updateControl compares it with the
    // record to append just the new ones.
    int itemCount = 0;
    // Radio buttons: a hidden first member of the group, active while none of the others is.
    GtkWidget* groupHead = nullptr;
    // Where the last layout put it.
    int laidX = -1, laidY = -1, laidWidth = -1, laidHeight = -1;
};

// User data for onMenuActivate. The address is handed to g_signal_connect, which is why
// GtkWin::menuRefs holds these by unique_ptr and not by value: a growing vector would move them.
struct MenuRef {
    UiWindow window;
    int id;
};

// The view's side of a window record, reached through window->view and deleted in destroyWindow.
// One struct serves the different window kinds, and the methods tell them apart by which members
// are set: box and area mean a main window, fixed a dialog or page, notebook a sheet, statusBar a
// status bar.
struct GtkWin {
    GtkWidget* window = nullptr;  // the toplevel; null for pages and status bars
    GtkWidget* box = nullptr;     // main window: menu bar, picture, status bar
    GtkWidget* menuBar = nullptr;
    GtkWidget* area = nullptr;
    // A dialog has its own; a page borrows the one its sheet made for it in pageBoxes, so
    // destroying a page must leave this widget alone.
    GtkWidget* fixed = nullptr;  // dialogs and pages: where the controls sit
    GtkWidget* notebook = nullptr;
    GtkWidget* statusBar = nullptr;  // status-bar records
    GtkWidget* statusLabel = nullptr;
    // One empty container per entry of the sheet's pageSpecs, in the same order, so a page index
    // is also an index here.
    std::vector<GtkWidget*> pageBoxes;
    GdkPixbuf* background = nullptr;
    std::vector<std::unique_ptr<GtkCtl>> controls;
    std::vector<std::unique_ptr<MenuRef>> menuRefs;
    // The hidden group heads. They sit in no container, so no parent would free them: this list
    // stands for a reference of its own on each, given back in destroyWindow.
    std::vector<GtkWidget*> radioHeads;
};

// Gives null for a null window and also for one whose view is not set, so callers need a single
// test for both.
GtkWin* winOf(UiWindow window) { return window ? static_cast<GtkWin*>(window->view) : nullptr; }
GtkCtl* ctlOf(UiControl& control) { return static_cast<GtkCtl*>(control.view); }

// "&File" as GTK writes mnemonics: "_File"; "&&" is a plain '&', a plain '_' doubles.
std::string mnemonicText(const std::string& text) {
    std::string out;
    // For example "R&&D &my_file" becomes "R&D _my__file". An '&' at the very end has no follower,
    // so it counts as a mnemonic mark and comes out as '_'.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

// For widgets that show their text literally, without mnemonics: a single '&' is dropped and "&&"
// becomes one '&'. So "R&&D &Notes" gives "R&D Notes", and a lone '&' at the end disappears.
std::string plainText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && !(i + 1 < text.size() && text[i + 1] == '&')) continue;
        if (text[i] == '&') ++i;
        out += text[i];
    }
    return out;
}

// Text buffers get bare '\n' line ends while the record keeps "\r\n"; this is the way from record
// to widget, and withCrLf is the way back. It drops every '\r', not just those before a '\n'.
std::string withoutCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Expects bare '\n' line ends. Text that already has "\r\n" would come out with two '\r' before
// the '\n'.
std::string withCrLf(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

// Returns a new reference that the caller must release, or null when there is no usable picture.
// Callers take null as "show nothing".
GdkPixbuf* pixbufOf(const UiPicture* picture) {
    // The pixel data is handed over below as a bare pointer, so its length is checked first: 640
    // by 480 needs 640 * 480 * 3 = 921600 bytes. The cast makes the product a size_t before it can
    // overflow an int.
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->rgb.size() < static_cast<std::size_t>(picture->width) * picture->height * 3)
        return nullptr;
    // This first pixbuf merely points into picture->rgb, with rows packed at width * 3 bytes. The
    // copy has its own pixels, so the result stays valid when the picture record changes or goes
    // away.
    GdkPixbuf* shared = gdk_pixbuf_new_from_data(picture->rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture->width,
                                                 picture->height, picture->width * 3, nullptr, nullptr);
    GdkPixbuf* copy = gdk_pixbuf_copy(shared);
    g_object_unref(shared);
    return copy;
}

// A provider added to a style context affects that one widget and not its children, so callers
// pass the widget that draws the text. The context holds its own reference, hence the unref at the
// end.
void useCss(GtkWidget* widget, const char* rules) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, rules, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void useFixedFont(GtkWidget* widget) { useCss(widget, "* { font-family: monospace; }"); }

// Looks the record up afresh on each call. The result can be null, and the handlers test it before
// use.
UiControl* modelOf(GtkCtl* ctl) { return uiFindControl(ctl->window, ctl->id); }

// ---- Signal handlers: record the change, queue the notification ----

void onButtonClicked(GtkButton*, gpointer data) {
    // Needs just the id, so it does not look up the record.
    auto* ctl = static_cast<GtkCtl*>(data);
    if (!muted) uiQueueMessage(ctl->window, uiMsgCommand, uiCommandParam(ctl->id, uiNotifyClicked), 0);
}

// Check boxes report toggles; radio buttons every click, also on the one already checked.
void onToggled(GtkToggleButton* button, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    UiControl* control = modelOf(ctl);
    if (muted || !control) return;
    bool active = gtk_toggle_button_get_active(button);
    // GTK also emits "clicked" on the radio button that loses the mark when another of its group
    // is chosen. By then it is inactive: its record is cleared here without a notification, and
    // the newly chosen button reports itself through uiUserCheck.
    if (control->kind == uiRadio && !active) {
        control->checked = false;
        return;
    }
    uiUserCheck(ctl->window, *control, active);
}

// Runs for typing and for the text that act sets, since neither is muted. updateControl writes
// with Mute held, so its own changes do not come back here.
void onEntryChanged(GtkEditable* editable, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    UiControl* control = modelOf(ctl);
    if (!muted && control) uiUserSetText(ctl->window, *control, gtk_entry_get_text(GTK_ENTRY(editable)));
}

// Runs before the entry's default handler and stops the emission at the first character that is
// not a digit. The piece is refused as a whole: pasting "12a" inserts nothing, not "12". It does
// not look at muted, so text set by the program passes the same test.
void onDigitsInsert(GtkEditable* editable, gchar* text, gint length, gint*, gpointer) {
    // A negative length means that the text ends at its NUL; otherwise it need not have one, and
    // length is the limit.
    for (gint i = 0; length < 0 ? text[i] != '\0' : i < length; ++i)
        if (text[i] < '0' || text[i] > '9') {
            g_signal_stop_emission_by_name(editable, "insert-text");
            return;
        }
}

// Copies the whole buffer on each change and turns its line ends back into "\r\n" before the
// record gets it. The text returned by GTK is a fresh allocation, hence the g_free.
void onBufferChanged(GtkTextBuffer* buffer, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    UiControl* control = modelOf(ctl);
    if (muted || !control) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    uiUserSetText(ctl->window, *control, withCrLf(text));
    g_free(text);
}

// With no entry active GTK reports -1, which is passed on as the selection.
void onComboChanged(GtkComboBox* combo, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    UiControl* control = modelOf(ctl);
    if (!muted && control) uiUserSelect(ctl->window, *control, gtk_combo_box_get_active(combo));
}

// Returns the row number, or -1 when nothing is selected. The model is a flat list, so the path
// has one index and that index is the row. The path is a copy and has to be freed.
int selectedRow(GtkTreeSelection* selection) {
    GtkTreeModel* model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

void onListSelection(GtkTreeSelection* selection, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    UiControl* control = modelOf(ctl);
    if (!muted && control) uiUserSelect(ctl->window, *control, selectedRow(selection));
}

// Sends just the double-click notification. The row itself was reported before that by
// onListSelection, when it became selected.
void onRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    if (!muted) uiQueueMessage(ctl->window, uiMsgCommand, uiCommandParam(ctl->id, uiNotifyDoubleClick), 0);
}

// Turns the scroll bar into a pair of direction keys: a step or page movement is sent as a message
// with the action and the control's id, and the program decides what moves.
gboolean onScroll(GtkRange*, GtkScrollType type, gdouble, gpointer data) {
    auto* ctl = static_cast<GtkCtl*>(data);
    // -1 stands for movements without a counterpart below, such as dragging the thumb; these send
    // nothing.
    int action = -1;
    switch (type) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
        action = uiScrollLineUp;
        break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
        action = uiScrollLineDown;
        break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
        action = uiScrollPageUp;
        break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
        action = uiScrollPageDown;
        break;
    default:
        break;
    }
    if (action >= 0 && !muted) uiQueueMessage(ctl->window, uiMsgVScroll, action, ctl->id);
    // TRUE keeps GTK's default handler from changing the adjustment, so it stays at the 50 of 0 to
    // 100 that addControl gave it and there is room to scroll both ways.
    return TRUE;  // the thumb stays in the middle
}

// TRUE stops GTK from destroying the window on its own. The widgets go when destroyWindow is
// called, so the record and its view stay in step.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    uiQueueMessage(static_cast<UiWindow>(data), uiMsgClose, 0, 0);
    return TRUE;
}

// Connected to the toplevel, so it sees a key before the focused control does. Escape becomes a
// click on the cancel id, whether or not a control has that id; FALSE lets the other keys go on to
// the control.
gboolean onDialogKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    uiQueueMessage(static_cast<UiWindow>(data), uiMsgCommand, uiCommandParam(uiIdCancel, uiNotifyClicked), 0);
    return TRUE;
}

// Paints the picture unscaled from the top left corner. Without a picture nothing is painted.
gboolean onDrawBackground(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* win = static_cast<GtkWin*>(data);
    if (win->background) {
        gdk_cairo_set_source_pixbuf(cr, win->background, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

// A check item has already toggled itself when this runs, so the mark is set back to what the menu
// record says before the command is posted. The program changes it, if it wants to, through
// updateMenuItem.
void onMenuActivate(GtkMenuItem* item, gpointer data) {
    auto* ref = static_cast<MenuRef*>(data);
    if (muted) return;
    // The check mark belongs to the program: undo GTK's own toggle.
    if (GTK_IS_CHECK_MENU_ITEM(item) && uiIsLive(ref->window) && ref->window->menu) {
        // Setting the mark activates the item again and so re-enters this handler; the muted test
        // above ends that inner call. Without it the command would be posted twice.
        Mute mute;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), uiMenuIsChecked(ref->window->menu, ref->id));
    }
    uiPostCommand(ref->window, ref->id);
}

// Posts the change instead of making it inside the signal, while the notebook is still switching.
// The sheet and the index are captured by value because the work runs after this call has
// returned.
void onSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer data) {
    auto* sheet = static_cast<UiWindow>(data);
    if (!muted) uiPost([sheet, index] { uiSheetSelectPage(sheet, static_cast<int>(index)); });
}

// Hides the console instead of destroying it, so consoleWrite can go on adding lines and
// consoleOpen can show the same window again with its text.
gboolean onConsoleDelete(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);
    return TRUE;
}

// The user data is the pattern string that fileDialog copied for this filter. An entry without a
// display name does not match.
gboolean matchFilter(const GtkFileFilterInfo* info, gpointer data) {
    return info->display_name && uiFilePatternMatches(static_cast<const char*>(data), info->display_name);
}


// ---- Layout ----
//
// A template places its controls in pixels, but a text's room depends on the
// language and the theme. The toolkit lays each dialog out again from the
// template and the sizes the widgets ask for: a control gets at least its
// template size and at least what its text needs; what stood to the right of
// it or below it moves on by as much, keeping the template's gaps; controls
// that shared a column or a row in the template keep sharing it; a group box
// grows around its members; the buttons along the right edge stay there.

struct LayoutBox {
    // Lower case is what the template says and does not change during a layout; upper case is the
    // result. layOut fills the first four members by position, so they have to stay first and in
    // this order. A control keeps one index in Layout::boxes throughout, and the other lists refer
    // to it by that index.
    int x, y, w, h;      // the template's
    int X = 0, Y = 0, W = 0, H = 0;  // laid out
    bool group = false;
    bool button = false;
    int container = -1;  // the innermost group box holding it
    // Null for controls that keep their template size; the layout then takes w and h without
    // measuring.
    GtkWidget* widget = nullptr;
};

// The ranges are half open, so neighbours that touch do not overlap: 0 to 10 and 10 to 20 give
// false.
bool rangesOverlap(int a, int aLength, int b, int bLength) { return a < b + bLength && b < a + aLength; }

// Compares template coordinates; a shared edge still counts as inside.
bool inside(const LayoutBox& inner, const LayoutBox& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// A size request set on the widget raises what it asks for, so this is at least the request made
// in addControl or by the last layout.
int naturalWidth(GtkWidget* widget) {
    gint minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(widget, &minimum, &natural);
    return std::max(minimum, natural);
}

// Needs the final width, because the height a widget asks for can depend on it. That is why run
// settles the widths first.
int naturalHeight(GtkWidget* widget, int width) {
    gint minimum = 0, natural = 0;
    gtk_widget_get_preferred_height_for_width(widget, width, &minimum, &natural);
    return std::max(minimum, natural);
}

// Controls whose template size is their size whatever they hold.
bool keepsTemplateSize(const UiControl& control) {
    return control.kind == uiPicture || control.kind == uiListBox || control.kind == uiScrollBar ||
           (control.kind == uiEdit && (control.style & uiStyleMultiline));
}

// Works out positions from plain numbers and moves no widget itself. The caller fills boxes, width
// and height, calls run once, and reads X, Y, W and H of each box together with outWidth and
// outHeight.
class Layout {
public:
    std::vector<LayoutBox> boxes;
    int width = 0, height = 0;        // the template's
    int outWidth = 0, outHeight = 0;  // laid out

    // The order matters. Containers come first because rightOf and bottomOf need the group
    // paddings. Heights depend on the final widths, and vertical compares the final horizontal
    // ranges, so both wait until the right-hand buttons have moved.
    void run() {
        findContainers();
        horizontal();
        anchorRightEdge();
        // Groups start from their template height and grow in bottomOf, once their members have a
        // place.
        for (auto& box : boxes)
            box.H = box.group ? box.h : std::max(box.h, box.widget ? naturalHeight(box.widget, box.W) : 0);
        vertical();
    }

private:
    // Taken from the template and added back when a group grows. A group from x 10 to 210 whose
    // rightmost member ends at 195 has a right padding of 15.
    std::vector<int> groupRight, groupBottom;  // padding between members and the box's edge

    // Finds the innermost group around each box, then measures how far the members of each group
    // stay from its right and bottom edges.
    void findContainers() {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            int best = -1;
            for (std::size_t g = 0; g < boxes.size(); ++g) {
                if (g == i || !boxes[g].group || !inside(boxes[i], boxes[g])) continue;
                // A group that lies inside the best one so far is the tighter fit, so with nested
                // groups the inner one wins whatever the order of the boxes.
                if (best < 0 || inside(boxes[g], boxes[best])) best = static_cast<int>(g);
            }
            boxes[i].container = best;
        }
        groupRight.assign(boxes.size(), 0);
        groupBottom.assign(boxes.size(), 0);
        for (std::size_t g = 0; g < boxes.size(); ++g) {
            if (!boxes[g].group) continue;
            // Starts at the group's own left and top edges, so a group without members gets its
            // whole size as padding; rightOf and bottomOf then find no member to apply it to.
            int right = boxes[g].x, bottom = boxes[g].y;
            for (const auto& box : boxes)
                if (&box != &boxes[g] && box.container == static_cast<int>(g)) {
                    right = std::max(right, box.x + box.w);
                    bottom = std::max(bottom, box.y + box.h);
                }
            groupRight[g] = boxes[g].x + boxes[g].w - right;
            groupBottom[g] = boxes[g].y + boxes[g].h - bottom;
        }
    }

    // A group box's laid-out right and bottom edges follow its members.
    int rightOf(int i) {
        // Not a plain getter: for a group it also widens box.W to hold its members, going down
        // into nested groups. With X 10, a member now ending at 240 and a padding of 15, W becomes
        // 240 + 15 - 10 = 245. It takes the maximum, so a group does not get narrower here.
        LayoutBox& box = boxes[i];
        if (box.group) {
            for (std::size_t c = 0; c < boxes.size(); ++c)
                if (boxes[c].container == i) box.W = std::max(box.W, rightOf(static_cast<int>(c)) + groupRight[i] - box.X);
        }
        return box.X + box.W;
    }

    int bottomOf(int i) {
        // The vertical counterpart of rightOf, with the same side effect on box.H.
        LayoutBox& box = boxes[i];
        if (box.group) {
            for (std::size_t c = 0; c < boxes.size(); ++c)
                if (boxes[c].container == i)
                    box.H = std::max(box.H, bottomOf(static_cast<int>(c)) + groupBottom[i] - box.Y);
        }
        return box.Y + box.H;
    }

    // Indices grouped by one template coordinate, in its order.
    template <class Key>
    std::vector<std::vector<int>> lines(Key key) {
        // Gathers boxes whose key is exactly equal, in rising order; one pixel of difference makes
        // a separate line. With x values 10, 80, 10 the result is {0, 2}, {1}. The stable sort
        // keeps boxes with equal keys in index order.
        std::vector<int> order(boxes.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(boxes[a]) < key(boxes[b]); });
        std::vector<std::vector<int>> result;
        for (int i : order) {
            if (result.empty() || key(boxes[result.back().front()]) != key(boxes[i])) result.emplace_back();
            result.back().push_back(i);
        }
        return result;
    }

    void horizontal() {
        // The width each box must have at least: first its template width or what its text asks
        // for, later raised to reach a shared right edge.
        std::vector<int> least(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            least[i] = std::max(boxes[i].w, boxes[i].widget ? naturalWidth(boxes[i].widget) : 0);
        // Controls that ended at one edge in the template end at one edge
        // again: the narrower ones stretch (buttons keep their own width),
        // and what stands right of them moves on.
        const auto edges = lines([](const LayoutBox& box) { return box.x + box.w; });
        // Stretching one control can push others to the right and so move another shared edge,
        // which calls for placing everything again. The loop ends when a round stretches nothing,
        // and after 8 rounds at the latest.
        for (int round = 0; round < 8; ++round) {
            placeColumns(least);
            bool stretched = false;
            for (const auto& edge : edges) {
                // A control that shares its right edge with no other has nothing to line up with.
                if (edge.size() < 2) continue;
                int right = 0;
                // If two controls at x 10 both ended at 60 and one now needs a width of 80, the
                // edge moves to 90 and the other one's least width becomes 80 as well. Groups are
                // left out because their width follows from their members.
                for (int i : edge) right = std::max(right, rightOf(i));
                for (int i : edge)
                    if (!boxes[i].group && !boxes[i].button && right - boxes[i].X > least[i]) {
                        least[i] = right - boxes[i].X;
                        stretched = true;
                    }
            }
            if (!stretched) break;
        }
        int templateRight = 0, right = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            templateRight = std::max(templateRight, boxes[i].x + boxes[i].w);
            right = std::max(right, rightOf(static_cast<int>(i)));
        }
        // Keeps the template's right margin, but at least 5 pixels. With a template 300 wide whose
        // controls end at 290, a layout that reaches 330 gives 330 + 10 = 340. The result is not
        // below the template's width.
        outWidth = std::max(width, right + std::max(5, width - templateRight));
    }

    void placeColumns(const std::vector<int>& least) {
        // Widths start afresh in each round. rightOf only makes groups wider, so a width left over
        // from an earlier round would stick.
        for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i].W = least[i];
        // Columns go from left to right. A box that ends left of another in the template also
        // starts left of it, as widths are at least 1, so its X is already final when it is used
        // here. The same holds for the members of a group on the left.
        for (const auto& column : lines([](const LayoutBox& box) { return box.x; })) {
            // The column starts at its template place and moves right as far as its most demanding
            // member needs; then the whole column gets that one X.
            int X = boxes[column.front()].x;
            for (int i : column) {
                const LayoutBox& box = boxes[i];
                for (std::size_t j = 0; j < boxes.size(); ++j) {
                    const LayoutBox& left = boxes[j];
                    // Counts just the boxes that were wholly to the left and shared some height
                    // with this one; what stands above or below does not push it sideways.
                    if (left.x + left.w > box.x || !rangesOverlap(left.y, left.h, box.y, box.h)) continue;
                    // Keeps the template's gap. If the left box ended at 60 and this one began at
                    // 70, and the left one now ends at 90, X becomes at least 100.
                    X = std::max(X, rightOf(static_cast<int>(j)) + box.x - (left.x + left.w));
                }
                if (box.container >= 0)
                    X = std::max(X, boxes[box.container].X + box.x - boxes[box.container].x);
            }
            for (int i : column) boxes[i].X = X;
        }
    }

    // The buttons of a bar along the bottom edge that stood at the right
    // edge of the template stay at the right edge.
    void anchorRightEdge() {
        // Without growth the right-hand buttons are already where the template had them.
        const int growth = outWidth - width;
        if (growth <= 0) return;
        for (auto row : lines([](const LayoutBox& box) { return box.y; })) {
            const int y = boxes[row.front()].y;
            // A row counts as the bottom bar when no box of another row reaches below its top
            // edge. Buttons beside a list that goes further down are therefore left alone.
            bool bottomBar = true;
            for (const auto& box : boxes)
                if (box.y != y && box.y + box.h > y) bottomBar = false;
            if (!bottomBar) continue;
            // From here on the row holds just the buttons that begin in the right half of the
            // template. It is a copy, so boxes itself is not changed.
            std::erase_if(row, [&](int i) { return !boxes[i].button || boxes[i].x <= width / 2; });
            if (row.empty()) continue;
            std::sort(row.begin(), row.end(), [&](int a, int b) { return boxes[a].x < boxes[b].x; });
            const LayoutBox& last = boxes[row.back()];
            // A last button more than 20 pixels away from the edge was not placed at the edge, so
            // the row stays as it is.
            if (width - (last.x + last.w) > 20) continue;
            // Goes from right to left, keeping the template's gaps. With a width of 300 grown to
            // 340, a last button at 220 that is 70 wide ends at 330 and gets X 260. The one before
            // it, at 140 and 70 wide, keeps its gap of 10, ends at 250 and gets X 180.
            int edge = outWidth - (width - (last.x + last.w));
            for (auto it = row.rbegin(); it != row.rend(); ++it) {
                LayoutBox& box = boxes[*it];
                // The maximum means that a button moves only to the right, so it cannot slide back
                // over something that horizontal placed to its left.
                box.X = std::max(box.X, edge - box.W);
                edge = box.X - (box.x - (it + 1 != row.rend() ? boxes[*(it + 1)].x + boxes[*(it + 1)].w : box.x));
            }
        }
    }

    // Works like placeColumns, turned by a quarter: rows go from top to bottom, and each gets one
    // Y that clears everything above it.
    void vertical() {
        for (const auto& row : lines([](const LayoutBox& box) { return box.y; })) {
            int Y = boxes[row.front()].y;
            for (int i : row) {
                const LayoutBox& box = boxes[i];
                for (std::size_t j = 0; j < boxes.size(); ++j) {
                    const LayoutBox& above = boxes[j];
                    if (above.y + above.h > box.y) continue;
                    // Uses the laid-out horizontal ranges, not the template's. A control that has
                    // become wider may now reach over one that it did not touch before, and that
                    // one has to move down as well.
                    if (!rangesOverlap(above.X, rightOf(static_cast<int>(j)) - above.X, box.X, box.W)) continue;
                    Y = std::max(Y, bottomOf(static_cast<int>(j)) + box.y - (above.y + above.h));
                }
                if (box.container >= 0) Y = std::max(Y, boxes[box.container].Y + box.y - boxes[box.container].y);
            }
            for (int i : row) boxes[i].Y = Y;
        }
        int templateBottom = 0, bottom = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            templateBottom = std::max(templateBottom, boxes[i].y + boxes[i].h);
            bottom = std::max(bottom, bottomOf(static_cast<int>(i)));
            // The buttons may have moved after outWidth was worked out, and groups may have grown
            // around them, so the width is raised again where less than 5 pixels would be left at
            // the right.
            outWidth = std::max(outWidth, rightOf(static_cast<int>(i)) + 5);
        }
        // Keeps the template's bottom margin, again at least 5 pixels, and does not go below the
        // template's height.
        outHeight = std::max(height, bottom + std::max(5, height - templateBottom));
    }
};

// Carries the state of the records over to GTK widgets. Calls from the program go from record to
// widget with Mute held where widgets would answer with a signal; user actions go the other way
// through the handlers above. Changed controls only mark their window in pendingLayout, and the
// layout itself runs before the next events are handled.
class GtkView final : public UiView {
public:
    bool headless() const override { return false; }

    // Pending layouts come first so that the events handled next, drawing among them, meet the
    // final sizes. A blocking call waits for one event and reports true whatever it was. Otherwise
    // at most 64 events are handled, so that a steady stream cannot hold up the caller, and the
    // result says whether there were any.
    bool iterate(bool block) override {
        layOutPending();
        if (block) {
            gtk_main_iteration_do(TRUE);
            return true;
        }
        bool did = false;
        for (int i = 0; i < 64 && gtk_events_pending(); ++i) {
            gtk_main_iteration_do(FALSE);
            did = true;
        }
        return did;
    }

    // Null means the default context, the one gtk_main_iteration_do waits on, so a blocking
    // iterate returns even without an event.
    void wake() override { g_main_context_wakeup(nullptr); }

    // Brings the screen up to date without a running loop. The flush sends the requests that are
    // still buffered and the sync waits until the display server has dealt with them; 256 bounds
    // the events handled on the way.
    void flush() override {
        layOutPending();
        for (int i = 0; i < 256 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
        if (GdkDisplay* display = gdk_display_get_default()) {
            gdk_display_flush(display);
            gdk_display_sync(display);
        }
    }

    void createWindow(UiWindow window) override {
        auto* win = new GtkWin;
        // Set before the rest is built, because sizeMainArea, updateWindow and addControl get hold
        // of the GtkWin through the record.
        window->view = win;
        win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* top = GTK_WINDOW(win->window);
        gtk_window_set_title(top, window->title.c_str());
        // A window that cannot be resized takes the size its content asks for. This is how the
        // size requests made by sizeMainArea and layOut end up as the size of the window.
        gtk_window_set_resizable(top, FALSE);
        g_signal_connect(win->window, "delete-event", G_CALLBACK(onDelete), window);
        GtkWin* owner = winOf(window->owner);
        if (owner && owner->window) {
            gtk_window_set_transient_for(top, GTK_WINDOW(owner->window));
            gtk_window_set_position(top, GTK_WIN_POS_CENTER_ON_PARENT);
        }
        switch (window->kind) {
        case UiKind::window:
            gtk_window_move(top, window->x, window->y);
            win->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            win->area = gtk_drawing_area_new();
            g_signal_connect(win->area, "draw", G_CALLBACK(onDrawBackground), win);
            gtk_box_pack_start(GTK_BOX(win->box), win->area, TRUE, TRUE, 0);
            // Runs while there is no menu bar or view of a status bar yet, so these count as 0
            // here; moveWindow works the size out again later.
            sizeMainArea(window);
            gtk_container_add(GTK_CONTAINER(win->window), win->box);
            updateWindow(window);
            break;
        case UiKind::dialog:
            gtk_window_set_modal(top, TRUE);
            gtk_window_set_type_hint(top, GDK_WINDOW_TYPE_HINT_DIALOG);
            g_signal_connect(win->window, "key-press-event", G_CALLBACK(onDialogKey), window);
            win->fixed = gtk_fixed_new();
            // The template's size for a start; layOut replaces it by the size it has worked out.
            gtk_widget_set_size_request(win->fixed, window->width, window->height);
            gtk_container_add(GTK_CONTAINER(win->window), win->fixed);
            for (auto& control : window->controls) addControl(window, control);
            break;
        case UiKind::sheet: {
            // A modeless sheet stays usable beside the modal dialog that owns
            // it: in a window group of its own, the dialog's grab leaves it alone.
            GtkWindowGroup* group = gtk_window_group_new();
            gtk_window_group_add_window(group, top);
            g_object_unref(group);
            win->notebook = gtk_notebook_new();
            // Makes just the empty tab pages. Their controls come with addPage, once a page has a
            // record.
            for (const auto& pageEntry : window->pageSpecs) {
                GtkWidget* page = gtk_fixed_new();
                gtk_widget_set_size_request(page, window->width, window->height);
                gtk_notebook_append_page(GTK_NOTEBOOK(win->notebook), page,
                                         gtk_label_new(pageEntry.title ? pageEntry.title : ""));
                win->pageBoxes.push_back(page);
            }
            // Connected after the pages are in: adding the first page to an empty notebook already
            // switches to it, and that is not the user's doing.
            g_signal_connect(win->notebook, "switch-page", G_CALLBACK(onSwitchPage), window);
            gtk_container_add(GTK_CONTAINER(win->window), win->notebook);
            break;
        }
        default:
            break;
        }
    }

    void destroyWindow(UiWindow window) override {
        // Comes before the test for a view, so that layOutPending does not meet this window
        // afterwards.
        pendingLayout.erase(window);
        GtkWin* win = winOf(window);
        if (!win) return;
        Mute mute;
        // A page owns its controls but not the container they sit in, which belongs to the sheet's
        // notebook. Destroying the sheet's window destroys those controls too, so a page has to be
        // destroyed before its sheet, and a status bar likewise before its owner.
        if (window->kind == UiKind::page) {
            for (auto& ctl : win->controls) gtk_widget_destroy(ctl->outer);
        } else if (window->kind == UiKind::statusBar) {
            gtk_widget_destroy(win->statusBar);
        } else if (win->window) {
            gtk_widget_destroy(win->window);
        }
        if (win->background) g_object_unref(win->background);
        for (GtkWidget* head : win->radioHeads) {
            gtk_widget_destroy(head);
            g_object_unref(head);
        }
        // The records outlive their widgets. Without a view, updateControl and act leave a control
        // alone.
        for (auto& control : window->controls) control.view = nullptr;
        if (window->menu) clearMenuViews(window->menu);
        // Comes after the widgets are gone, because this frees the GtkCtl and MenuRef objects that
        // their signal handlers were given.
        delete win;
        window->view = nullptr;
    }

    void showWindow(UiWindow window) override {
        GtkWin* win = winOf(window);
        if (!win || !win->window) return;
        if (window->visible) {
            // Hidden widgets ask for no room: the controls show first, so
            // that the layout can measure them before the window appears.
            if (win->fixed) gtk_widget_show_all(win->fixed);
            layOut(window);
            gtk_widget_show_all(win->window);
        }
        else
            gtk_widget_hide(win->window);
    }

    void moveWindow(UiWindow window) override {
        GtkWin* win = winOf(window);
        if (!win || !win->window) return;
        gtk_window_move(GTK_WINDOW(win->window), window->x, window->y);
        // A main window is sized through its drawing area, so that the bars get their share. The
        // others are resized directly, with at least 1 because GTK does not accept zero.
        if (win->box)
            sizeMainArea(window);
        else
            gtk_window_resize(GTK_WINDOW(win->window), std::max(window->width, 1), std::max(window->height, 1));
    }

    void updateWindow(UiWindow window) override {
        GtkWin* win = winOf(window);
        if (!win || !win->window) return;
        gtk_window_set_title(GTK_WINDOW(win->window), window->title.c_str());
        if (win->area) {
            // pixbufOf returns a new reference each time, so the old one is given back first. The
            // result may be null, and then the area is drawn without a picture.
            if (win->background) g_object_unref(win->background);
            win->background = pixbufOf(window->background);
            gtk_widget_queue_draw(win->area);
        }
    }

    // Builds the widget for one record, connects its signals and then lets updateControl fill in
    // the content. Windows without a fixed container, that is main windows, sheets and status
    // bars, are skipped.
    void addControl(UiWindow window, UiControl& control) override {
        GtkWin* win = winOf(window);
        if (!win || !win->fixed) return;
        auto owned = std::make_unique<GtkCtl>();
        GtkCtl* ctl = owned.get();
        ctl->window = window;
        ctl->id = control.id;
        switch (control.kind) {
        case uiStatic:
            ctl->inner = ctl->outer = gtk_label_new(nullptr);
            gtk_label_set_xalign(GTK_LABEL(ctl->inner), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(ctl->inner), 0.0f);
            break;
        case uiButton:
            ctl->inner = ctl->outer = gtk_button_new_with_mnemonic("");
            g_signal_connect(ctl->inner, "clicked", G_CALLBACK(onButtonClicked), ctl);
            break;
        case uiCheckBox:
            ctl->inner = ctl->outer = gtk_check_button_new_with_mnemonic("");
            g_signal_connect(ctl->inner, "toggled", G_CALLBACK(onToggled), ctl);
            break;
        case uiRadio: {
            // Looks for a radio button of the same radioGroup that is already in this window and
            // shares its head. The new control is not in the list yet, so the first of a group
            // finds none and makes the head below.
            for (auto& other : win->controls)
                if (UiControl* model = modelOf(other.get()))
                    if (model->kind == uiRadio && model->radioGroup == control.radioGroup)
                        ctl->groupHead = other->groupHead;
            if (!ctl->groupHead) {
                Mute mute;
                // A radio button made without a group starts out active. Giving that part to the
                // hidden head lets the visible buttons start unchecked, which GTK does not allow
                // for a whole group.
                ctl->groupHead = gtk_radio_button_new(nullptr);
                // Takes over the floating reference, since no container will; radioHeads stands
                // for it from here on.
                g_object_ref_sink(ctl->groupHead);
                win->radioHeads.push_back(ctl->groupHead);
            }
            ctl->inner = ctl->outer =
                gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(ctl->groupHead), "");
            g_signal_connect(ctl->inner, "clicked", G_CALLBACK(onToggled), ctl);
            break;
        }
        case uiGroupBox:
            ctl->inner = ctl->outer = gtk_frame_new(nullptr);
            break;
        case uiEdit:
            if (control.style & uiStyleMultiline) {
                ctl->outer = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(ctl->outer), GTK_SHADOW_IN);
                ctl->inner = gtk_text_view_new();
                gtk_container_add(GTK_CONTAINER(ctl->outer), ctl->inner);
                gtk_text_view_set_editable(GTK_TEXT_VIEW(ctl->inner), !(control.style & uiStyleReadOnly));
                g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ctl->inner)), "changed",
                                 G_CALLBACK(onBufferChanged), ctl);
            } else {
                ctl->inner = ctl->outer = gtk_entry_new();
                if (control.style & uiStyleDense)
                    useCss(ctl->inner, "entry { font-family: monospace; font-size: 8pt; min-height: 0; "
                                       "padding: 1px 4px; }");
                gtk_editable_set_editable(GTK_EDITABLE(ctl->inner), !(control.style & uiStyleReadOnly));
                // An entry asks by default for far more room than a short field has. With one
                // character as its wish, the template's width decides.
                gtk_entry_set_width_chars(GTK_ENTRY(ctl->inner), 1);
                g_signal_connect(ctl->inner, "changed", G_CALLBACK(onEntryChanged), ctl);
                if (control.style & uiStyleDigits)
                    g_signal_connect(ctl->inner, "insert-text", G_CALLBACK(onDigitsInsert), ctl);
            }
            break;
        case uiComboList:
            ctl->inner = ctl->outer = gtk_combo_box_text_new();
            g_signal_connect(ctl->inner, "changed", G_CALLBACK(onComboChanged), ctl);
            break;
        case uiListBox: {
            ctl->outer = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(ctl->outer), GTK_SHADOW_IN);
            ctl->store = gtk_list_store_new(1, G_TYPE_STRING);
            ctl->inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(ctl->store));
            // The tree view has its own reference now, so the store lives as long as the view does
            // and ctl->store stays usable until then.
            g_object_unref(ctl->store);
            gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(ctl->inner), FALSE);
            GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
            if (control.style & uiStyleDense) {
                g_object_set(renderer, "ypad", 0, nullptr);
                useCss(ctl->inner, "treeview { font-family: monospace; font-size: 8pt; "
                                   "-GtkTreeView-vertical-separator: 0; -GtkTreeView-expander-size: 0; }");
            }
            gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(ctl->inner), -1, "", renderer, "text", 0,
                                                        nullptr);
            gtk_container_add(GTK_CONTAINER(ctl->outer), ctl->inner);
            g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(ctl->inner)), "changed",
                             G_CALLBACK(onListSelection), ctl);
            g_signal_connect(ctl->inner, "row-activated", G_CALLBACK(onRowActivated), ctl);
            break;
        }
        case uiScrollBar: {
            // The value sits at 50 in a range of 0 to 100, which leaves both directions open.
            // onScroll keeps it there.
            GtkAdjustment* range = gtk_adjustment_new(50, 0, 100, 1, 10, 0);
            ctl->inner = ctl->outer = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, range);
            g_signal_connect(ctl->inner, "change-value", G_CALLBACK(onScroll), ctl);
            break;
        }
        case uiPicture: {
            GdkPixbuf* picture = pixbufOf(control.picture);
            // The image takes a reference of its own, so the one from pixbufOf is released right
            // after.
            ctl->inner = ctl->outer = picture ? gtk_image_new_from_pixbuf(picture) : gtk_image_new();
            if (picture) g_object_unref(picture);
            break;
        }
        }
        if (window->fixedFont) useFixedFont(ctl->inner);
        gtk_widget_set_size_request(ctl->outer, std::max(control.width, 1), std::max(control.height, 1));
        gtk_fixed_put(GTK_FIXED(win->fixed), ctl->outer, control.x, control.y);
        // updateControl finds the widgets through control.view, so this has to be set before it is
        // called below.
        control.view = ctl;
        win->controls.push_back(std::move(owned));
        updateControl(window, control);
        if (window->visible || window->kind == UiKind::page) gtk_widget_show_all(ctl->outer);
    }

    // Brings the widgets in line with the record and may be called at any time after addControl.
    // Where setting a value again would disturb the user, such as moving the cursor or scrolling a
    // list, the present state is compared first.
    void updateControl(UiWindow window, UiControl& control) override {
        GtkCtl* ctl = ctlOf(control);
        if (!ctl) return;
        // Texts and items change what a control needs; the window is laid out
        // again before the toolkit next draws it.
        if (window && (window->visible || window->kind == UiKind::page)) pendingLayout.insert(window);
        Mute mute;
        gtk_widget_set_sensitive(ctl->outer, control.enabled);
        switch (control.kind) {
        case uiStatic:
            gtk_label_set_text(GTK_LABEL(ctl->inner), plainText(control.text).c_str());
            break;
        case uiButton:
        case uiCheckBox:
        case uiRadio:
            gtk_button_set_label(GTK_BUTTON(ctl->inner), mnemonicText(control.text).c_str());
            // GTK cannot switch a radio button off directly; another one of its group has to
            // become active. So an unchecked record whose button is still active activates the
            // hidden head, which leaves the visible ones of the group empty.
            if (control.kind == uiCheckBox || control.checked)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ctl->inner), control.checked);
            else if (control.kind == uiRadio && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ctl->inner)))
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ctl->groupHead), TRUE);
            break;
        case uiGroupBox:
            gtk_frame_set_label(GTK_FRAME(ctl->inner), plainText(control.text).c_str());
            break;
        case uiEdit:
            if (control.style & uiStyleMultiline) {
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ctl->inner));
                // Compared in the buffer's form, without '\r'. An unchanged text is not set again,
                // because that would lose the cursor's place and the selection.
                std::string shown = withoutCarriageReturns(control.text);
                GtkTextIter start, end;
                gtk_text_buffer_get_bounds(buffer, &start, &end);
                gchar* current = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                if (shown != current) gtk_text_buffer_set_text(buffer, shown.c_str(), -1);
                g_free(current);
            } else {
                // The limit is set before the text, so a longer text is cut to it; 0 means no
                // limit.
                gtk_entry_set_max_length(GTK_ENTRY(ctl->inner), control.limit);
                if (control.text != gtk_entry_get_text(GTK_ENTRY(ctl->inner)))
                    gtk_entry_set_text(GTK_ENTRY(ctl->inner), control.text.c_str());
            }
            break;
        case uiComboList: {
            GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(ctl->inner);
            // Items already shown are taken as unchanged and are not compared. With 3 shown and 5
            // in the record, items 3 and 4 are appended; with 2 in the record, the list is emptied
            // and filled again.
            if (ctl->itemCount > static_cast<int>(control.items.size())) {
                gtk_combo_box_text_remove_all(combo);
                ctl->itemCount = 0;
            }
            for (; ctl->itemCount < static_cast<int>(control.items.size()); ++ctl->itemCount)
                gtk_combo_box_text_append_text(combo, control.items[ctl->itemCount].c_str());
            // A selection of -1 leaves the box without an active entry.
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), control.selection);
            break;
        }
        case uiListBox: {
            if (ctl->itemCount > static_cast<int>(control.items.size())) {
                gtk_list_store_clear(ctl->store);
                ctl->itemCount = 0;
            }
            for (; ctl->itemCount < static_cast<int>(control.items.size()); ++ctl->itemCount) {
                GtkTreeIter iter;
                gtk_list_store_append(ctl->store, &iter);
                gtk_list_store_set(ctl->store, &iter, 0, control.items[ctl->itemCount].c_str(), -1);
            }
            GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(ctl->inner));
            // The row is selected and scrolled into view only if it is not the selected one
            // already, so an update for another reason leaves the user's scroll position alone.
            if (control.selection < 0) {
                gtk_tree_selection_unselect_all(selection);
            } else if (selectedRow(selection) != control.selection) {
                GtkTreePath* path = gtk_tree_path_new_from_indices(control.selection, -1);
                gtk_tree_selection_select_path(selection, path);
                gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(ctl->inner), path, nullptr, FALSE, 0, 0);
                gtk_tree_path_free(path);
            }
            break;
        }
        default:
            break;
        }
    }

    // Builds the bar anew from the whole menu record; a window without a menu ends up without a
    // bar. The drawing area keeps its size until moveWindow works it out again with the new bar.
    void attachMenu(UiWindow window) override {
        GtkWin* win = winOf(window);
        if (!win || !win->box) return;
        if (win->menuBar) gtk_widget_destroy(win->menuBar);
        win->menuBar = nullptr;
        if (!window->menu) return;
        win->menuBar = gtk_menu_bar_new();
        fillMenu(window, win, window->menu, GTK_MENU_SHELL(win->menuBar));
        gtk_box_pack_start(GTK_BOX(win->box), win->menuBar, FALSE, FALSE, 0);
        // The picture was packed first, so the bar has to be moved to the top.
        gtk_box_reorder_child(GTK_BOX(win->box), win->menuBar, 0);
        gtk_widget_show_all(win->menuBar);
    }

    void updateMenuItem(UiMenuItem& item) override {
        // Items built as plain ones have no mark to set; fillMenu decides that when the menu is
        // attached.
        if (!item.view || !GTK_IS_CHECK_MENU_ITEM(item.view)) return;
        Mute mute;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.view), item.checked);
    }

    // A status bar is no window of its own but a box packed at the end of its owner's box. Without
    // a main window as owner it gets no view, and the other status-bar methods then do nothing.
    void createStatusBar(UiWindow bar) override {
        GtkWin* owner = winOf(bar->owner);
        if (!owner || !owner->box) return;
        auto* win = new GtkWin;
        // A line under the picture; a long text wraps within the window's
        // width (which the picture sets) instead of widening it.
        win->statusBar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        win->statusLabel = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(win->statusLabel), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(win->statusLabel), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(win->statusLabel), PANGO_WRAP_WORD_CHAR);
        // Asking for a single character's width keeps the text from widening the window; the label
        // is still given the full width and wraps there.
        gtk_label_set_max_width_chars(GTK_LABEL(win->statusLabel), 1);
        gtk_widget_set_margin_start(win->statusLabel, 6);
        gtk_widget_set_margin_end(win->statusLabel, 6);
        gtk_widget_set_margin_top(win->statusLabel, 3);
        gtk_widget_set_margin_bottom(win->statusLabel, 3);
        gtk_box_pack_start(GTK_BOX(win->statusBar), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(win->statusBar), win->statusLabel, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(owner->box), win->statusBar, FALSE, FALSE, 0);
        gtk_widget_show_all(win->statusBar);
        bar->view = win;
    }

    void updateStatusBar(UiWindow bar) override {
        GtkWin* win = winOf(bar);
        if (!win) return;
        gtk_label_set_text(GTK_LABEL(win->statusLabel), bar->title.c_str());
    }

    int menuBarHeight(UiWindow window) override {
        GtkWin* win = winOf(window);
        return win && win->menuBar ? preferredHeight(win->menuBar) : 0;
    }

    // The label wraps, so its height depends on the width it gets, which is the owner's. A text
    // that needs a second line gives a larger result, and sizeMainArea then leaves less for the
    // picture.
    int statusBarHeight(UiWindow bar) override {
        GtkWin* win = winOf(bar);
        if (!win) return 0;
        gint minimum = 0, natural = 0;
        gtk_widget_get_preferred_height_for_width(win->statusBar, std::max(bar->owner ? bar->owner->width : 1, 1),
                                                  &minimum, &natural);
        return natural;
    }

    void addPage(UiWindow sheet, int index) override {
        GtkWin* sheetWin = winOf(sheet);
        UiWindow page = sheet->pages[index];
        if (!sheetWin || !page || index >= static_cast<int>(sheetWin->pageBoxes.size())) return;
        auto* win = new GtkWin;
        // Borrowed from the sheet. With window left null, showWindow and moveWindow pass over the
        // page; it shows and hides with its tab.
        win->fixed = sheetWin->pageBoxes[index];
        page->view = win;
        for (auto& control : page->controls) addControl(page, control);
        // showWindow does not lay out a page, so its first layout is asked for here.
        pendingLayout.insert(page);
    }

    void selectPage(UiWindow sheet, int index) override {
        GtkWin* win = winOf(sheet);
        if (!win || !win->notebook) return;
        Mute mute;
        gtk_notebook_set_current_page(GTK_NOTEBOOK(win->notebook), index);
    }

    // Blocks in a loop of GTK's own until the box is answered. If several icon flags are set, the
    // error icon goes before the question, and that before the information.
    int messageBox(UiWindow owner, const std::string& text, const std::string& caption, u32 flags) override {
        GtkMessageType type = GTK_MESSAGE_OTHER;
        if (flags & uiMbIconError)
            type = GTK_MESSAGE_ERROR;
        else if (flags & uiMbIconQuestion)
            type = GTK_MESSAGE_QUESTION;
        else if (flags & uiMbIconInformation)
            type = GTK_MESSAGE_INFO;
        bool yesNo = flags & uiMbYesNo;
        GtkWin* ownerWin = winOf(owner);
        // The text goes in as an argument to "%s", so a percent sign in it is shown and not read
        // as a format.
        GtkWidget* box = gtk_message_dialog_new(ownerWin && ownerWin->window ? GTK_WINDOW(ownerWin->window) : nullptr,
                                                GTK_DIALOG_MODAL, type, yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK,
                                                "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
        if (answerOnScreen) {
            g_object_set_data(G_OBJECT(box), "korim-answer", GINT_TO_POINTER(yesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK));
            // The timer gets its own reference to the box, which answerWhenMapped gives back, so
            // the pointer stays valid even if the box is closed before the timer runs.
            g_timeout_add(100, answerWhenMapped, g_object_ref(box));
        }
        gint response = gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        // A box with just OK returns uiIdOk however it was closed. With Yes and No, everything but
        // Yes counts as No, closing the box included.
        if (!yesNo) return uiIdOk;
        return response == GTK_RESPONSE_YES ? uiIdYes : uiIdNo;
    }

    // Returns true and sets path only when a file or folder was chosen; otherwise path keeps what
    // it held.
    bool fileDialog(UiFileDialogKind kind, const UiFileRequest& request, const char* title,
                    std::string& path) override {
        GtkFileChooserAction action = kind == UiFileDialogKind::open   ? GTK_FILE_CHOOSER_ACTION_OPEN
                                      : kind == UiFileDialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                       : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        const char* heading = title ? title
                              : kind == UiFileDialogKind::open ? "Open"
                              : kind == UiFileDialogKind::save ? "Save As"
                                                               : "Select Folder";
        GtkWin* ownerWin = winOf(request.owner);
        GtkWidget* chooser = gtk_file_chooser_dialog_new(
            heading, ownerWin && ownerWin->window ? GTK_WINDOW(ownerWin->window) : nullptr, action, "_Cancel",
            GTK_RESPONSE_CANCEL, kind == UiFileDialogKind::save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
        // The dialog itself does not ask before an existing file is chosen to save to.
        gtk_file_chooser_set_do_overwrite_confirmation(files, FALSE);
        for (std::size_t i = 0; i < request.filters.size(); ++i) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, request.filters[i].description ? request.filters[i].description : "");
            // The filter outlives this loop, so it gets its own copy of the patterns and frees it
            // with g_free when it is destroyed. Missing patterns become "*".
            gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, matchFilter,
                                       g_strdup(request.filters[i].patterns ? request.filters[i].patterns : "*"),
                                       g_free);
            gtk_file_chooser_add_filter(files, filter);
            if (i == 0) gtk_file_chooser_set_filter(files, filter);
        }
        if (request.initialDir && *request.initialDir) {
            // The chooser wants an absolute path. If the folder cannot be resolved, the dialog
            // opens where GTK chooses.
            char absolute[PATH_MAX];
            if (::realpath(request.initialDir, absolute)) gtk_file_chooser_set_current_folder(files, absolute);
        }
        bool chosen = false;
        if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            // GTK returns null when the choice has no local file name, and this then counts as
            // nothing chosen.
            if (gchar* name = gtk_file_chooser_get_filename(files)) {
                path = name;
                g_free(name);
                chosen = true;
            }
        }
        gtk_widget_destroy(chooser);
        return chosen;
    }

    // Builds the window on the first call. Later calls set the title and show it again, with the
    // text it had, also after the user has closed it.
    void consoleOpen(const std::string& title) override {
        if (!console) {
            console = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_default_size(GTK_WINDOW(console), 640, 400);
            g_signal_connect(console, "delete-event", G_CALLBACK(onConsoleDelete), nullptr);
            GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
            consoleText = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(consoleText), FALSE);
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(consoleText), TRUE);
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(consoleText));
            // Console colour numbers: bit 0 blue, bit 1 green, bit 2 red.
            static const char* colours[8] = {"#404040", "#3030e0", "#20a020", "#20a0a0",
                                             "#d02020", "#b020b0", "#a0a000", "#000000"};
            // Creates the tags "c0" to "c7", the names consoleWrite puts together from its
            // attribute.
            for (int i = 0; i < 8; ++i)
                gtk_text_buffer_create_tag(buffer, ("c" + std::to_string(i)).c_str(), "foreground", colours[i],
                                           nullptr);
            gtk_container_add(GTK_CONTAINER(scroller), consoleText);
            gtk_container_add(GTK_CONTAINER(console), scroller);
        }
        gtk_window_set_title(GTK_WINDOW(console), title.c_str());
        gtk_widget_show_all(console);
    }

    void consoleWrite(const std::string& text, int attribute) override {
        if (!consoleText) return;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(consoleText));
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        // A text buffer takes only valid UTF-8, so other bytes are replaced first. The lower three
        // bits of the attribute choose the colour: 12 & 7 is 4, the red one.
        gchar* valid = g_utf8_make_valid(text.c_str(), -1);
        gtk_text_buffer_insert_with_tags_by_name(buffer, &end, valid, -1,
                                                 ("c" + std::to_string(attribute & 7)).c_str(), nullptr);
        g_free(valid);
        gtk_text_buffer_get_end_iter(buffer, &end);
        // Scrolling to a mark also works before the new lines have been measured, unlike scrolling
        // to an iterator. The mark is needed just for that call.
        GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
        gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(consoleText), mark);
        gtk_text_buffer_delete_mark(buffer, mark);
        // While the machine runs no loop draws: the lines are shown as they
        // come, a few times a second at most.
        const gint64 now = g_get_monotonic_time();
        // Times are in microseconds, so at least 50 ms lie between two draws made here. Lines
        // written in between are in the buffer and show with the next draw.
        if (now - consoleDrawn >= 50000) {
            consoleDrawn = now;
            flush();
        }
    }

    // The text view goes with its window, so both pointers are cleared; consoleWrite then ignores
    // further text until consoleOpen builds a new console.
    void consoleClose() override {
        if (console) gtk_widget_destroy(console);
        console = nullptr;
        consoleText = nullptr;
    }

    // Carries out a scripted action on the real widgets without Mute, so the same handlers run as
    // for the user and the same notifications are queued.
    void act(UiWindow window, const UiAction& action) override {
        GtkWin* win = winOf(window);
        if (action.kind == UiAction::call) {
            if (action.work) action.work(window);
            return;
        }
        if (action.kind == UiAction::close) {
            // Takes the same way as the window's close button, through "delete-event" and
            // onDelete.
            if (win && win->window) gtk_window_close(GTK_WINDOW(win->window));
            return;
        }
        if (action.kind == UiAction::escape) {
            uiApplyAction(window, action);
            return;
        }
        UiControl* control = uiFindControl(window, action.id);
        GtkCtl* ctl = control ? ctlOf(*control) : nullptr;
        // A disabled control would not react to the user either.
        if (!ctl || !control->enabled) return;
        switch (action.kind) {
        case UiAction::type:
            if (control->kind != uiEdit || (control->style & uiStyleReadOnly)) return;
            if (control->style & uiStyleMultiline)
                gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ctl->inner)),
                                         withoutCarriageReturns(action.text).c_str(), -1);
            else
                gtk_entry_set_text(GTK_ENTRY(ctl->inner), action.text.c_str());
            break;
        case UiAction::click:
            // A button or radio button is clicked. A check box is set to the opposite of its
            // record, which makes it emit "toggled".
            if (control->kind == uiButton)
                gtk_button_clicked(GTK_BUTTON(ctl->inner));
            else if (control->kind == uiCheckBox)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ctl->inner), !control->checked);
            else if (control->kind == uiRadio)
                gtk_button_clicked(GTK_BUTTON(ctl->inner));
            break;
        case UiAction::select:
        case UiAction::doubleClick:
            if (control->kind == uiComboList) {
                gtk_combo_box_set_active(GTK_COMBO_BOX(ctl->inner), action.index);
            } else if (control->kind == uiListBox) {
                GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(ctl->inner));
                // An index outside the list clears the selection, and a double click there has no
                // row to activate.
                if (action.index < 0 || action.index >= static_cast<int>(control->items.size())) {
                    gtk_tree_selection_unselect_all(selection);
                    break;
                }
                GtkTreePath* path = gtk_tree_path_new_from_indices(action.index, -1);
                // The selection comes before the activation, as with a real double click, so the
                // program hears of the new row first.
                gtk_tree_selection_select_path(selection, path);
                if (action.kind == UiAction::doubleClick)
                    gtk_tree_view_row_activated(GTK_TREE_VIEW(ctl->inner), path,
                                                gtk_tree_view_get_column(GTK_TREE_VIEW(ctl->inner), 0));
                gtk_tree_path_free(path);
            }
            break;
        case UiAction::scroll:
            if (control->kind == uiScrollBar) {
                // Index 0 to 3 means line up, line down, page up, page down, in the way onScroll
                // translates these types. The mask keeps the index inside the table.
                static const GtkScrollType types[4] = {GTK_SCROLL_STEP_BACKWARD, GTK_SCROLL_STEP_FORWARD,
                                                       GTK_SCROLL_PAGE_BACKWARD, GTK_SCROLL_PAGE_FORWARD};
                gboolean stopped = FALSE;
                g_signal_emit_by_name(ctl->inner, "change-value", types[action.index & 3], 50.0, &stopped);
            }
            break;
        default:
            break;
        }
    }

    // Checks the laid-out window as it stands on the screen and describes what does not fit:
    // controls that ask for more room than they have, that reach past the container, or that
    // overlap. An empty list means that nothing was found or that the window has no container for
    // controls.
    std::vector<std::string> fitProblems(UiWindow window) override {
        std::vector<std::string> problems;
        GtkWin* win = winOf(window);
        if (!win || !win->fixed) return problems;
        struct Shown {
            const UiControl* control;
            GtkAllocation area;
        };
        std::vector<Shown> shown;
        auto name = [](const UiControl& control) {
            return "control " + std::to_string(control.id) + " '" + control.text + "'";
        };
        GtkAllocation frame;
        gtk_widget_get_allocation(win->fixed, &frame);
        for (const auto& control : window->controls) {
            GtkCtl* ctl = ctlOf(const_cast<UiControl&>(control));
            // Controls that are not on the screen have no meaningful place, so they are left out
            // of all three checks.
            if (!ctl || !gtk_widget_get_mapped(ctl->outer)) continue;
            GtkAllocation area;
            gtk_widget_get_allocation(ctl->outer, &area);
            if (!keepsTemplateSize(control)) {
                gint minimum = 0, natural = 0;
                gtk_widget_get_preferred_width(ctl->outer, &minimum, &natural);
                gint minimumHeight = 0, naturalHeight = 0;
                gtk_widget_get_preferred_height_for_width(ctl->outer, area.width, &minimumHeight, &naturalHeight);
                if (natural > area.width || naturalHeight > area.height)
                    problems.push_back(name(control) + " asks for " + std::to_string(natural) + "x" +
                                       std::to_string(naturalHeight) + " but has " + std::to_string(area.width) +
                                       "x" + std::to_string(area.height));
            }
            if (area.x < frame.x || area.y < frame.y || area.x + area.width > frame.x + frame.width ||
                area.y + area.height > frame.y + frame.height)
                problems.push_back(name(control) + " reaches past the window");
            shown.push_back({&control, area});
        }
        auto contains = [](const GtkAllocation& outer, const GtkAllocation& inner) {
            return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
                   inner.y + inner.height <= outer.y + outer.height;
        };
        // Each pair is looked at once. A group box that holds the other control completely is in
        // order; one that covers just a part of it is reported.
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const GtkAllocation& a = shown[i].area;
                const GtkAllocation& b = shown[j].area;
                if (!rangesOverlap(a.x, a.width, b.x, b.width) || !rangesOverlap(a.y, a.height, b.y, b.height)) continue;
                // A group box holds its members.
                if ((shown[i].control->kind == uiGroupBox && contains(a, b)) ||
                    (shown[j].control->kind == uiGroupBox && contains(b, a)))
                    continue;
                problems.push_back(name(*shown[i].control) + " and " + name(*shown[j].control) + " overlap");
            }
        return problems;
    }

    void answerBoxesOnScreen() override {
        // Makes messageBox attach an answer to its boxes and start the timer for it.
        answerOnScreen = true;
        // Every toplevel that reaches the screen is noted, so that the test
        // can ask the display later whether it is still there.
        g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, noteMapped, this, nullptr);
    }

    // As the display server sees it, over a connection of its own (opened
    // afresh, since it remembers the windows it has seen): what this
    // program's connection has not handed on yet is not on the screen.
    int windowsOnScreen() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!GDK_IS_X11_DISPLAY(display)) return 0;
        GdkDisplay* observer = gdk_display_open(gdk_display_get_name(display));
        if (!observer) return 0;
        int shown = 0;
        for (unsigned long id : mappedWindows) {
            // A noted window may be gone by now, and asking about it raises an X error that would
            // otherwise end the program. The trap catches it, and such a window is not counted.
            gdk_x11_display_error_trap_push(observer);
            GdkWindow* window = gdk_x11_window_foreign_new_for_display(observer, id);
            const bool failed = gdk_x11_display_error_trap_pop(observer) != 0;
            if (!window) continue;
            if (!failed && gdk_window_is_visible(window)) ++shown;
            g_object_unref(window);
        }
        gdk_display_close(observer);
        return shown;
    }

    int windowWidth(UiWindow window) override {
        GtkWin* win = winOf(window);
        if (!win || !win->window) return 0;
        return gtk_widget_get_allocated_width(win->window);
    }

    // Goes through the widget if there is one, so that onMenuActivate posts the command as for the
    // user. Without a widget the command is posted directly.
    void activateMenu(UiWindow window, UiMenuItem& item) override {
        if (item.view)
            gtk_menu_item_activate(GTK_MENU_ITEM(item.view));
        else
            uiPostCommand(window, item.id);
    }

private:
    GtkWidget* console = nullptr;
    bool answerOnScreen = false;
    // X ids of the toplevels seen so far. They stay in here after a window is gone;
    // windowsOnScreen sorts that out.
    std::unordered_set<unsigned long> mappedWindows;

    // The first value is the widget that emitted the signal. The hook sees "map-event" from other
    // widgets too, hence the test for a toplevel. TRUE keeps the hook in place.
    static gboolean noteMapped(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
        GdkWindow* window = gtk_widget_get_window(widget);
        if (gtk_widget_is_toplevel(widget) && window && GDK_IS_X11_WINDOW(window))
            static_cast<GtkView*>(data)->mappedWindows.insert(GDK_WINDOW_XID(window));
        return TRUE;
    }

    // The first button of a box, once the user could see it.
    static gboolean answerWhenMapped(gpointer data) {
        // Called every 100 ms. A box that is shown but not mapped yet is tried again; a mapped one
        // gets its answer; one that was closed meanwhile gets none. In both final cases the
        // reference taken in messageBox is released.
        GtkWidget* box = GTK_WIDGET(data);
        const bool gone = gtk_widget_in_destruction(box) || !gtk_widget_get_visible(box);
        if (!gone && !gtk_widget_get_mapped(box)) return G_SOURCE_CONTINUE;
        if (!gone)
            gtk_dialog_response(GTK_DIALOG(box), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "korim-answer")));
        g_object_unref(box);
        return G_SOURCE_REMOVE;
    }
    // A set, so that many changed controls in one window lead to a single layout.
    std::unordered_set<UiWindow> pendingLayout;

    // The picture keeps its room whatever the status bar's text needs: the
    // window's size minus the menu bar and the status bar as they are now.
    void sizeMainArea(UiWindow window) {
        GtkWin* win = winOf(window);
        // A window 480 high with a menu bar of 25 and a status bar of 30 leaves 425 for the
        // picture.
        int height = window->height - menuBarHeight(window) - (window->statusBar ? statusBarHeight(window->statusBar) : 0);
        gtk_widget_set_size_request(win->area, std::max(window->width, 1), std::max(height, 1));
    }

    void layOutPending() {
        // Works on a copy, because layOut takes its window out of pendingLayout and would
        // otherwise disturb the loop.
        std::vector<UiWindow> windows(pendingLayout.begin(), pendingLayout.end());
        pendingLayout.clear();
        for (UiWindow window : windows)
            if (uiIsLive(window)) layOut(window);
    }

    void layOut(UiWindow window) {
        // A direct call, as from showWindow, also settles a layout that was still pending.
        pendingLayout.erase(window);
        GtkWin* win = winOf(window);
        if (!win || !win->fixed) return;
        Layout layout;
        layout.width = window->width;
        layout.height = window->height;
        // Runs parallel to layout.boxes. Controls without a view are skipped, so an index here
        // need not be the one in window->controls.
        std::vector<GtkCtl*> laid;
        for (auto& control : window->controls) {
            GtkCtl* ctl = ctlOf(control);
            if (!ctl) continue;
            // Sizes of at least 1 also matter to Layout: they make sure that a box which ends
            // before another one starts comes earlier in the order.
            LayoutBox box{control.x, control.y, std::max(control.width, 1), std::max(control.height, 1)};
            box.group = control.kind == uiGroupBox;
            box.button = control.kind == uiButton;
            // Measured with the size the last layout gave it: a dialog grows
            // with its texts and does not shrink back and forth as they change.
            if (!keepsTemplateSize(control)) box.widget = ctl->outer;
            layout.boxes.push_back(box);
            laid.push_back(ctl);
        }
        layout.run();
        for (std::size_t i = 0; i < laid.size(); ++i) {
            const LayoutBox& box = layout.boxes[i];
            GtkCtl* ctl = laid[i];
            // Values that did not change are not set again, which spares GTK another round of
            // resizing.
            if (box.W != ctl->laidWidth || box.H != ctl->laidHeight)
                gtk_widget_set_size_request(ctl->outer, box.W, box.H);
            if (box.X != ctl->laidX || box.Y != ctl->laidY) gtk_fixed_move(GTK_FIXED(win->fixed), ctl->outer, box.X, box.Y);
            ctl->laidX = box.X;
            ctl->laidY = box.Y;
            ctl->laidWidth = box.W;
            ctl->laidHeight = box.H;
        }
        // The window cannot be resized by the user, so it takes on the size that its container
        // asks for here.
        gtk_widget_set_size_request(win->fixed, layout.outWidth, layout.outHeight);
    }
    GtkWidget* consoleText = nullptr;
    // Monotonic time of the last draw from consoleWrite, in microseconds.
    gint64 consoleDrawn = 0;

    static int preferredHeight(GtkWidget* widget) {
        gint minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(widget, &minimum, &natural);
        return natural;
    }

    // Calls itself for popups. Commands get a MenuRef and a handler, and their record learns the
    // widget through item.view; separators and popups do not.
    void fillMenu(UiWindow window, GtkWin* win, UiMenu menu, GtkMenuShell* shell) {
        for (auto& item : menu->items) {
            GtkWidget* widget = nullptr;
            if (item.kind == UiMenuItem::separator) {
                widget = gtk_separator_menu_item_new();
            } else if (item.kind == UiMenuItem::popup) {
                widget = gtk_menu_item_new_with_mnemonic(mnemonicText(item.text).c_str());
                GtkWidget* sub = gtk_menu_new();
                fillMenu(window, win, item.popupMenu, GTK_MENU_SHELL(sub));
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
            } else {
                // An item becomes a check item if it is an option or happens to be checked now.
                // Others cannot show a mark until the menu is attached again.
                if (item.option || item.checked) {
                    widget = gtk_check_menu_item_new_with_mnemonic(mnemonicText(item.text).c_str());
                    // Set before the handler is connected, so no Mute is needed here.
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                } else {
                    widget = gtk_menu_item_new_with_mnemonic(mnemonicText(item.text).c_str());
                }
                win->menuRefs.push_back(std::make_unique<MenuRef>(MenuRef{window, item.id}));
                g_signal_connect(widget, "activate", G_CALLBACK(onMenuActivate), win->menuRefs.back().get());
                item.view = widget;
            }
            gtk_menu_shell_append(shell, widget);
        }
    }

    // Goes through submenus as well. The menu record can outlive the window, and a stale view
    // would lead updateMenuItem and activateMenu to a destroyed widget.
    static void clearMenuViews(UiMenu menu) {
        for (auto& item : menu->items) {
            item.view = nullptr;
            if (item.popupMenu) clearMenuViews(item.popupMenu);
        }
    }
};

}  // namespace

UiView* uiMakeGtkView() {
    // Unlike gtk_init, this returns when no display can be opened, and the caller gets null
    // instead of a view.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return new GtkView;
}
