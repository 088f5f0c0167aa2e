// The encryption page as GTK shows it: what a person sees and hovers over,
// checked on the window that the program itself opens.

#include "tests/ui_window/WindowTestSupport.h"

#include "ui/EncryptFrame.h"

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

using namespace uitest;

namespace {

// The program's window, shown and laid out, at its encryption page.
class ShownEncryptionPageTest : public ShownFrameTest {
protected:
    void SetUp() override {
        ShownFrameTest::SetUp();
        if (frame != nullptr) {
            encryption = page(*frame, 0);
        }
    }

    wxWindow* encryption = nullptr;
};

std::string utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

// ---- The file list's frame -----------------------------------------------------

// The pixel at (x, y) of a window as the X server shows it.
guint32 pixelAt(GdkWindow* window, int x, int y) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
    if (shot == nullptr) {
        ADD_FAILURE() << "no pixel at " << x << "," << y;
        return 0;
    }
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const guint32 rgb = (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

TEST_F(ShownEncryptionPageTest, EmptyFileListIsFramedOnEverySide) {
    auto* list = EncryptFrameTestPeer(*frame).fileList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 0);
    GtkWidget* widget = list->GetHandle();
    GdkWindow* window = gtk_widget_get_window(widget);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // Coordinates in the window that the list draws in.
    int x = a.x, y = a.y;
    if (gtk_widget_get_has_window(widget)) {
        x = y = 0;
    }
    const int w = a.width, h = a.height;
    const guint32 inside = pixelAt(window, x + w / 2, y + h / 2);
    const struct {
        const char* side;
        int x, y;
    } edges[] = {{"left", x, y + h / 2}, {"right", x + w - 1, y + h / 2}, {"top", x + w / 2, y}, {"bottom", x + w / 2, y + h - 1}};
    for (const auto& edge : edges) {
        EXPECT_NE(pixelAt(window, edge.x, edge.y), inside) << edge.side << " edge drawn like the list's inside";
    }
}

// ---- The choices show their longest item -------------------------------------------

TEST_F(ShownEncryptionPageTest, ChoicesShowEveryItemWholeAtTheirWidth) {
    const EncryptFrameTestPeer peer(*frame);
    for (wxChoice* choice : {peer.cipherChoice(), peer.kdfChoice()}) {
        ASSERT_NE(choice, nullptr);
        ASSERT_EQ(choice->GetSize(), wxSize(125, 30));
        GtkWidget* widget = choice->GetHandle();
        for (unsigned item = 0; item < choice->GetCount(); ++item) {
            SCOPED_TRACE(utf8(choice->GetString(item)));
            choice->SetSelection(static_cast<int>(item));
            settle([] { return false; }, 0.05);
            // A choice asks for the width of its widest item, arrow and
            // padding included; any less and the item is cut with "...".
            int minimum = 0, natural = 0;
            gtk_widget_get_preferred_width(widget, &minimum, &natural);
            EXPECT_LE(natural, gtk_widget_get_allocated_width(widget));
        }
        choice->SetSelection(0);
    }
}

// ---- Tool tips on hover ----------------------------------------------------------

// The text of the tool tip GTK shows now, or "" when none shows.
std::string shownToolTip() {
    std::string text;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
        GtkWindow* window = GTK_WINDOW(l->data);
        if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_TOOLTIP ||
            !gtk_widget_get_mapped(GTK_WIDGET(window))) {
            continue;
        }
        // The tool tip window holds its text in a label.
        std::vector<GtkWidget*> pending{GTK_WIDGET(window)};
        while (!pending.empty() && text.empty()) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            if (GTK_IS_LABEL(widget)) {
                text = gtk_label_get_text(GTK_LABEL(widget));
            } else if (GTK_IS_CONTAINER(widget)) {
                gtk_container_forall(
                    GTK_CONTAINER(widget),
                    [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
                    &pending);
            }
        }
    }
    g_list_free(windows);
    return text;
}

// Moves the pointer as a person does, so that the X server sends motion.
void movePointerTo(const wxPoint& screen) {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), screen.x, screen.y);
    gdk_display_flush(display);
}

TEST_F(ShownEncryptionPageTest, EveryToolTipShowsWhenThePointerRestsOnItsControl) {
    // Check boxes and choices lie over a static box; the password fields,
    // the slider and Stop are here to show that each kind is reached.
    const wxPoint resting = encryption->GetScreenRect().GetPosition() + wxPoint(250, 80); // over the file list
    int checked = 0;
    for (wxWindow* control : encryption->GetChildren()) {
        const wxString tip = control->GetToolTipText();
        if (tip.empty()) {
            continue;
        }
        ++checked;
        SCOPED_TRACE(utf8(control->GetClassInfo()->GetClassName()) + " at " + std::to_string(control->GetPosition().x) +
                     "," + std::to_string(control->GetPosition().y));
        movePointerTo(resting);
        EXPECT_TRUE(settle([] { return shownToolTip().empty(); }, 3.0)) << "a tool tip stays over the file list";

        const wxRect rect = control->GetScreenRect();
        // Two moves, as a hand makes: GTK starts its timer on motion.
        movePointerTo(rect.GetPosition() + wxPoint(rect.width / 2 - 1, rect.height / 2));
        settle([] { return false; }, 0.05);
        movePointerTo(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
        EXPECT_TRUE(settle([&] { return shownToolTip() == utf8(tip); }, 3.0))
            << "shown instead: \"" << shownToolTip() << "\"";
    }
    EXPECT_GE(checked, 10) << "the page's layout gives ten controls a tool tip";
    movePointerTo(resting);
}

// ---- Labels stay on their line ---------------------------------------------------

TEST_F(ShownEncryptionPageTest, LongTextsStayOnTheirLineInsideTheLabel) {
    const EncryptFrameTestPeer peer(*frame);
    const struct {
        const char* name;
        wxStaticText* label;
    } labels[] = {{"key file", peer.keyFileLabel()},
                  {"output folder", peer.outputDirLabel()},
                  {"status line 1", peer.statusLines().front()},
                  {"status line 9", peer.statusLines().back()}};
    const wxString texts[] = {
        "/home/someone/Documents/a folder with spaces/and more of them/until the end & beyond/key file.bin",
        "/srv/archive/2024-09-30_backup_of_the_whole_project_tree_without_any_spaces_at_all/part_0001.bin",
        "/tmp/a name\nwith a line break in it/and a long tail after that line break/final",
    };
    for (const auto& [name, label] : labels) {
        ASSERT_NE(label, nullptr) << name;
        GtkWidget* widget = label->GetHandle();
        for (const wxString& text : texts) {
            SCOPED_TRACE(std::string(name) + ": " + utf8(text));
            label->SetLabelText(text);
            // Long enough for GTK to lay the label out anew.
            settle([] { return false; }, 0.15);
            EXPECT_EQ(label->GetLabelText(), text) << "the text itself stays whole";
            // The text as GTK lays it out: one line, no wider and no higher
            // than the label, so it never reaches the controls around it.
            PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
            EXPECT_EQ(pango_layout_get_line_count(layout), 1);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            EXPECT_LE(logical.width, label->GetSize().x);
            EXPECT_LE(logical.height, label->GetSize().y);
        }
    }
}

} // namespace

