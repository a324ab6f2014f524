#include "ui/fqui_anim.h"

#include <cstring>

int fq_type_ncomp(int type) { return type == 3 ? 2 : type == 4 ? 3 : (type == 5 || type == 6) ? 4 : 1; }
void fq_track_eval(const fq_track*, float, float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }
void fq_script_apply(const fq_script*, float, float*) {}
void fq_script_free(fq_script* s) { if (s) memset(s, 0, sizeof *s); }
void fq_player_init(fq_player* p, const fq_script* scripts, int32_t count, fq_event_fn cb, void* user) {
    memset(p, 0, sizeof *p);
    p->scripts = scripts;
    p->count = count;
    p->callback = cb;
    p->user = user;
}
const fq_script* fq_player_find(const fq_player*, uint32_t) { return nullptr; }
int fq_player_start(fq_player*, uint32_t, float*) { return 0; }
void fq_player_start_script(fq_player*, const fq_script*, float*) {}
void fq_player_update(fq_player*, float, float*) {}
void fq_anim_init(fq_anim* a, uint32_t, float, float) { memset(a, 0, sizeof *a); }
void fq_anim_play(fq_anim*, int, int) {}
void fq_anim_update(fq_anim*, float) {}
void fq_anim_stop(fq_anim*) {}
void fq_anim_free(fq_anim*) {}
int fq_anim_running(const fq_anim*) { return 0; }
uint32_t fq_anim_color(const fq_anim*) { return 0; }
float fq_anim_alpha01(const fq_anim*) { return 0; }
const char* fq_anim_name(int) { return "?"; }
int fq_anim_duration(int) { return 0; }
void fq_props_default(float* p, uint32_t, float, float) { memset(p, 0, sizeof(float) * FQ_VRN_PROPS); }
int fq_anim_build(int, const float*, int, fq_script* s) { memset(s, 0, sizeof *s); return 1; }
