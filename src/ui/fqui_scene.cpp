/*
 * Plays a packaged scene: each object becomes a node with an array of float properties, a script
 * player that animates them, and a world transform and colour worked out by layout. Messages tie
 * the nodes together, since scripts, focus changes and input post them and the commands answering
 * them can start scripts, move the focus, post more messages or queue one for the application. A
 * delivery budget and a nesting limit stop messages that answer each other from running on.
 * Property changes show in drawing, picking and navigation after the next layout, which
 * fq_scene_update does last and fq_scene_relayout does alone. The package must outlive the scene,
 * because nodes point into it.
 */
#include "ui/fqui_scene.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_w_basic.h"

namespace {

// --- outside calls ------------------------------------------------------------

// Every entry point that can deliver messages opens a call; the delivery
// budget belongs to the outermost one.
struct call_scope {
    fq_scene* s;
    explicit call_scope(fq_scene* scene) : s(scene) {
        // Entering from outside finds calls at 0 and renews the budget. An entry point reached
        // from inside another call finds it above 0 and goes on spending the same budget.
        if (s->calls++ == 0) s->deliveries = 0;
    }
    ~call_scope() { s->calls--; }
};

bool valid(const fq_scene* s, int i) { return i >= 0 && i < s->count; }

uint32_t pack(const uint8_t c[4]) {
    // Byte 0 lands in the low bits and the alpha, byte 3, in the top ones. Shifts keep this order
    // whatever the machine's byte order; unpack is the exact inverse.
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | (uint32_t)c[3] << 24;
}
void unpack(uint32_t v, uint8_t c[4]) {
    for (int k = 0; k < 4; k++) c[k] = (uint8_t)(v >> (8 * k));
}

// --- messages -----------------------------------------------------------------

void post_to(fq_scene* s, uint32_t message, uint32_t target);
// Declared ahead because commands, deliveries and focus changes call one another recursively.
int input_msg(fq_scene* s, uint32_t message);
void set_focus(fq_scene* s, int i);

void queue_app(fq_scene* s, uint32_t message) {
    // One slot stays free to tell full from empty, so FQ_SCENE_QUEUE - 1 messages fit and later
    // ones are dropped until the application polls.
    int next = (s->queue_write + 1) % FQ_SCENE_QUEUE;
    if (next == s->queue_read) return;
    s->queue[s->queue_write] = message;
    s->queue_write = next;
}

// One unit of the call's budget; false once it is spent.
bool spend(fq_scene* s) {
    if (s->deliveries >= (uint32_t)FQ_SCENE_DELIVERY_BUDGET) return false;
    s->deliveries++;
    return true;
}

const fq_response* find_handler(const fq_response* r, int32_t n, uint32_t message) {
    for (int32_t i = 0; i < n; i++)
        if (r[i].message == message) return &r[i];
    return nullptr;
}

const fq_response* node_handler(const fq_scene* s, int i, uint32_t message) {
    const fq_object* o = s->nodes[i].object;
    return o ? find_handler(o->responses, o->response_count, message) : nullptr;
}

uint32_t playing_id(const fq_node* n) {
    // A stopped player gives 0, the same as no script, so an IF on value 0 is true for an idle
    // node.
    return n->player.current && n->player.playing ? n->player.current->id : 0;
}

int first_with_guid(const fq_scene* s, uint32_t guid) {
    for (int i = 0; i < s->count; i++)
        if (s->nodes[i].object->guid == guid) return i;
    return -1;
}

// The execute flags of nested ifs, as an unbounded stack of them would keep
// them: the saved flags only ever go from true to false with depth, so the
// nesting count and the first level that saved false say it all.
struct if_stack {
    // Level k saved true exactly when k < false_from. Pushing true, false, false gives depth 3 and
    // false_from 1; the pops then return false, false, true, and the second resets false_from once
    // the depth is back at 1.
    int32_t depth = 0;
    int32_t false_from = INT32_MAX;
    void push(bool f) {
        if (!f && false_from > depth) false_from = depth;
        depth++;
    }
    bool top() const { return depth - 1 < false_from; }
    bool pop() {
        depth--;
        bool saved = depth < false_from;
        if (false_from >= depth) false_from = INT32_MAX;
        return saved;
    }
};

// Runs one handler's commands in order, skipping those in untaken branches. The node is -1 for a
// handler of the package itself, which has no player.
void run_commands(fq_scene* s, int node, const fq_response* h) {
    bool exec = true;
    if_stack stack;
    for (int32_t k = 0; k < h->command_count; k++) {
        const fq_command& c = h->commands[k];
        switch (c.code) {
        case FQ_RESP_IF:
        case FQ_RESP_IF_NOT: {
            // Without a node the comparison counts as false, so IF skips its branch and IF_NOT
            // takes it.
            bool cond = node >= 0 && playing_id(&s->nodes[node]) == c.value;
            if (c.code == FQ_RESP_IF_NOT) cond = !cond;
            // The enclosing flag is saved before it is narrowed, and is pushed even when execution
            // is off, so that each IF in a skipped branch still pairs with its own END.
            stack.push(exec);
            exec = exec && cond;
            continue;
        }
        case FQ_RESP_ELSE:
            // Turns on only if the first branch was off and the enclosing level was running;
            // inside a skipped outer IF, top() is false and both branches stay off. An ELSE or END
            // outside an IF is ignored.
            if (stack.depth > 0) exec = !exec && stack.top();
            continue;
        case FQ_RESP_END:
            if (stack.depth > 0) exec = stack.pop();
            continue;
        default: break;
        }
        if (!exec) continue;
        switch (c.code) {
        case FQ_RESP_START:
            if (node >= 0) fq_player_start(&s->nodes[node].player, c.value, s->nodes[node].props);
            break;
        case FQ_RESP_SEND:
            // Target 0 here goes through input_msg, to the focused node and then the package,
            // whereas post_to on its own takes 0 as every node.
            if (c.target != 0) post_to(s, c.value, c.target);
            else input_msg(s, c.value);
            break;
        case FQ_RESP_APP: queue_app(s, c.value); break;
        case FQ_RESP_FOCUS: {
            int j = first_with_guid(s, c.value);
            if (j >= 0) set_focus(s, j);
            break;
        }
        case FQ_RESP_SAVE_FOCUS: s->saved_focus = s->focus; break;
        case FQ_RESP_RESTORE_FOCUS:
            // The saved focus is kept after use, so it can be restored again. With none saved, the
            // command's value names the fallback node by guid.
            if (s->saved_focus >= 0) {
                set_focus(s, s->saved_focus);
            } else {
                int j = first_with_guid(s, c.value);
                if (j >= 0) set_focus(s, j);
            }
            break;
        default: break;
        }
    }
}

void deliver(fq_scene* s, int i, uint32_t message) {
    // The nesting test comes first, so a message refused for depth costs nothing. The budget is
    // charged before the handler lookup, so a node that ignores the message still uses up a unit.
    if (s->dispatch_depth > FQ_SCENE_MAX_DEPTH) return;
    if (!spend(s)) return;
    const fq_response* h = node_handler(s, i, message);
    if (!h) return;
    s->dispatch_depth++;
    run_commands(s, i, h);
    s->dispatch_depth--;
}

void post_to(fq_scene* s, uint32_t message, uint32_t target) {
    if (target == FQ_TARGET_APP) {
        queue_app(s, message);
    } else if (target == 0 || target == FQ_TARGET_ALL) {
        for (int i = 0; i < s->count; i++) {
            // Leaves the broadcast early, since each further delivery would be refused.
            if (s->deliveries >= (uint32_t)FQ_SCENE_DELIVERY_BUDGET) break;
            deliver(s, i, message);
        }
    } else {
        // When several nodes share the guid, the first in package order gets the message; an
        // unknown guid is ignored.
        int i = first_with_guid(s, target);
        if (i >= 0) deliver(s, i, message);
    }
}

int input_msg(fq_scene* s, uint32_t message) {
    int handled = 0;
    // The handler is looked up before delivering, so a focused node without one costs no budget
    // and does not count as having handled the input.
    if (valid(s, s->focus) && node_handler(s, s->focus, message)) {
        deliver(s, s->focus, message);
        handled = 1;
    }
    const fq_package* p = s->package;
    const fq_response* h = p ? find_handler(p->responses, p->response_count, message) : nullptr;
    // The package's handler runs in addition to the node's, not instead of it. The message counts
    // as handled even if the depth or budget limit kept the commands from running.
    if (h) {
        if (s->dispatch_depth <= FQ_SCENE_MAX_DEPTH && spend(s)) {
            s->dispatch_depth++;
            run_commands(s, -1, h);
            s->dispatch_depth--;
        }
        handled = 1;
    }
    // The focus is read again because the handlers above may have moved it. Accept with a valid
    // focus reports handled even if neither the node nor the package answered.
    if (message == FQ_MSG_ACCEPT && valid(s, s->focus)) {
        deliver(s, s->focus, FQ_MSG_ACCEPTED);
        return 1;
    }
    return handled;
}

void set_focus(fq_scene* s, int i) {
    // Focusing the node that already has it sends no messages, so hovering over one node does not
    // restart its focus scripts. -1 clears the focus.
    if (i < -1 || i >= s->count || i == s->focus) return;
    int old = s->focus;
    // Stored before the messages go out, so the handlers already see the new focus. The old node
    // hears of it first, then the new one.
    s->focus = i;
    if (old >= 0) deliver(s, old, FQ_MSG_FOCUS_LOST);
    if (i != -1) deliver(s, i, FQ_MSG_FOCUS_GAINED);
}

void emit_cb(void* user, const fq_script_event* e) {
    // The user pointer is the node itself, set in make_nodes, and leads back to the scene.
    fq_node* n = (fq_node*)user;
    post_to(n->scene, e->message, e->target);
}

// --- layout -------------------------------------------------------------------

void rotation(const float* q, float r[3][3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float len = std::sqrt(x * x + y * y + z * z + w * w);
    // Written as a negated test so that a NaN length also ends in the identity matrix instead of
    // being divided by.
    if (!(len > 1e-8f)) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) r[i][j] = i == j ? 1.0f : 0.0f;
        return;
    }
    // Normalised first, so the formulas below give a pure rotation. For (0, 0, 0.7071, 0.7071)
    // they give r[0][0] = 0, r[0][1] = -1 and r[1][0] = 1, a quarter turn from x towards y.
    x /= len, y /= len, z /= len, w /= len;
    r[0][0] = 1 - 2 * (y * y + z * z), r[0][1] = 2 * (x * y - z * w), r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w), r[1][1] = 1 - 2 * (x * x + z * z), r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - y * w), r[2][1] = 2 * (y * z + w * x), r[2][2] = 1 - 2 * (x * x + y * y);
}

