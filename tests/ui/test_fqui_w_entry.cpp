// Text entry widgets: the text field's insertion, backspace and caret rules
// and its caret over a password, the on-screen keyboard's layout, neighbour
// graph, presses and pointer, and the date entry's cycling with leap years
// and the year wrap, its fields, arrows and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fqui_test_face.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_w_entry.h"
#include "ui/fqui_widget.h"

namespace {

// The context keeps a raw pointer to the cues member, which is why the fixtures below hold a Ctx
// as a member and are built in place, not copied.
struct Ctx {
    fq_ctx ctx;
    std::vector<uint32_t> cues;
    Ctx() {
        fq_ctx_init(&ctx);
        ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
        ctx.user = &cues;
    }
    std::vector<fq_event> events() {
        std::vector<fq_event> out;
        fq_event e;
        while (fq_poll(&ctx, &e)) out.push_back(e);
        return out;
    }
};

// Frees the canvas at the end of its scope, so a Canvas declared inside a loop gives a fresh
// picture for each case.
struct Canvas {
    fq_canvas cv;
    Canvas() { fq_cv_init(&cv); }
    ~Canvas() { fq_cv_free(&cv); }
};

bool same(const fq_event& e, int type, int source, int a, int b) {
    return e.type == type && e.source == source && e.a == a && e.b == b;
}

// The defaults describe a plain primary-button event, so a test spells out the button or the wheel
// just where it matters.
fq_pointer_event ptr(uint32_t type, float x, float y, uint32_t button = 1, int32_t wheel = 0) {
    return fq_pointer_event{type, x, y, button, wheel};
}

// Calls the widget's own handler through its ops table, without a screen around it. A result of 0
// therefore means that the widget itself declined the action.
int act(fq_widget* w, fq_ctx* ctx, uint32_t action) { return w->ops->action(w, ctx, action); }
// The event is taken by value so that a temporary from ptr() can be passed on by address.
int point(fq_widget* w, fq_ctx* ctx, fq_pointer_event ev) { return w->ops->pointer(w, ctx, &ev); }

// The starting text goes through the normal insertion, so it obeys the same length limit and
// leaves the caret at its end.
fq_textfield field_of(int max_length, const char* text = "") {
    fq_textfield f;
    fq_textfield_init(&f, 7, fq_rect{-100, -20, 200, 40}, max_length);
    fq_textfield_insert(&f, text);
    return f;
}

// --- text field -----------------------------------------------------------------

struct InsertCase {
    const char* name;
    int max_length;
    const char* before;
    const char* input;
    // Null stands for 47 times 'x', the longest text a field can hold.
    const char* after;
};

// Limits are in bytes and a character is taken whole or not at all. With 3 allowed and "ab"
// present, the two-byte character doesn't fit, and the "c" after it is dropped as well although it
// would fit. A byte 8 deletes while the input is being read: "ab", delete, "c" ends as "ac".
TEST(TextField, InsertionKeepsWhatFitsAndHonoursBackspaceBytes) {
    // A named string, because the table keeps its c_str() pointer for the whole loop.
    const std::string sixty(60, 'x');
    // Some literals are split in two because a hex escape swallows following hex digits: "\xA9"
    // directly followed by c would be read as one escape.
    const InsertCase cases[] = {
        {"two-byte refused at 4 of 5", 5, "abcd", "\xC3\xA9", "abcd"},
        {"one byte accepted at 4 of 5", 5, "abcd", "e", "abcde"},
        {"a misfit drops the rest", 3, "ab", "\xC3\xA9" "c", "ab"},
        {"byte 8 in the input deletes", 47, "", "ab\x08" "c", "ac"},
        {"byte 8 removes a whole two-byte character", 47, "a", "\xC3\xA9\x08", "a"},
        {"byte 8 on an empty field does nothing", 47, "", "\x08\x08x", "x"},
        {"four-byte character", 47, "", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"max length above 47 is 47", 200, "", sixty.c_str(), nullptr},
        {"max length 0 takes nothing", 0, "", "abc", ""},
    };
    for (const InsertCase& c : cases) {
        fq_textfield f = field_of(c.max_length, c.before);
        fq_textfield_insert(&f, c.input);
        std::string want = c.after ? c.after : std::string(47, 'x');
        EXPECT_EQ(std::string(f.text), want) << c.name;
        // The length counts bytes, so the two-byte character alone would give 2.
        EXPECT_EQ(f.length, (int)want.size()) << c.name;
        EXPECT_EQ(f.cursor, f.length) << c.name;
        EXPECT_LE(f.length, 47) << c.name;
        EXPECT_EQ(f.text[f.length], 0) << c.name;
    }
}

TEST(TextField, BackspaceRemovesTheCharacterBeforeTheCaret) {
    fq_textfield f = field_of(47, "a\xC3\xA9");
    // A value late in the blink cycle, to show that an edit restarts it at 0 and so makes the
    // caret visible at once.
    f.blink = 900;
    fq_textfield_backspace(&f);
    EXPECT_STREQ(f.text, "a");
    EXPECT_EQ(f.cursor, 1);
    EXPECT_EQ(f.blink, 0);
    fq_textfield_backspace(&f);
    // The field is already empty here; this extra backspace must leave text and caret alone.
    fq_textfield_backspace(&f);
    EXPECT_STREQ(f.text, "");
    EXPECT_EQ(f.cursor, 0);
    // A text that begins with a stray continuation byte still counts its
    // first byte as a start.
    fq_textfield g = field_of(47, "\x80");
    EXPECT_EQ(g.length, 1);
    fq_textfield_backspace(&g);
    EXPECT_EQ(g.length, 0);
}

// The caret is a byte offset that stops just at character starts. In the four bytes of the text
// the starts are 0, 1 and 3, so left from 4 goes to 3 and then to 1. After "Z" goes in at 1 the
// caret is at 2, right jumps to 4, and deleting from there removes both bytes of the accented
// character.
TEST(TextField, CaretMovesByCharactersAndInsertsAtTheCaret) {
    Ctx c;
    fq_textfield f = field_of(47, "a\xC3\xA9" "b");  // 4 bytes, 3 characters
    fq_widget* w = &f.base;
    EXPECT_STREQ(w->kind, "textfield");
    EXPECT_EQ(w->flags, 0u);
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_RIGHT), 0) << "at the end";
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_LEFT), 1);
    EXPECT_EQ(f.cursor, 3);
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_LEFT), 1);
    EXPECT_EQ(f.cursor, 1) << "skips the continuation byte";
    fq_textfield_insert(&f, "Z");
    EXPECT_STREQ(f.text, "aZ\xC3\xA9" "b");
    EXPECT_EQ(f.cursor, 2);
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(f.cursor, 4);
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_BUTTON1), 1);
    EXPECT_STREQ(f.text, "aZb");
    EXPECT_EQ(f.cursor, 2);
    // Set by hand to reach the start; the refused left and the click to the end both begin from
    // here.
    f.cursor = 0;
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_LEFT), 0) << "at the start";
    EXPECT_EQ(act(w, &c.ctx, FQ_ACTION_ACCEPT), 0);
    EXPECT_EQ(point(w, &c.ctx, ptr(FQ_PTR_DOWN, 0, 0)), 1);
    EXPECT_EQ(f.cursor, 3) << "a click puts the caret at the end";
    EXPECT_EQ(point(w, &c.ctx, ptr(FQ_PTR_DOWN, 0, 0, 2)), 0);
    EXPECT_EQ(point(w, &c.ctx, ptr(FQ_PTR_MOVE, 0, 0)), 0);
    // The update adds the elapsed time to the blink counter, 0 + 250.
    w->ops->update(w, &c.ctx, 250);
    EXPECT_EQ(f.blink, 250);
    fq_hints h{};
    w->ops->hints(w, &h);
    ASSERT_EQ(h.count, 1);
    EXPECT_EQ(h.items[0].action, (uint32_t)FQ_ACTION_BUTTON1);
    EXPECT_STREQ(h.items[0].text, "Delete");
    EXPECT_EQ(h.items[0].priority, 85);
    // The field itself stays silent: editing, moving and clicking played no cue and posted no
    // event.
    EXPECT_TRUE(c.cues.empty());
    EXPECT_TRUE(c.events().empty());
}

