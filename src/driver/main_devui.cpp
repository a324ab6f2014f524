/*
 * Forwards window events, input queries and drawing to the inspector while g_running is set, and
 * does nothing otherwise. After drawing, it sends the cached GL state to the driver again, because
 * later draws rely on the cache being true.
 */
#include "driver/main_devui.h"

#include "devui/dbgui.h"
#include "rhi/rhi_gl_state.h"

// The result of dbgui_init, so a failed start turns the other calls into no-ops.
static int g_running = 0;

int devui_start(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    if (!window || !context) return 0;
    g_running = dbgui_init(window, context);
    return g_running;
}

void devui_event(const SDL_Event* event) {
    if (g_running) dbgui_event(event);
}

int devui_wants_mouse(void) { return g_running && dbgui_want_mouse(); }
int devui_wants_keyboard(void) { return g_running && dbgui_want_keyboard(); }
int devui_wants_text(void) { return g_running && dbgui_want_text(); }

// The inspector's renderer binds around the cache's back; what the cache
// holds is made true again for the draws that follow.
static void reapply_cache(void) {
    GLint v = 0;
    gls_get_integerv(GL_CURRENT_PROGRAM, &v);
    glUseProgram((GLuint)v);
    gls_get_integerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &v);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)v);
    for (uint32_t i = 0; i < GLS_ATTRIBS; i++) {
        gls_attrib a;
        gls_attrib_pointer(i, &a);
        // Attributes with size 0 have no pointer to restore.
        if (a.size > 0) {
            glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
            glVertexAttribPointer(i, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.stride,
                                  (const void*)(uintptr_t)a.pointer);
        }
        if (gls_attrib_enabled(i)) glEnableVertexAttribArray(i);
        else glDisableVertexAttribArray(i);
    }
    // Must come last: the loop changes this binding, since glVertexAttribPointer takes its buffer
    // from it.
    gls_get_integerv(GL_ARRAY_BUFFER_BINDING, &v);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)v);
}

void devui_draw(dbg_state* dbg) {
    if (!g_running || !dbg) return;
    dbgui_frame(dbg);
    dbgui_render();
    reapply_cache();
}

void devui_stop(void) {
    if (g_running) dbgui_shutdown();
    g_running = 0;
}