void local_matrix(const fq_node* n, float l[3][4]) {
    float r[3][3];
    rotation(&n->props[FQ_PROP_ROTATION], r);
    const float* pivot = &n->props[FQ_PROP_PIVOT];
    const float* pos = &n->props[FQ_PROP_POSITION];
    const float* size = &n->props[FQ_PROP_SIZE];
    bool group = n->object->type == FQ_OBJ_GROUP;
    for (int i = 0; i < 3; i++) {
        // A group's size scales its children through the matrix; for other types the size is read
        // when drawing or picking and must not be applied here as well.
        for (int k = 0; k < 3; k++) l[i][k] = group ? r[i][k] * size[k] : r[i][k];
        // Keeps the pivot in place while turning. With pivot (10, 0), position 0 and a quarter
        // turn, the offset is (10, -10); the turned pivot (0, 10) plus that is (10, 0) again.
        l[i][3] = pos[i] + pivot[i] - (r[i][0] * pivot[0] + r[i][1] * pivot[1] + r[i][2] * pivot[2]);
    }
}

bool own_visible(const fq_scene* s, const fq_node* n) {
    // Judges the node by itself; layout_node adds the parent's visibility.
    uint32_t f = n->object->flags;
    if (f & FQ_OBJF_HIDDEN) return false;
    if (!s->live && (f & FQ_OBJF_LIVE_HIDDEN)) return false;
    if (s->live == 1 && (f & FQ_OBJF_OPTIONAL) && !s->show_optional) return false;
    if (s->hide_bottom_strip && n->object->type == FQ_OBJ_TEXT && (f & FQ_OBJF_BOTTOM_STRIP)) return false;
    return n->hidden == 0;
}