// The test face with a star 7 units wide.
struct StarFace {
    fqui_test_face t;
    StarFace() {
        t.add('*', 7, 6, 6, 80);
        // The star was added after the existing glyphs, so the table is put back into code order.
        std::sort(t.glyphs.begin(), t.glyphs.end(),
                  [](const fq_glyph& a, const fq_glyph& b) { return a.code < b.code; });
        // Adding a glyph may move the vector's storage, so the face takes its pointer and count
        // again afterwards.
        t.face.glyphs = t.glyphs.data();
        t.face.glyph_count = (int32_t)t.glyphs.size();
    }
};

// The caret's left edge, from the one dark flat rectangle of the picture.
float caret_x(const fq_canvas& cv) {
    // Searches by colour and flat mode, so glyph vertices can't be taken for the caret.
    for (int i = 0; i < cv.count; i++)
        if (cv.vertices[i].color == 0xFF1E1E1Eu && cv.vertices[i].mode == (float)FQ_MODE_FLAT) {
            float x = cv.vertices[i].x;
            // A rectangle is six vertices, two triangles, and the first one found need not be on
            // the left, so the smallest x of the six is taken.
            for (int j = i; j < i + 6 && j < cv.count; j++) x = std::min(x, cv.vertices[j].x);
            return x;
        }
    // A value far outside any picture means that no caret was drawn.
    return -1e9f;
}

