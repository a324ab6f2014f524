// Two ready-made overlay screens: a modal message dialog with a title, a
// message and one to three buttons, and a help screen of up to ten lines
// with a back button. Both close by posting the close event, on which the
// root pops them and hands the event on.
#pragma once
#include <cstdint>

#include "ui/fqui_canvas.h"
#include "ui/fqui_w_basic.h"
#include "ui/fqui_widget.h"

enum {
    FQ_DIALOG_BUTTONS = 3,
    FQ_DIALOG_STYLES = 3,  // small, medium, large
    FQ_DIALOG_TITLE = 48,
    FQ_DIALOG_MESSAGE = 256,
    FQ_HELP_LINES = 10,
};

// One style's fixed rectangles (virtual units, x, y, w, h).
struct fq_dlg_style {
    fq_rect outer, inner, outline;
    float row_y;      // centre of the button row
    float message_y;
};
extern const fq_dlg_style DLG_GEOM[FQ_DIALOG_STYLES];

struct fq_dlg_geom {
    fq_rect outer, inner, outline;
    float row_y;
    int32_t count;
    fq_rect buttons[FQ_DIALOG_BUTTONS];
    float message_x, message_y;
    float title_x, title_y;
    float icon_x, icon_y;
};

struct fq_dialog {
    fq_screen screen;
    fq_button buttons[FQ_DIALOG_BUTTONS];  // the first count are on the screen
    int32_t count;         // 1..3
    int32_t style;         // 0..2
    int32_t cancel;        // the button back reports: count - 1
    int32_t dialog_id;     // source of the close event
    char title[FQ_DIALOG_TITLE];
    char message[FQ_DIALOG_MESSAGE];
    int32_t icon;          // kit symbol number drawn before the title; -1 none
    fq_rect outer;         // the style's outer panel, for the caller
};

struct fq_help {
    fq_screen screen;
    fq_button back;  // its post source is the help id
    const char* lines[FQ_HELP_LINES];  // not copied: the caller keeps them alive
    int32_t count;                     // at most 10
    fq_rect panel;
};

void fq_dialog_geom(int32_t style, int32_t count, int has_icon, fq_dlg_geom* out);
// labels holds count captions (null entries are empty).
void fq_dialog_init(fq_dialog* dialog, int32_t dialog_id, int32_t style, const char* title, const char* message,
                    const char* const* labels, int32_t count);
void fq_help_init(fq_help* help, int32_t help_id, const char* const* lines, int32_t count);