// Needs the parent's world values from this same pass, which holds because find_parent picks
// parents with a lower index and layout goes upwards.
void layout_node(fq_scene* s, fq_node* n) {
    float l[3][4];
    local_matrix(n, l);
    uint8_t own[4];
    for (int k = 0; k < 4; k++) own[k] = (uint8_t)fq_clamp8(n->props[FQ_PROP_COLOR + k]);
    if (n->alpha_mul != 1.0f) own[3] = (uint8_t)fq_clamp8(n->alpha_mul * own[3]);
    bool vis = own_visible(s, n);
    if (n->parent >= 0) {
        const fq_node* p = &s->nodes[n->parent];
        for (int i = 0; i < 3; i++) {
            // Multiplies the parent's matrix by the local one as if both had a last row of 0 0 0
            // 1, which is why the parent's offset is added to the last column alone.
            for (int k = 0; k < 4; k++)
                n->world[i][k] = p->world[i][0] * l[0][k] + p->world[i][1] * l[1][k] + p->world[i][2] * l[2][k];
            n->world[i][3] += p->world[i][3];
        }
        // Colour and alpha are multiplied down the tree, so fading a group fades what is inside
        // it.
        unpack(fq_color_mul(pack(p->world_color), pack(own)), n->world_color);
        vis = vis && p->visible;
    } else {
        memcpy(n->world, l, sizeof l);
        memcpy(n->world_color, own, 4);
    }
    // The flat part used for drawing: x' = a * x + c * y + tx and y' = b * x + d * y + ty. The
    // world z serves just as the sort depth.
    n->a = n->world[0][0], n->b = n->world[1][0], n->c = n->world[0][1], n->d = n->world[1][1];
    n->tx = n->world[0][3], n->ty = n->world[1][3];
    n->depth = n->world[2][3];
    // Catches unflagged text by where it ends up: centred at (0, 200) it is hidden, at (0, 230) it
    // is not.
    if (s->hide_bottom_strip && n->object->type == FQ_OBJ_TEXT && n->ty > 188 && n->ty < 226 && std::fabs(n->tx) < 316)
        vis = false;
    n->visible = vis;
}

// Insertion sort, far first: cheap for the nearly sorted orders of
// successive frames.
void sort_draw_order(fq_scene* s) {
    // Starts from package order, and the strict comparison below leaves equal depths in it, so the
    // later object is drawn on top. Depths 5, 9, 5 give the order 1, 0, 2.
    for (int i = 0; i < s->count; i++) s->draw_order[i] = i;
    for (int i = 1; i < s->count; i++) {
        int v = s->draw_order[i];
        float d = s->nodes[v].depth;
        int j = i - 1;
        while (j >= 0 && s->nodes[s->draw_order[j]].depth < d) {
            s->draw_order[j + 1] = s->draw_order[j];
            j--;
        }
        s->draw_order[j + 1] = v;
    }
}

void layout(fq_scene* s) {
    for (int i = 0; i < s->count; i++) layout_node(s, &s->nodes[i]);
    sort_draw_order(s);
}

// --- instantiation ------------------------------------------------------------