// The expected edge is the field's left side, an inset of 12, the width of the text before the
// caret and 1 more. For "WW" this is -100 + 12 + 120 + 1 = 33; as a password it is -100 + 12 + 14
// + 1 = -73. One step left drops one shown character, 60 or 7.
TEST(TextField, CaretSitsAfterTheShownTextAlsoForAPassword) {
    StarFace f;
    fqui_face_scope scope(&f.t.face);
    Ctx c;
    struct Case {
        uint32_t password;
        int left_moves;
        float text_w;  // width of what is shown before the caret
    } cases[] = {
        {0, 0, 120},  // "WW"
        {1, 0, 14},   // "**": the stars, not the hidden letters' 120
        {1, 1, 7},
        {0, 1, 60},
    };
    for (const Case& k : cases) {
        fq_textfield tf = field_of(47, "WW");
        tf.password = k.password;
        for (int i = 0; i < k.left_moves; i++) act(&tf.base, &c.ctx, FQ_ACTION_LEFT);
        // Puts the caret in the visible part of its blink, whatever the moves did before.
        tf.blink = 0;
        Canvas cv;
        fq_textfield_draw_at(&tf, &c.ctx, &cv.cv, tf.base.rect, 1.0f, 1);
        EXPECT_NEAR(caret_x(cv.cv), -100 + 12 + k.text_w + 1, 1e-3) << k.password << " " << k.left_moves;
    }
    // A password of multi-byte characters shows one star each.
    fq_textfield tf = field_of(47, "\xC3\xA9\xC3\xA9\xC3\xA9");
    tf.password = 1;
    char before[64];
    // Six bytes make three characters; one star per byte would give six and push the caret too far
    // right.
    fq_textfield_caret_text(&tf, before, sizeof before);
    EXPECT_STREQ(before, "***");
}

// The caret is visible up to 559, hidden from 560 through 999 and visible again by 1100. Without
// focus it stays hidden even at 0, the start of the visible part.
TEST(TextField, CaretBlinksAndShowsOnlyWhenFocused) {
    StarFace f;
    fqui_face_scope scope(&f.t.face);
    Ctx c;
    struct Case {
        float blink;
        int focused;
        bool shown;
    } cases[] = {{0, 1, true}, {559, 1, true}, {560, 1, false}, {999, 1, false}, {1100, 1, true}, {0, 0, false}};
    for (const Case& k : cases) {
        fq_textfield tf = field_of(47, "W");
        tf.blink = k.blink;
        Canvas cv;
        fq_textfield_draw_at(&tf, &c.ctx, &cv.cv, tf.base.rect, 1.0f, k.focused);
        EXPECT_EQ(caret_x(cv.cv) > -1e8f, k.shown) << k.blink << " " << k.focused;
    }
}

// --- keyboard -------------------------------------------------------------------

struct Kb {
    // The keyboard is given the address of the field beside it, so the two must live and stay
    // together. The destructor body runs destroy before the members themselves go away.
    Ctx c;
    fq_textfield field = field_of(47);
    fq_keyboard kb;
    explicit Kb(bool with_target = true) { fq_keyboard_init(&kb, 30, 0, 0, with_target ? &field : nullptr); }
    ~Kb() { kb.base.ops->destroy(&kb.base); }
    // The leading :: is needed, since this member hides the free helper of the same name.
    int act(uint32_t a) { return ::act(&kb.base, &c.ctx, a); }
    int point(fq_pointer_event ev) { return ::point(&kb.base, &c.ctx, ev); }
    // Aims at the centre of a key, well away from the edges shared with its neighbours.
    fq_pointer_event at_key(uint32_t type, int k) {
        const fq_rect& r = kb.keys[k].rect;
        return ptr(type, r.x + r.w / 2, r.y + r.h / 2);
    }
};

