#include "ui/GtkStyle.h"

#include <wx/font.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace {

// The name the frame's native window gets, so that the style below reaches
// the program's own controls and no dialog of the toolkit's.
constexpr const char* kCompactName = "quorvane-frame";

// Minimum heights and paddings small enough for the fixed layout: an entry
// field or a button 25 pixels high, a choice 30, check boxes 20 apart. The
// text size is fixed in pixels too, as the layout is: the texts were made to
// fit at this size, in the desktop's own font family. A choice takes a
// smaller text, a smaller arrow and little padding, so that its longest
// item shows whole at the choice's width of 125 pixels.
constexpr const char* kCompactCss = R"css(
#quorvane-frame {
    font-size: 13px;
}
#quorvane-frame entry {
    min-height: 0;
    padding-top: 0;
    padding-bottom: 0;
}
#quorvane-frame button {
    min-height: 0;
    min-width: 0;
    padding: 2px 4px;
}
#quorvane-frame combobox {
    font-size: 11px;
}
#quorvane-frame combobox button {
    padding: 0 0 0 2px;
}
#quorvane-frame combobox arrow {
    min-width: 12px;
    min-height: 12px;
}
#quorvane-frame checkbutton {
    min-height: 0;
    padding-top: 0;
    padding-bottom: 0;
}
#quorvane-frame checkbutton label {
    margin-right: 0;
}
#quorvane-frame checkbutton check {
    margin-top: 0;
    margin-bottom: 0;
}
#quorvane-frame spinbutton {
    min-height: 0;
    min-width: 0;
    padding: 0;
}
#quorvane-frame spinbutton entry {
    min-height: 0;
    min-width: 0;
    padding: 0;
}
#quorvane-frame spinbutton button {
    min-height: 0;
    min-width: 0;
    padding: 0;
    border-width: 0;
}
#quorvane-frame scale {
    padding-top: 8px;
    padding-bottom: 8px;
}
#quorvane-frame scrolledwindow scrollbar slider {
    min-height: 16px;
}
#quorvane-frame label.quorvane-digest {
    background-color: @theme_base_color;
    border: 1px solid @borders;
    padding: 1px 3px;
}
)css";

// Small print, two pixels below the text size above. GTK takes a point as
// 96/72 of its CSS pixels.
constexpr double kSmallPrintPoints = 11 * 72.0 / 96.0;

} // namespace

void applyCompactStyle(wxWindow& frame) {
    GtkWidget* widget = frame.GetHandle();
    if (widget == nullptr) {
        return;
    }
    gtk_widget_set_name(widget, kCompactName);

    // One provider for the whole process; its rules only match below a
    // window of that name.
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kCompactCss, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return css;
    }();
    (void)provider;
}

void fillGaugeHeight(wxWindow& gauge) {
    GtkWidget* widget = gauge.GetHandle();
    if (widget == nullptr || !GTK_IS_PROGRESS_BAR(widget)) {
        return;
    }
    // The trough and the bar inside it each have a one-pixel border.
    const int height = gauge.GetSize().GetHeight();
    gchar* css = g_strdup_printf("progressbar trough { min-height: %dpx; }\n"
                                 "progressbar progress { min-height: %dpx; }\n",
                                 std::max(height - 2, 0), std::max(height - 4, 0));
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    g_free(css);
    // The widget's style context keeps the provider alive.
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void frameList(wxWindow& list) {
    // The generic list sits in a scrolled window; its "in" shadow is the
    // frame that the theme gives lists.
    GtkWidget* widget = list.GetHandle();
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) {
        return;
    }
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget), GTK_SHADOW_IN);
}

namespace {

// Lets `widget` and the widgets inside it (a choice's button, for one) take
// pointer motion on their own input windows.
void takePointerMotion(GtkWidget* widget) {
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { takePointerMotion(child); }, nullptr);
    }
}

} // namespace

void revealToolTips(wxWindow& page) {
    // GTK looks for a tool tip from the widget whose window receives the
    // pointer's motion. The input window of a button, a check box or a
    // choice takes no motion, so the motion reaches the page, and the search
    // there stops at the first child that covers the pointer: a static box
    // made before the controls inside it, which has no tool tip. With their
    // own windows taking motion, the search starts at the control itself.
    for (wxWindow* child : page.GetChildren()) {
        GtkWidget* widget = child->GetHandle();
        if (widget != nullptr && child->GetToolTip() != nullptr) {
            takePointerMotion(widget);
        }
    }
}

namespace {

// The GTK label beneath a static text; none where there is no such label.
GtkLabel* gtkLabelOf(wxStaticText& label) {
    GtkWidget* widget = label.GetHandle();
    return widget != nullptr && GTK_IS_LABEL(widget) ? GTK_LABEL(widget) : nullptr;
}

} // namespace

void keepOnOneLine(wxStaticText& label) {
    GtkLabel* gtkLabel = gtkLabelOf(label);
    if (gtkLabel == nullptr) {
        return;
    }
    // The toolkit makes its labels wrap; a wrapped line would be drawn below
    // the label's fixed height, and an unwrapped one past its width.
    gtk_label_set_line_wrap(gtkLabel, FALSE);
    gtk_label_set_single_line_mode(gtkLabel, TRUE);
    gtk_label_set_ellipsize(gtkLabel, PANGO_ELLIPSIZE_MIDDLE);
}

void useSmallPrint(wxWindow& window) {
    wxFont font = window.GetFont();
    font.SetFractionalPointSize(kSmallPrintPoints);
    window.SetFont(font);
}

void showAsDigestField(wxStaticText& label) {
    GtkLabel* gtkLabel = gtkLabelOf(label);
    if (gtkLabel == nullptr) {
        return;
    }
    gtk_label_set_selectable(gtkLabel, TRUE);
    gtk_label_set_line_wrap(gtkLabel, TRUE);
    // A digest is one word of letters and digits: with no place to break
    // between words, it breaks between characters, where the text layout
    // would add a hyphen after a letter.
    gtk_label_set_line_wrap_mode(gtkLabel, PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(gtkLabel, attributes);
    pango_attr_list_unref(attributes);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(gtkLabel)), "quorvane-digest");
}