void fill_properties(fq_node* n) {
    const fq_object* o = n->object;
    float* p = n->props;
    // Colours stay on the 0..255 scale as floats, so scripts can animate them; layout clamps them
    // back to bytes.
    for (int k = 0; k < 4; k++) p[FQ_PROP_COLOR + k] = o->color[k];
    memcpy(&p[FQ_PROP_PIVOT], o->pivot, sizeof o->pivot);
    memcpy(&p[FQ_PROP_POSITION], o->position, sizeof o->position);
    memcpy(&p[FQ_PROP_ROTATION], o->rotation, sizeof o->rotation);
    memcpy(&p[FQ_PROP_SIZE], o->size, sizeof o->size);
    memcpy(&p[FQ_PROP_UV0], o->texrect, sizeof o->texrect);
    // Without corner colours these properties keep the zeros from the node's allocation.
    if (o->has_corners)
        for (int c = 0; c < 4; c++)
            for (int k = 0; k < 4; k++) p[FQ_PROP_CORNERS + 4 * c + k] = o->corners[c][k];
}

int find_parent(const fq_package* p, int i) {
    const fq_object* o = &p->objects[i];
    if (!o->has_parent) return -1;
    // Searching just the earlier objects rules out cycles and puts parents first for layout. A
    // parent that is missing, comes later or is not a group leaves the node at the root.
    for (int j = 0; j < i; j++)
        if (p->objects[j].guid == o->parent_guid && p->objects[j].type == FQ_OBJ_GROUP) return j;
    return -1;
}

void make_nodes(fq_scene* s) {
    const fq_package* p = s->package;
    for (int i = 0; i < s->count; i++) {
        fq_node* n = &s->nodes[i];
        n->scene = s;
        n->index = i;
        n->object = &p->objects[i];
        n->parent = find_parent(p, i);
        n->alpha_mul = 1.0f;
        fill_properties(n);
        // The player keeps the node's address for its callback, so the node array must stay where
        // it is for the scene's lifetime.
        fq_player_init(&n->player, n->object->scripts, n->object->script_count, emit_cb, n);
    }
}

void free_private(fq_node* n) {
    // Frees just the copied track arrays and scripts, as the keys and events still belong to the
    // package. A node without copies has a count of 0 and passes through unharmed.
    for (int32_t k = 0; k < n->private_count; k++) free(n->private_scripts[k].tracks);
    free(n->private_scripts);
    n->private_scripts = nullptr;
    n->private_count = 0;
}

// --- application writes -------------------------------------------------------

bool covers(const fq_track* t, int first, int n) {
    // An overlap test on half-open ranges, in 64 bits so that a large property number cannot wrap.
    // A three-part track at property 4 spans 4 to 6: a write starting at 6 touches it, one
    // starting at 7 does not.
    uint64_t lo = t->prop, hi = lo + (uint64_t)fq_type_ncomp(t->value_type);
    return lo < (uint64_t)(first + n) && hi > (uint64_t)first;
}

bool any_cover(const fq_script* scripts, int32_t count, int first, int n) {
    for (int32_t k = 0; k < count; k++)
        for (int32_t t = 0; t < scripts[k].track_count; t++)
            if (covers(&scripts[k].tracks[t], first, n)) return true;
    return false;
}

// Copies the object's scripts and their track arrays (keys and events stay
// the package's) and moves the player onto the copies.
bool make_private(fq_node* n) {
    const fq_object* o = n->object;
    // Copying is needed because rebase_tracks edits the tracks, and the originals are shared
    // through the package.
    fq_script* copies = (fq_script*)calloc((size_t)o->script_count, sizeof(fq_script));
    if (!copies) return false;
    for (int32_t k = 0; k < o->script_count; k++) {
        copies[k] = o->scripts[k];
        // Cleared at once, so that the copy does not keep pointing at the package's array when
        // there are no tracks to copy.
        copies[k].tracks = nullptr;
        if (o->scripts[k].track_count > 0) {
            copies[k].tracks = (fq_track*)malloc((size_t)o->scripts[k].track_count * sizeof(fq_track));
            if (!copies[k].tracks) {
                // Frees the copies made so far; the node and its player have not been touched yet
                // and go on with the package's scripts.
                for (int32_t j = 0; j < k; j++) free(copies[j].tracks);
                free(copies);
                return false;
            }
            memcpy(copies[k].tracks, o->scripts[k].tracks, (size_t)o->scripts[k].track_count * sizeof(fq_track));
        }
    }
    n->private_scripts = copies;
    n->private_count = o->script_count;
    const fq_script* cur = n->player.current;
    n->player.current = nullptr;
    // Finds the running script by its index and moves to the copy at the same index. The player's
    // time is left alone, so the animation goes on where it was.
    if (cur && cur >= o->scripts && cur < o->scripts + o->script_count) n->player.current = &copies[cur - o->scripts];
    n->player.scripts = copies;
    n->player.count = o->script_count;
    return true;
}