// Four rows of ten characters come first, then five control keys at 40 to 44. Character keys are
// 36 wide on a pitch of 40: key 16 is column 6, at -198 + 240 = 42. Control keys have gaps of 6,
// so Caps starts at -292 + 90 + 6 = -196.
TEST(Keyboard, LayoutOfCharacterAndControlRows) {
    Kb k;
    EXPECT_STREQ(k.kb.base.kind, "keyboard");
    EXPECT_EQ(k.kb.key_count, 45);
    EXPECT_EQ(k.kb.caps, 1u);
    EXPECT_EQ(k.kb.symbols, 0u);
    EXPECT_EQ(k.kb.selected, 0);
    struct Key {
        int index;
        const char *label, *upper, *symbol;
        int type;
        float x, y, w;
    } keys[] = {
        {0, "1", "1", "!", FQ_KEY_CHAR, -198, 0, 36},     {9, "0", "0", ")", FQ_KEY_CHAR, 162, 0, 36},
        {10, "q", "Q", "[", FQ_KEY_CHAR, -198, 40, 36},   {16, "u", "U", "\\", FQ_KEY_CHAR, 42, 40, 36},
        {19, "p", "P", "`", FQ_KEY_CHAR, 162, 40, 36},    {26, "j", "J", "\"", FQ_KEY_CHAR, 42, 80, 36},
        {29, "'", "'", ".", FQ_KEY_CHAR, 162, 80, 36},    {36, "m", "M", "/", FQ_KEY_CHAR, 42, 120, 36},
        {40, "Symbols", "", "", FQ_KEY_SYMBOLS, -292, 160, 90}, {41, "Caps", "", "", FQ_KEY_CAPS, -196, 160, 90},
        {42, "Space", "", "", FQ_KEY_SPACE, -100, 160, 200},    {43, "Delete", "", "", FQ_KEY_DELETE, 106, 160, 90},
        {44, "Done", "", "", FQ_KEY_DONE, 202, 160, 90},
    };
    for (const Key& e : keys) {
        const fq_kb_key& key = k.kb.keys[e.index];
        EXPECT_STREQ(key.label, e.label) << e.index;
        // Control keys carry just a label; the empty strings in their rows are fillers and are not
        // compared.
        if (e.type == FQ_KEY_CHAR) {
            EXPECT_STREQ(key.upper, e.upper) << e.index;
            EXPECT_STREQ(key.symbol, e.symbol) << e.index;
        }
        EXPECT_EQ(key.type, e.type) << e.index;
        EXPECT_FLOAT_EQ(key.rect.x, e.x) << e.index;
        EXPECT_FLOAT_EQ(key.rect.y, e.y) << e.index;
        EXPECT_FLOAT_EQ(key.rect.w, e.w) << e.index;
        EXPECT_FLOAT_EQ(key.rect.h, 32) << e.index;
    }
    // The widget's own rectangle is larger than its keys, which span -292 to 292 and 0 to 192.
    EXPECT_FLOAT_EQ(k.kb.base.rect.x, -300);
    EXPECT_FLOAT_EQ(k.kb.base.rect.y, -4);
    EXPECT_FLOAT_EQ(k.kb.base.rect.w, 600);
    EXPECT_FLOAT_EQ(k.kb.base.rect.h, 208);
}

// Left and right wrap inside a row, while up from the top and down from the bottom are refused.
// Between the last letters and the wider control keys the nearest centre fits the numbers: key 32
// is centred at -100, 51 from Caps and 100 from Space, so it leads to 41. The way back can differ:
// 40 goes up to 30, but 30 goes down to 41.
TEST(Keyboard, NeighbourGraph) {
    Kb k;
    struct Case {
        int from;
        uint32_t action;
        int to;  // -1: no neighbour, the action is not handled
    } cases[] = {
        {9, FQ_ACTION_RIGHT, 0},  {0, FQ_ACTION_LEFT, 9},   {0, FQ_ACTION_UP, -1},    {5, FQ_ACTION_DOWN, 15},
        {15, FQ_ACTION_UP, 5},    {39, FQ_ACTION_RIGHT, 30}, {42, FQ_ACTION_DOWN, -1}, {42, FQ_ACTION_UP, 34},
        {40, FQ_ACTION_UP, 30},   {41, FQ_ACTION_UP, 31},   {43, FQ_ACTION_UP, 38},   {44, FQ_ACTION_UP, 39},
        {40, FQ_ACTION_LEFT, 44}, {44, FQ_ACTION_RIGHT, 40}, {42, FQ_ACTION_RIGHT, 43},
        {30, FQ_ACTION_DOWN, 41}, {32, FQ_ACTION_DOWN, 41}, {33, FQ_ACTION_DOWN, 42}, {36, FQ_ACTION_DOWN, 42},
        {37, FQ_ACTION_DOWN, 43}, {39, FQ_ACTION_DOWN, 43},
    };
    for (const Case& e : cases) {
        k.kb.selected = e.from;
        k.c.cues.clear();
        int handled = k.act(e.action);
        // A refused move has to leave no trace: same selection and no cue, as well as the 0.
        if (e.to < 0) {
            EXPECT_EQ(handled, 0) << e.from << " " << e.action;
            EXPECT_EQ(k.kb.selected, e.from);
            EXPECT_TRUE(k.c.cues.empty());
        } else {
            EXPECT_EQ(handled, 1) << e.from << " " << e.action;
            EXPECT_EQ(k.kb.selected, e.to) << e.from << " " << e.action;
            EXPECT_EQ(k.c.cues, std::vector<uint32_t>{18});
            EXPECT_TRUE(fq_anim_running(&k.kb.focus_tween));
        }
    }
}

