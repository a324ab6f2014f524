// The widget root driven by any input, replayed as actions, typed UTF-8,
// pointer events with any floats and wheel values, frame times, pushes and
// pops, flag changes and draws, over screens holding every widget kind, on
// the sample front end's skin and face. After every step the stack stays
// within its 8 screens, the text fields stay terminated within 47 bytes,
// and after every update each stacked screen's focus is a widget or none.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fx_fqui_lists.h"
#include "fx_fqui_widgets.h"
#include "fx_registry.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_root.h"
#include "ui/fqui_text.h"
#include "ui/fqui_w_entry.h"

namespace {

// The input is read as a small program: one opcode byte per step, then the operands that opcode
// needs, turned into a call on the widget root. The assets, skin and face are loaded once before
// the first run and shared by all runs, while the root and the screens are static storage that
// every run initialises and frees again. After each step the state is checked, and a broken bound
// traps.
fq_assets g_assets;
fq_skin g_skin;

// entry_init passes addresses of these members to the screen and the keyboard, so a filled struct
// must stay where it is.
struct entry_screen {
    fq_screen screen;
    fq_button ok;
    fq_textfield name;
    fq_textfield password;
    fq_keyboard keyboard;
    fq_date date;
};

struct one_screen {
    fq_screen screen;
    fq_button button;
    fq_slider slider;
};

// After the four screens above: the list screen (its pages start hidden;
// flag changes show them), the sample entry screen, the three dialogs and
// the help screen.
enum { SCREENS = FX_ROOT_SCREENS + 6 };
const char* const CARS[] = {"HUMMER", "RX8", "SEDAN"};

struct screens {
    fx_basic_screen basic;
    entry_screen entry;
    one_screen overlay;
    one_screen plain;
    fx_list_screen lists;
    fx_entry_screen sample_entry;
    fx_overlays overlays;
    // Gives each screen an index so that an input byte can pick one with k % SCREENS. screens_init
    // has to fill every element, because the push, flag and free code uses them unchecked; its
    // fixed indices 0 to 9 fit an FX_ROOT_SCREENS of 4.
    fq_screen* at[SCREENS];
};

void entry_init(entry_screen* e) {
    fq_screen_init(&e->screen, "Entry", 0);
    fq_button_init(&e->ok, 1, FQ_BUTTON_MENU, fq_rect{-80, -200, 160, 36}, "OK");
    fq_textfield_init(&e->name, 2, fq_rect{-150, -150, 300, 30}, 47);
    fq_textfield_init(&e->password, 3, fq_rect{-150, -110, 300, 30}, 12);
    e->password.password = 1;
    fq_keyboard_init(&e->keyboard, 4, 0, -40, &e->name);
    fq_date_init(&e->date, 5, 0, 190, 2000, 1, 31);
    for (fq_widget* w : {&e->ok.base, &e->name.base, &e->password.base, &e->keyboard.base, &e->date.base})
        fq_screen_add(&e->screen, w);
}

void one_init(one_screen* o, uint32_t flags) {
    fq_screen_init(&o->screen, "One", flags);
    fq_button_init(&o->button, 1, FQ_BUTTON_PILL, fq_rect{-72, -12, 144, 24}, "YES");
    fq_slider_init(&o->slider, 2, fq_rect{-112, 40, 224, 20}, 0.3f);
    fq_screen_add(&o->screen, &o->button.base);
    fq_screen_add(&o->screen, &o->slider.base);
}

void screens_init(screens* s) {
    fx_basic_screen_init(&s->basic);
    fx_basic_screen_stats(&s->basic);
    entry_init(&s->entry);
    one_init(&s->overlay, FQ_SCREEN_OVERLAY);
    one_init(&s->plain, FQ_SCREEN_NO_TRANSITION | FQ_SCREEN_NO_BACK);
    s->at[0] = &s->basic.screen;
    s->at[1] = &s->entry.screen;
    s->at[2] = &s->overlay.screen;
    s->at[3] = &s->plain.screen;
    fx_list_screen_init(&s->lists, &g_assets, CARS, 3);
    fx_entry_screen_init(&s->sample_entry);
    fx_overlays_init(&s->overlays);
    s->at[4] = &s->lists.screen;
    s->at[5] = &s->sample_entry.screen;
    for (int i = 0; i < 3; i++) s->at[6 + i] = &s->overlays.dialogs[i].screen;
    s->at[9] = &s->overlays.help.screen;
}

void screens_free(screens* s) {
    for (fq_screen* sc : s->at) fq_screen_free(sc);
}

// memchr runs first because strlen is only defined once a terminator is known to lie inside the
// array. The stored length must also agree with the text, counted in bytes and not in characters.
void check_field(const fq_textfield* f) {
    const void* end = memchr(f->text, 0, sizeof f->text);
    if (!end || strlen(f->text) > FQ_TF_MAX || (size_t)f->length != strlen(f->text)) __builtin_trap();
}

// Depth, transition and the text fields are checked after every step, the fields even when their
// screen is not on the stack. Focus is held to its range only after an update, with -1 meaning
// none, so other steps may leave it stale until then.
void check(const fq_ui* ui, const screens* s, bool updated) {
    if (ui->depth < 0 || ui->depth > FQ_UI_STACK || ui->transition > FQ_UI_POP_PENDING) __builtin_trap();
    check_field(&s->entry.name);
    check_field(&s->entry.password);
    check_field(&s->sample_entry.field);
    if (!updated) return;
    for (int i = 0; i < ui->depth; i++) {
        const fq_screen* sc = ui->stack[i];
        if (sc->focus < -1 || sc->focus >= sc->count) __builtin_trap();
    }
}

struct reader {
    const uint8_t* p;
    size_t left;
    // Either copies n bytes and moves on, or returns false and leaves the position and the output
    // untouched. memcpy is used since the operands may lie at any alignment.
    bool take(void* out, size_t n) {
        if (left < n) return false;
        memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = fx_temp_dir("fuzz_fq_root");
    char err[128];
    if (!fx_sample_data_write(dir) || !fq_assets_open(&g_assets, dir.c_str(), nullptr, err, sizeof err)) return 0;
    fq_skin_resolve(&g_skin, &g_assets);
    fq_kit_set_skin(&g_skin);
    fq_text_set_face(fq_assets_main_face(&g_assets));
    // Removed only after the set has been opened from it. g_assets stays open, because every run
    // uses its string table.
    fx_remove_tree(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fq_ui ui;
    static screens s;
    fq_ui_init(&ui);
    ui.ctx.strtab = &g_assets.strings;
    screens_init(&s);
    reader in{data, size};
    uint8_t op;
    while (in.take(&op, 1)) {
        bool updated = false;
        // The modulo turns any byte into a valid step, so no input is rejected.
        switch (op % FX_ROOT_OPS) {
            case FX_ROOT_ACTION: {
                uint8_t a;
                if (!in.take(&a, 1)) break;
                fq_ui_action(&ui, a);
                break;
            }
            case FX_ROOT_TEXT: {
                uint8_t n;
                // n is at most 255, which leaves room for the terminator. The bytes are passed on
                // unchecked, so the text may be broken UTF-8 or hold an early zero.
                char text[256];
                if (!in.take(&n, 1) || !in.take(text, n)) break;
                text[n] = 0;
                fq_ui_text(&ui, text);
                break;
            }
            case FX_ROOT_POINTER: {
                uint8_t type, button;
                fq_pointer_event ev;
                // The floats are copied bit for bit, so NaN and infinities reach the root as well.
                if (!in.take(&type, 1) || !in.take(&ev.x, 4) || !in.take(&ev.y, 4) || !in.take(&button, 1) ||
                    !in.take(&ev.wheel, 4))
                    break;
                ev.type = type;
                ev.button = button;
                fq_ui_pointer(&ui, &ev);
                break;
            }
            case FX_ROOT_UPDATE: {
                float dt;
                // A failed take leaves only the switch, not the loop. With 2 bytes left here,
                // nothing is consumed, the state is checked, and those 2 bytes are then read as
                // opcodes.
                if (!in.take(&dt, 4)) break;
                fq_ui_update(&ui, dt);
                updated = true;
                break;
            }
            case FX_ROOT_PUSH: {
                uint8_t k;
                if (!in.take(&k, 1)) break;
                // Nothing is filtered here: the picked screen may already be on the stack, or the
                // stack may be full, and the depth check must still hold.
                fq_ui_push(&ui, s.at[k % SCREENS]);
                break;
            }
            case FX_ROOT_POP: fq_ui_pop(&ui); break;
            case FX_ROOT_DRAW:
                fq_ui_draw(&ui);
                if (ui.canvas.depth != 0) __builtin_trap();
                break;
            case FX_ROOT_FLAGS: {
                uint8_t k, w, flags;
                if (!in.take(&k, 1) || !in.take(&w, 1) || !in.take(&flags, 1)) break;
                // The widget index is taken modulo sc->count, so every screen in the table needs
                // at least one widget.
                fq_screen* sc = s.at[k % SCREENS];
                // Only the flags a caller may change on a built widget.
                sc->widgets[w % sc->count]->flags = (sc->widgets[w % sc->count]->flags & ~3u) | (flags & 3u);
                break;
            }
            default: {
                uint8_t bits;
                if (!in.take(&bits, 1)) break;
                // Bit 0 selects the hint bar mode and bit 1 hides the hints: a value of 2 gives
                // pad mode with hints hidden.
                ui.hintbar.mode = (bits & 1) ? FQ_HINTBAR_MODE_PC : FQ_HINTBAR_MODE_PAD;
                ui.hints_hidden = bits >> 1 & 1;
                break;
            }
        }
        check(&ui, &s, updated);
    }
    // Ends every run with an update, so focus is checked even if the last step was a push or a
    // flag change.
    fq_ui_update(&ui, 16);
    check(&ui, &s, true);
    fq_ui_draw(&ui);
    screens_free(&s);
    fq_ui_free(&ui);
    return 0;
}