void rebase_tracks(fq_node* n, int first, int count, const float* values) {
    for (int32_t k = 0; k < n->private_count; k++) {
        fq_script* sc = &n->private_scripts[k];
        for (int32_t t = 0; t < sc->track_count; t++) {
            fq_track* tr = &sc->tracks[t];
            if (!covers(tr, first, count)) continue;
            // The first write to a track gives it a base key at time -1, with zeros or, for a
            // quaternion, the identity. Components outside the write keep those values.
            if (!tr->has_base) {
                memset(&tr->base, 0, sizeof tr->base);
                tr->base.time = -1;
                if (tr->value_type == FQ_TYPE_QUAT) tr->base.value[3] = 1.0f;
                tr->has_base = 1;
            }
            int nc = fq_type_ncomp(tr->value_type);
            for (int c = 0; c < nc; c++) {
                int64_t idx = (int64_t)tr->prop + c;
                // A partly covered track takes over just the written components: with a track on 4
                // to 6 and a write of 6 and 7, base.value[2] gets values[0] and values[1] is not
                // used here.
                if (idx >= first && idx < first + count) tr->base.value[c] = values[idx - first];
            }
        }
    }
}

void app_write(fq_scene* s, int i, int first, int n, const float* values) {
    // The limit is tested as PROPS - n because first + n could overflow for a large first.
    if (!valid(s, i) || first < 0 || n < 1 || first > FQ_VRN_PROPS - n || !values) return;
    fq_node* node = &s->nodes[i];
    const fq_object* o = node->object;
    // Scripts that touch the written properties get the values as their base key. If the copy
    // cannot be allocated, the plain property write below still happens.
    if (any_cover(o->scripts, o->script_count, first, n) && (node->private_scripts || make_private(node)))
        rebase_tracks(node, first, n, values);
    memcpy(&node->props[first], values, (size_t)n * sizeof(float));
    // Applied again at the current time, so that a running script's result follows the new base
    // without waiting for the next update.
    if (node->player.current) fq_script_apply(node->player.current, node->player.time, node->props);
}

// The point in the parent's frame.
void to_parent(const fq_scene* s, int i, float* x, float* y) {
    int p = s->nodes[i].parent;
    if (p < 0) return;
    const fq_node* q = &s->nodes[p];
    // Inverts the parent's flat transform as the last layout left it. With a = d = 2, b = c = 0
    // and tx = 10, a world x of 30 becomes 2 * 20 / 4 = 10.
    float det = q->a * q->d - q->c * q->b;
    // A parent squashed to nearly nothing cannot be inverted, so the point is left as it was. The
    // negated test catches NaN as well.
    if (!(std::fabs(det) > 1e-6f)) return;
    float dx = *x - q->tx, dy = *y - q->ty;
    *x = (q->d * dx - q->c * dy) / det;
    *y = (q->a * dy - q->b * dx) / det;
}

// --- drawing ------------------------------------------------------------------

const char* node_text(const fq_scene* s, const fq_node* n) {
    if (n->text_override) return n->text_override;
    const fq_object* o = n->object;
    const char* text = o->text ? o->text : "";
    if (o->has_string_key) {
        // The scene's own string table is preferred to the one in the assets; the object's
        // built-in text is the fallback for both, and an override has already returned above.
        if (s->strtab) text = fq_strtab_or(s->strtab, o->string_key, text);
        else if (s->assets && s->assets->strings_loaded) text = fq_strtab_or(&s->assets->strings, o->string_key, text);
    }
    return text;
}

void draw_node(fq_scene* s, const fq_node* n, const fq_ctx* ctx, fq_canvas* cv) {
    float w = n->props[FQ_PROP_SIZE], h = n->props[FQ_PROP_SIZE + 1];
    // Centred on the origin, since fq_scene_draw has already put the node's transform on the
    // canvas.
    fq_rect r = {-w / 2, -h / 2, w, h};
    uint32_t colour = pack(n->world_color);
    switch (n->object->type) {
    case FQ_OBJ_IMAGE:
    case FQ_OBJ_IMAGE2: {
        // An override beats the loaded texture, and either beats the flat fill of an untextured
        // image. An image that should have a texture but lacks one marks the canvas.
        int32_t tex = n->texture_override > 0 ? n->texture_override : n->texture > 0 ? n->texture : 0;
        const float* uv = &n->props[FQ_PROP_UV0];
        if (tex) fq_cv_image(cv, -w / 2, -h / 2, w / 2, h / 2, uv[0], uv[1], uv[2], uv[3], tex, colour);
        else if (n->untextured) fq_cv_flat_rect(cv, r, colour);
        else cv->visual_status = 1;
        break;
    }
    case FQ_OBJ_TEXT: {
        const fq_object* o = n->object;
        fq_text_set_face(n->face);
        // For text the first size component is the text scale, not a width. The face set above
        // stays set until the next text node or the end of fq_scene_draw.
        fq_text_draw(cv, node_text(s, n), 0, 0, n->props[FQ_PROP_SIZE], colour, o->justify, (float)o->wrap,
                     (float)o->leading, ctx ? ctx->glyph_profile : 0);
        break;
    }
    case FQ_OBJ_MOVIE: {
        float mw = std::fabs(w), mh = std::fabs(h);
        // A movie with no real size, 1 or less, falls back to 160 x 90.
        if (mw <= 1) mw = 160;
        if (mh <= 1) mh = 90;
        fq_movie_draw(cv, ctx, fq_rect{-mw / 2, -mh / 2, mw, mh}, "MOVIE");
        break;
    }
    case FQ_OBJ_GRADIENT: {
        // White carrying the node's final alpha fades the four corner colours without tinting
        // them.
        uint32_t white = 0x00FFFFFFu | (uint32_t)n->world_color[3] << 24;
        uint32_t c[4];
        for (int k = 0; k < 4; k++) c[k] = fq_color_mul(pack(n->object->corners[k]), white);
        fq_cv_gradient(cv, r, c[0], c[1], c[2], c[3]);
        break;
    }
    default: break;
    }
}