// The steps are one running session, so their order matters and each expected text builds on the
// one before. Caps begins on, which is why the first press gives "Q". Caps is on again when
// symbols are switched on, and key 18 still gives its symbol.
TEST(Keyboard, PressesTypeByModeAndControlKeysAct) {
    Kb k;
    struct Step {
        const char* what;
        int key;         // pressed with accept; -1 uses the action
        uint32_t action;
        const char* text;  // the field afterwards
        uint32_t cue;
    } steps[] = {
        {"caps on types upper case", 10, 0, "Q", 19},
        {"caps key", 41, 0, "Q", 22},
        {"lower case", 10, 0, "Qq", 19},
        {"rtrig turns caps back on", -1, FQ_ACTION_RTRIG, "Qq", 22},
        {"ltrig turns symbols on", -1, FQ_ACTION_LTRIG, "Qq", 21},
        {"symbols win over caps", 18, 0, "Qq~", 19},
        {"symbols key", 40, 0, "Qq~", 21},
        {"space", 42, 0, "Qq~ ", 19},
        {"digit", 3, 0, "Qq~ 4", 19},
        {"delete key", 43, 0, "Qq~ ", 20},
        {"button1 deletes", -1, FQ_ACTION_BUTTON1, "Qq~", 20},
    };
    for (const Step& s : steps) {
        k.c.cues.clear();
        if (s.key >= 0) {
            // Selects the key directly instead of walking to it, so the one cue recorded comes
            // from the press.
            k.kb.selected = s.key;
            EXPECT_EQ(k.act(FQ_ACTION_ACCEPT), 1) << s.what;
            EXPECT_FLOAT_EQ(k.kb.keys[s.key].flash, 160) << s.what;
        } else {
            EXPECT_EQ(k.act(s.action), 1) << s.what;
        }
        EXPECT_STREQ(k.field.text, s.text) << s.what;
        EXPECT_EQ(k.c.cues, std::vector<uint32_t>{s.cue}) << s.what;
    }
    EXPECT_TRUE(k.c.events().empty());
    k.kb.selected = 44;
    k.c.cues.clear();
    EXPECT_EQ(k.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(k.c.cues, std::vector<uint32_t>{6});
    auto ev = k.c.events();
    ASSERT_EQ(ev.size(), 1u);
    // The Done event carries the field's length, here 3 for "Qq~".
    EXPECT_TRUE(same(ev[0], FQ_EV_DONE, 30, 3, 0));
    // The flash runs down with updates.
    k.kb.base.ops->update(&k.kb.base, &k.c.ctx, 100);
    EXPECT_FLOAT_EQ(k.kb.keys[44].flash, 60);
    EXPECT_EQ(k.act(FQ_ACTION_BACK), 0);
    EXPECT_EQ(k.act(FQ_ACTION_START), 0);
}

// Presses are still handled and still cue when there is nothing to write to. Typed text, though,
// plays nothing, so the list holds just the cues of the two presses.
TEST(Keyboard, WithoutTargetKeysOnlyCueAndDonePostsZero) {
    Kb k(false);
    k.kb.selected = 10;
    EXPECT_EQ(k.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(k.act(FQ_ACTION_BUTTON1), 1);
    fq_keyboard_type(&k.kb, &k.c.ctx, "abc");
    EXPECT_EQ(k.c.cues, (std::vector<uint32_t>{19, 20}));
    k.kb.selected = 44;
    EXPECT_EQ(k.act(FQ_ACTION_ACCEPT), 1);
    auto ev = k.c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(same(ev[0], FQ_EV_DONE, 30, 0, 0));
}

TEST(Keyboard, TypedTextGoesToTheTarget) {
    Kb k;
    fq_keyboard_type(&k.kb, &k.c.ctx, "hi\xC3\xA9");
    EXPECT_STREQ(k.field.text, "hi\xC3\xA9");
    // One cue for the whole string, not one per character.
    EXPECT_EQ(k.c.cues, std::vector<uint32_t>{17});
}

TEST(Keyboard, PointerSelectsAndPresses) {
    Kb k;
    // A move over another key selects it; over the selected one it is not used.
    EXPECT_EQ(k.point(k.at_key(FQ_PTR_MOVE, 12)), 1);
    EXPECT_EQ(k.kb.selected, 12);
    EXPECT_EQ(k.c.cues, std::vector<uint32_t>{18});
    EXPECT_EQ(k.point(k.at_key(FQ_PTR_MOVE, 12)), 0);
    // The grown hit box reaches 2 beyond a key's side.
    const fq_rect& r = k.kb.keys[13].rect;
    // Key 13 spans x from -78 and y from 40 to 72, so this point lies 1.5 and 3.5 outside it, in
    // the gaps towards its neighbours. The press selects the key and types it in one go, in upper
    // case because caps starts on.
    EXPECT_EQ(k.point(ptr(FQ_PTR_DOWN, r.x - 1.5f, r.y + r.h + 3.5f)), 1);
    EXPECT_EQ(k.kb.selected, 13);
    EXPECT_STREQ(k.field.text, "R");
    EXPECT_EQ(k.point(ptr(FQ_PTR_DOWN, 0, -100)), 0) << "above the keys";
    EXPECT_EQ(k.point(k.at_key(FQ_PTR_DOWN, 14)), 1);
    EXPECT_STREQ(k.field.text, "RT");
    EXPECT_EQ(k.point(k.at_key(FQ_PTR_UP, 14)), 0);
    EXPECT_EQ(k.point(k.at_key(FQ_PTR_DOWN, 15)), 1);
    // A secondary press must not type: the text below still ends in "Y" from key 15.
    fq_pointer_event sec = k.at_key(FQ_PTR_DOWN, 16);
    sec.button = 2;
    EXPECT_EQ(k.point(sec), 0);
    EXPECT_STREQ(k.field.text, "RTY");
}

TEST(Keyboard, HintsAndDrawing) {
    Kb k;
    fq_hints h{};
    k.kb.base.ops->hints(&k.kb.base, &h);
    // The loop reads four entries, so a wrong count has to stop here.
    ASSERT_EQ(h.count, 4);
    const uint32_t actions[] = {FQ_ACTION_ACCEPT, FQ_ACTION_BUTTON1, FQ_ACTION_LTRIG, FQ_ACTION_RTRIG};
    const char* texts[] = {"Type", "Delete", "Symbols", "Caps"};
    const int prios[] = {90, 85, 72, 71};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(h.items[i].action, actions[i]);
        EXPECT_STREQ(h.items[i].text, texts[i]);
        EXPECT_EQ(h.items[i].priority, prios[i]);
    }
    // The caps key is lit while caps is on, and a pressed key flashes.
    fq_skin skin{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) skin.slots[i] = 100 + i;
    fq_cv_set_skin(&skin);
    // Set directly, since the drawing just needs some flash time left on a key; caps needs no
    // setup because it starts on.
    k.kb.keys[5].flash = 50;
    Canvas cv;
    k.kb.base.ops->draw(&k.kb.base, &k.c.ctx, &cv.cv);
    // Cleared right after the drawing, because the skin is a local and the setting is shared with
    // the tests that follow.
    fq_cv_set_skin(nullptr);
    int lit = 0, flashing = 0;
    for (int i = 0; i < cv.cv.count; i++) {
        lit += cv.cv.vertices[i].color == 0xDC82E6C5u;
        flashing += cv.cv.vertices[i].color == 0xF0FFFFFFu;
    }
    EXPECT_GT(lit, 0);
    EXPECT_GT(flashing, 0);
    EXPECT_EQ(cv.cv.depth, 0);
}

// --- date entry -----------------------------------------------------------------

struct Date {
    Ctx c;
    fq_date date;
    // 40 is the id that the events below report as their source.
    Date(int y, int m, int d) { fq_date_init(&date, 40, 0, 0, y, m, d); }
    ~Date() { date.base.ops->destroy(&date.base); }
    int act(uint32_t a) { return ::act(&date.base, &c.ctx, a); }
    int point(fq_pointer_event ev) { return ::point(&date.base, &c.ctx, ev); }
};

// A field wraps without carrying into the next: month 12 goes to 1 of the same year, day 1 back to
// 31 of the same month, and years run from 1990 to 2040. After a month or year change the day is
// cut to the new month's length, so January 31 becomes February 28, or 29 in 2000 but not in 1900.
// Cycling the month leaves a year outside the range as it is.
TEST(DateEntry, CyclingWrapsClampsAndKnowsLeapYears) {
    struct Case {
        int y, m, d, field, delta;
        int posted;  // year x 10000 + month x 100 + day afterwards
    } cases[] = {
        {2001, 1, 31, 0, +1, 20010228}, {2000, 1, 31, 0, +1, 20000229}, {1900, 1, 31, 0, +1, 19000228},
        {2001, 12, 5, 0, +1, 20010105}, {2001, 1, 5, 0, -1, 20011205},  {2001, 3, 31, 0, +1, 20010430},
        {2000, 2, 29, 1, +1, 20000201}, {2001, 2, 28, 1, +1, 20010201}, {2001, 3, 1, 1, -1, 20010331},
        {2004, 2, 1, 1, -1, 20040229},  {2040, 6, 1, 2, +1, 19900601},  {1990, 6, 1, 2, -1, 20400601},
        {2000, 2, 29, 2, +1, 20010228}, {1999, 2, 28, 2, +1, 20000228},
        // Values stored unchecked still cycle into range.
        {1800, 1, 1, 2, +1, 20400101},  {2001, 13, 40, 0, +1, 20010228}, {2001, 4, 0, 1, +1, 20010401},
    };
    for (const Case& k : cases) {
        Date dt(k.y, k.m, k.d);
        dt.date.field = k.field;
        EXPECT_EQ(dt.act(k.delta > 0 ? FQ_ACTION_UP : FQ_ACTION_DOWN), 1);
        EXPECT_EQ(fq_date_value(&dt.date), k.posted) << k.y << "-" << k.m << "-" << k.d << " field " << k.field;
        auto ev = dt.c.events();
        ASSERT_EQ(ev.size(), 1u);
        // A change event carries the field's index first and the packed date second; accept, by
        // contrast, puts the date first.
        EXPECT_TRUE(same(ev[0], FQ_EV_CHANGE, 40, k.field, k.posted)) << k.posted;
        EXPECT_EQ(dt.c.cues, std::vector<uint32_t>{15});
        // The arrow of the direction used is animated, and the other one must stay at rest.
        EXPECT_TRUE(fq_anim_running(k.delta > 0 ? &dt.date.up_tween : &dt.date.down_tween));
        EXPECT_FALSE(fq_anim_running(k.delta > 0 ? &dt.date.down_tween : &dt.date.up_tween));
    }
}

// Moving between fields stops at month and year. The refused moves play nothing, so the cues are
// just two for right and one for left.
TEST(DateEntry, FieldsAcceptAndGeometry) {
    Date dt(2000, 1, 31);
    EXPECT_STREQ(dt.date.base.kind, "date");
    EXPECT_EQ(dt.act(FQ_ACTION_LEFT), 0) << "already on the month";
    EXPECT_EQ(dt.act(FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(dt.act(FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(dt.date.field, 2);
    EXPECT_EQ(dt.act(FQ_ACTION_RIGHT), 0) << "already on the year";
    EXPECT_EQ(dt.act(FQ_ACTION_LEFT), 1);
    EXPECT_EQ(dt.c.cues, (std::vector<uint32_t>{5, 5, 4}));
    dt.c.cues.clear();
    EXPECT_EQ(dt.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(dt.c.cues, std::vector<uint32_t>{6});
    auto ev = dt.c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(same(ev[0], FQ_EV_ACCEPT, 40, 20000131, 0));
    EXPECT_EQ(dt.act(FQ_ACTION_BACK), 0);

    // The boxes run from -196 to -100, -70 to 26 and 56 to 196: gaps of 30, with the whole row
    // centred on 0.
    const float xs[] = {-196, -70, 56}, ws[] = {96, 96, 140};
    for (int i = 0; i < 3; i++) {
        fq_rect r = fq_date_field_rect(&dt.date, i);
        EXPECT_FLOAT_EQ(r.x, xs[i]);
        EXPECT_FLOAT_EQ(r.y, -29);
        EXPECT_FLOAT_EQ(r.w, ws[i]);
        EXPECT_FLOAT_EQ(r.h, 58);
    }
    fq_hints h{};
    dt.date.base.ops->hints(&dt.date.base, &h);
    ASSERT_EQ(h.count, 2);
    EXPECT_STREQ(h.items[0].text, "Cycle Numbers");
    EXPECT_EQ(h.items[0].action, (uint32_t)FQ_ACTION_INFO_WHEEL);
    EXPECT_EQ(h.items[0].priority, 75);
    EXPECT_STREQ(h.items[1].text, "Accept Date");
    EXPECT_EQ(h.items[1].action, (uint32_t)FQ_ACTION_ACCEPT);
    EXPECT_EQ(h.items[1].priority, 90);
}

// The steps share one date, so each value follows from the step before. Pressing an arrow selects
// its field and changes it at once with a single cue. A wheel event moves by one in its direction
// however far it turned: 3 takes 2002 to 2003, not 2005. A refused step keeps both field and date.
TEST(DateEntry, PointerOnArrowsFieldsAndWheel) {
    Date dt(2001, 5, 10);
    // Year field: x 56..196, centre 126; arrows from -65 to -37 and 37 to 65.
    struct Step {
        fq_pointer_event ev;
        int handled, field, value;
        std::vector<uint32_t> cues;
    } steps[] = {
        {ptr(FQ_PTR_DOWN, 126, -50), 1, 2, 20020510, {15}},
        {ptr(FQ_PTR_DOWN, 126, 50), 1, 2, 20010510, {15}},
        {ptr(FQ_PTR_DOWN, 126, -30), 0, 2, 20010510, {}},  // between the up box and the field
        {ptr(FQ_PTR_DOWN, 126, -65), 1, 2, 20020510, {15}},
        {ptr(FQ_PTR_DOWN, 145, -36.5f), 0, 2, 20020510, {}},  // past the 36-wide box
        {ptr(FQ_PTR_DOWN, -148, 0), 1, 0, 20020510, {}},     // inside the month: selects only
        {ptr(FQ_PTR_MOVE, -22, 0), 1, 1, 20020510, {0}},     // over the day
        {ptr(FQ_PTR_MOVE, -22, 0), 0, 1, 20020510, {}},
        {ptr(FQ_PTR_WHEEL, 126, 50, 1, 3), 1, 2, 20030510, {15}},
        {ptr(FQ_PTR_WHEEL, -148, 0, 1, -1), 1, 0, 20030410, {15}},
        {ptr(FQ_PTR_WHEEL, 0, 100, 1, -1), 0, 0, 20030410, {}},
        {ptr(FQ_PTR_DOWN, -148, -50, 2), 0, 0, 20030410, {}},
        {ptr(FQ_PTR_UP, -148, -50), 0, 0, 20030410, {}},
    };
    int n = 0;
    for (const Step& s : steps) {
        // Cleared per step, so an empty expected list really means that this step was silent.
        dt.c.cues.clear();
        EXPECT_EQ(dt.point(s.ev), s.handled) << n;
        EXPECT_EQ(dt.date.field, s.field) << n;
        EXPECT_EQ(fq_date_value(&dt.date), s.value) << n;
        EXPECT_EQ(dt.c.cues, s.cues) << n;
        n++;
    }
}

TEST(DateEntry, FocusPlaysThePulseAndDrawingKeepsTheCanvasBalanced) {
    Date dt(2001, 5, 10);
    // Stops whatever is already running, so that the next check can be satisfied just by the focus
    // call; the same is done before losing focus.
    fq_anim_stop(&dt.date.focus_tween);
    Ctx c;
    dt.date.base.ops->focus(&dt.date.base, &c.ctx, 1, nullptr);
    EXPECT_TRUE(fq_anim_running(&dt.date.focus_tween));
    fq_anim_stop(&dt.date.focus_tween);
    dt.date.base.ops->focus(&dt.date.base, &c.ctx, 0, nullptr);
    EXPECT_TRUE(fq_anim_running(&dt.date.focus_tween));
    Canvas cv;
    // Set by hand, as there is no screen to do it, so that the focused look is drawn.
    dt.date.base.focused = 1;
    dt.date.base.ops->draw(&dt.date.base, &c.ctx, &cv.cv);
    // Pushes and pops on the canvas have to match even when the panels have no art to draw with.
    EXPECT_EQ(cv.cv.depth, 0);
    EXPECT_EQ(cv.cv.visual_status, 1) << "no skin: the panels are missing art";
}

}  // namespace