// --- directional and pointer input --------------------------------------------

void node_rect(const fq_node* n, float* x0, float* y0, float* x1, float* y1) {
    uint32_t t = n->object->type;
    float w, h;
    if (t == FQ_OBJ_IMAGE || t == FQ_OBJ_GRADIENT || t == FQ_OBJ_MOVIE) {
        w = std::fabs(n->props[FQ_PROP_SIZE]);
        h = std::fabs(n->props[FQ_PROP_SIZE + 1]);
    } else {
        // For the remaining types the size is a scale, so a nominal box of 40 x 26 stands in for
        // the real extent. Size 1 under a world scale of 2 gives 80 x 52.
        w = n->props[FQ_PROP_SIZE] * 40;
        h = n->props[FQ_PROP_SIZE + 1] * 26;
    }
    // The length of a matrix column is the scale along that axis. The box stays upright, so a
    // node's rotation is not reflected in it.
    w *= std::sqrt(n->a * n->a + n->b * n->b);
    h *= std::sqrt(n->c * n->c + n->d * n->d);
    *x0 = n->tx - w / 2, *x1 = n->tx + w / 2;
    *y0 = n->ty - h / 2, *y1 = n->ty + h / 2;
}

bool reachable(const fq_node* n) {
    return n->visible && n->world_color[3] != 0 && (n->object->flags & FQ_OBJF_FOCUSABLE);
}

int pick(const fq_scene* s, float x, float y) {
    // Walks the draw order backwards, so of overlapping nodes the one drawn last, in front, wins.
    // The far edges are exclusive, so boxes that touch do not both claim the shared edge.
    for (int k = s->count - 1; k >= 0; k--) {
        const fq_node* n = &s->nodes[s->draw_order[k]];
        if (!reachable(n)) continue;
        float x0, y0, x1, y1;
        node_rect(n, &x0, &y0, &x1, &y1);
        if (x >= x0 && x < x1 && y >= y0 && y < y1) return n->index;
    }
    return -1;
}

int move_focus(fq_scene* s, uint32_t action) {
    // Relies on the four directions being contiguous from UP to RIGHT; the default case of the
    // switch below is therefore up.
    if (action < FQ_ACTION_UP || action > FQ_ACTION_RIGHT || !valid(s, s->focus)) return 0;
    const fq_node* f = &s->nodes[s->focus];
    float ex = f->tx, ey = f->ty;
    int best = -1;
    float best_score = 0;
    for (int i = 0; i < s->count; i++) {
        const fq_node* n = &s->nodes[i];
        if (i == s->focus || !reachable(n) || (n->object->flags & FQ_OBJF_NO_NAV)) continue;
        float dx = n->tx - ex, dy = n->ty - ey, fwd, side;
        switch (action) {
        case FQ_ACTION_RIGHT: fwd = dx, side = std::fabs(dy); break;
        case FQ_ACTION_LEFT: fwd = -dx, side = std::fabs(dy); break;
        case FQ_ACTION_DOWN: fwd = dy, side = std::fabs(dx); break;
        default: fwd = -dy, side = std::fabs(dx); break;
        }
        // A candidate must lie more than 1 unit ahead and within 45 degrees of the direction.
        if (!(fwd > 1) || !(side <= fwd)) continue;
        // Sideways distance costs double. From the focus going right, a node at (100, 0) scores
        // 100 and beats one at (60, 30) with 120. On a tie the earlier node stays chosen.
        float score = 2 * side + fwd;
        if (best < 0 || score < best_score) best = i, best_score = score;
    }
    if (best < 0) return 0;
    set_focus(s, best);
    return 1;
}

int scene_input(fq_scene* s, uint32_t action) {
    uint32_t m = fq_action_message(action);
    // A handler for the direction's message takes precedence; the focus moves by geometry just
    // when nothing handled it.
    if (m && input_msg(s, m)) return 1;
    return move_focus(s, action);
}

}  // namespace

// --- interface ----------------------------------------------------------------

int fq_scene_init(fq_scene* scene, const fq_package* package, const fq_strtab* strtab) {
    // Overwrites the struct without freeing, so a scene already in use must go through
    // fq_scene_free first.
    memset(scene, 0, sizeof *scene);
    scene->focus = scene->saved_focus = -1;
    scene->package = package;
    scene->strtab = strtab;
    scene->live = 1;
    scene->count = package && package->object_count > 0 ? package->object_count : 0;
    // Asks for at least one slot, because calloc of zero may return null and an empty package
    // would look like a failed allocation.
    size_t slots = scene->count > 0 ? (size_t)scene->count : 1;
    scene->nodes = (fq_node*)calloc(slots, sizeof(fq_node));
    scene->draw_order = (int32_t*)calloc(slots, sizeof(int32_t));
    if (!scene->nodes || !scene->draw_order) {
        free(scene->nodes);
        free(scene->draw_order);
        memset(scene, 0, sizeof *scene);
        return 0;
    }
    call_scope call(scene);
    make_nodes(scene);
    // Gives the nodes world values before the INIT scripts run, as their messages can reach other
    // nodes; the second layout takes in what the scripts changed.
    layout(scene);
    for (int i = 0; i < scene->count; i++)
        fq_player_start(&scene->nodes[i].player, FQ_SCRIPT_INIT, scene->nodes[i].props);
    layout(scene);
    for (int i = 0; i < scene->count; i++)
        if (scene->nodes[i].object->flags & FQ_OBJF_FOCUSABLE) {
            // The first focusable node in package order gets the focus, whether or not it is
            // visible. What its focus handlers change shows after the next layout.
            set_focus(scene, i);
            break;
        }
    return 1;
}

void fq_scene_free(fq_scene* scene) {
    if (!scene) return;
    if (scene->nodes)
        for (int i = 0; i < scene->count; i++) free_private(&scene->nodes[i]);
    free(scene->nodes);
    free(scene->draw_order);
    memset(scene, 0, sizeof *scene);
}

void fq_scene_set_assets(fq_scene* scene, fq_assets* assets) {
    scene->assets = assets;
    const fq_package* p = scene->package;
    for (int i = 0; i < scene->count; i++) {
        fq_node* n = &scene->nodes[i];
        n->texture = 0;
        n->untextured = 0;
        n->face = nullptr;
        int32_t res = n->object->resource;
        // A negative or out-of-range index means no resource, which for an image leads to a flat
        // fill below.
        const fq_resource* rq = res >= 0 && (uint32_t)res < p->resource_count ? &p->resources[res] : nullptr;
        uint32_t type = n->object->type;
        if (type == FQ_OBJ_IMAGE || type == FQ_OBJ_IMAGE2) {
            // Compares the 11 characters of the prefix, so whatever follows it in the name does
            // not matter.
            if (rq && rq->type != 0 && strncmp(rq->name, "(Untextured", 11) != 0) {
                int t = assets ? fq_assets_texture_for(assets, rq->name) : -1;
                // Stored as index + 1 so that 0 can mean none; a failed lookup stays 0 and is what
                // fq_scene_missing_textures counts.
                n->texture = t >= 0 ? t + 1 : 0;
            } else {
                n->untextured = 1;
            }
        } else if (type == FQ_OBJ_TEXT && assets) {
            n->face = rq && rq->type == 2 ? fq_assets_face(assets, rq->name) : fq_assets_main_face(assets);
        }
    }
}

void fq_scene_update(fq_scene* scene, float dt_ms) {
    call_scope call(scene);
    // The players share one call and so one delivery budget for the frame. Layout comes after the
    // loop, so messages that change other nodes are included whichever node sent them.
    for (int i = 0; i < scene->count; i++) fq_player_update(&scene->nodes[i].player, dt_ms, scene->nodes[i].props);
    layout(scene);
}

void fq_scene_relayout(fq_scene* scene) { layout(scene); }

void fq_scene_draw(fq_scene* scene, const fq_ctx* ctx, fq_canvas* canvas) {
    // Text nodes change the current face, so the caller's is remembered here and put back at the
    // end.
    const fq_face* face = fq_text_face();
    for (int k = 0; k < scene->count; k++) {
        const fq_node* n = &scene->nodes[scene->draw_order[k]];
        if (!n->visible || n->world_color[3] == 0) continue;
        // At the stack's last level the push does nothing: keep the
        // caller's level by hand instead of popping it.
        int depth = canvas->depth;
        fq_xform kept = canvas->stack[depth];
        fq_cv_push(canvas);
        // The node's transform replaces the one on the canvas instead of being multiplied with it,
        // so a transform set by the caller does not move the scene.
        fq_xform* x = &canvas->stack[canvas->depth];
        x->a = n->a, x->b = n->b, x->c = n->c, x->d = n->d, x->tx = n->tx, x->ty = n->ty;
        draw_node(scene, n, ctx, canvas);
        if (canvas->depth > depth) fq_cv_pop(canvas);
        else canvas->stack[depth] = kept;
    }
    fq_text_set_face(face);
}

int fq_scene_find_name(const fq_scene* scene, uint32_t name_hash) {
    int found = -1;
    for (int i = 0; i < scene->count; i++)
        if (scene->nodes[i].object->name_hash == name_hash) {
            // Returns -2 for a name carried by several nodes, so the caller can tell an ambiguous
            // name from a missing one, -1.
            if (found >= 0) return -2;
            found = i;
        }
    return found;
}

int fq_scene_find_guid(const fq_scene* scene, uint32_t guid) { return first_with_guid(scene, guid); }

int fq_scene_start_script(fq_scene* scene, int node, uint32_t script_id) {
    if (!valid(scene, node)) return 0;
    call_scope call(scene);
    return fq_player_start(&scene->nodes[node].player, script_id, scene->nodes[node].props) ? 1 : 0;
}

uint32_t fq_scene_script_id(const fq_scene* scene, int node) {
    return valid(scene, node) ? playing_id(&scene->nodes[node]) : 0;
}

void fq_scene_set_focus(fq_scene* scene, int node) {
    call_scope call(scene);
    set_focus(scene, node);
}

void fq_scene_refocus(fq_scene* scene) {
    call_scope call(scene);
    // Sends the gained message again without a lost one, which set_focus cannot do because it
    // ignores the node already focused.
    if (valid(scene, scene->focus)) deliver(scene, scene->focus, FQ_MSG_FOCUS_GAINED);
}

void fq_scene_post(fq_scene* scene, uint32_t message, uint32_t target) {
    call_scope call(scene);
    post_to(scene, message, target);
}

int fq_scene_input_msg(fq_scene* scene, uint32_t message) {
    call_scope call(scene);
    return input_msg(scene, message);
}

int fq_scene_poll_app(fq_scene* scene, uint32_t* out_message) {
    if (scene->queue_read == scene->queue_write) return 0;
    // A null output pointer still removes the message.
    if (out_message) *out_message = scene->queue[scene->queue_read];
    scene->queue_read = (scene->queue_read + 1) % FQ_SCENE_QUEUE;
    return 1;
}

void fq_scene_app_write(fq_scene* scene, int node, int first, int n, const float* values) {
    app_write(scene, node, first, n, values);
}

void fq_scene_app_set_world_pos(fq_scene* scene, int node, float x, float y) {
    if (!valid(scene, node)) return;
    // Converted with the parent's transform from the last layout, so a parent moved since then
    // needs a relayout first. Going through app_write also shifts the scripts that animate the
    // position.
    to_parent(scene, node, &x, &y);
    const float v[2] = {x, y};
    app_write(scene, node, FQ_PROP_POSITION, 2, v);
}

void fq_scene_app_set_size(fq_scene* scene, int node, float w, float h) {
    const float v[2] = {w, h};
    app_write(scene, node, FQ_PROP_SIZE, 2, v);
}

void fq_scene_app_set_alpha(fq_scene* scene, int node, float alpha) {
    // Alpha is on the 0..255 scale of the colour properties, so half faded is about 128, not 0.5.
    app_write(scene, node, FQ_PROP_COLOR + 3, 1, &alpha);
}

void fq_scene_set_world_pos(fq_scene* scene, int node, float x, float y) {
    if (!valid(scene, node)) return;
    to_parent(scene, node, &x, &y);
    // Writes the properties alone and leaves the script tracks as they are, so a script animating
    // the position can replace the value. z is untouched.
    scene->nodes[node].props[FQ_PROP_POSITION] = x;
    scene->nodes[node].props[FQ_PROP_POSITION + 1] = y;
}

int fq_scene_input(fq_scene* scene, uint32_t action) {
    call_scope call(scene);
    return scene_input(scene, action);
}

int fq_scene_pointer(fq_scene* scene, const fq_pointer_event* event) {
    if (!event) return 0;
    call_scope call(scene);
    switch (event->type) {
    case FQ_PTR_MOVE: {
        int i = pick(scene, event->x, event->y);
        // Moving off the nodes returns 0 and leaves the focus where it was.
        if (i < 0) return 0;
        set_focus(scene, i);
        return 1;
    }
    case FQ_PTR_DOWN:
        if (event->button == 1) {
            int i = pick(scene, event->x, event->y);
            if (i < 0) return 0;
            // Focus moves before accept is sent, so the message reaches the clicked node.
            set_focus(scene, i);
            input_msg(scene, fq_action_message(FQ_ACTION_ACCEPT));
            return 1;
        }
        // The second button's message goes to the focused node and the package, without picking
        // what is under the pointer.
        if (event->button == 2) return input_msg(scene, FQ_MSG_ALT_CLICK);
        return 0;
    // Turning the wheel acts like pressing up or down, including the focus move when nothing
    // handles the message.
    case FQ_PTR_WHEEL: return scene_input(scene, event->wheel > 0 ? FQ_ACTION_UP : FQ_ACTION_DOWN);
    default: return 0;
    }
}

int fq_scene_pick(const fq_scene* scene, float x, float y) { return pick(scene, x, y); }

int fq_scene_has_bottom_strip(const fq_scene* scene) {
    for (int i = 0; i < scene->count; i++) {
        const fq_node* n = &scene->nodes[i];
        if (!n->visible || n->object->type != FQ_OBJ_IMAGE) continue;
        float w = std::sqrt(n->a * n->a + n->b * n->b) * std::fabs(n->props[FQ_PROP_SIZE]);
        // Looks for a wide image whose centre lies low on the screen: one 120 wide at y 200
        // counts, one 80 wide or at y 230 does not.
        if (w >= 100 && n->ty > 190 && n->ty < 225) return 1;
    }
    return 0;
}

int fq_scene_missing_textures(const fq_scene* scene) {
    int missing = 0;
    for (int i = 0; i < scene->count; i++) {
        const fq_node* n = &scene->nodes[i];
        uint32_t t = n->object->type;
        if (n->visible && (t == FQ_OBJ_IMAGE || t == FQ_OBJ_IMAGE2) && !n->untextured && n->texture <= 0) missing++;
    }
    return missing;
}
