/*
 * Prints start-up diagnostics on textures and materials; both steps return MAIN_NEXT on each path,
 * so they never end the run. audit_texprobes_step reads the packs of the global neighborhood and
 * returns at once when no probe was asked for. audit_texprobes_bound_step comes after binding,
 * since it looks the smear target up in the key and handle tables that binding fills. Textures and
 * lookups made for a probe are freed within it.
 */
#include "driver/main_audit_texprobes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_texture.h"
#include "driver/main_audit_emission.h"
#include "driver/main_audit_material.h"
#include "driver/main_audit_smear.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "driver/main_stream_state.h"
#include "rhi/rhi.h"
#include "world/kz_audit_mesh.h"
#include "world/world.h"
#include "world/world_resident.h"

smear_target smear_target_of(const run_settings* opt) { return {opt->smear_audit, opt->smear_key}; }

// Walks the chain from the full size down at 8 bytes per block for format 1 and 16 otherwise, and
// counts the levels that fit whole into the blob. An 8x8 texture in format 1 needs 32 + 8 + 8 + 8
// = 56 bytes: 56 give 4 levels and complete, 47 give 2 and not complete. A side below 1 gives 0.
int smear_mip_levels(int32_t format, int32_t w, int32_t h, int64_t blob_bytes, int* complete) {
    int64_t block = format == 1 ? 8 : 16, total = 0;
    int levels = 0;
    *complete = 0;
    if (w < 1 || h < 1) return 0;
    for (;;) {
        // A side under 4 texels still takes a whole block, so the 2x2 and 1x1 levels cost as much
        // as the 4x4 one.
        int64_t across = w / 4 > 1 ? w / 4 : 1;
        total += (h > 3 ? across * (h / 4) : across) * block;
        if (total > blob_bytes) return levels;
        levels++;
        if (w == 1 && h == 1) {
            *complete = 1;
            return levels;
        }
        if (h > 1) h /= 2;
        if (w >= 2) w /= 2;
    }
}

// Tries the regions in order, then LOC4DYNTEX, then the master pack; the first source that decodes
// the key wins. The returned text is a literal and is not freed, while a filled t is the caller's
// to hand to kz_tex_free. Null means that none of them decoded the key.
static const char* resolve_target(const neighborhood* nb, uint32_t key, decoded_texture* t) {
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        const world_region* g = &nb->rgn[r];
        if (g->data && g->tpk.entries && kz_tpk_decode(g->data, g->size, g->tpk.entries, g->tpk.count, key, t))
            return "region STREAM TPK (kz_tpk_decode)";
    }
    if (nb->loc4dyntex && kz_load_car_tex_by_key(nb->loc4dyntex, nb->loc4dyntex_size, key, t))
        return "LOC4DYNTEX (kz_load_car_tex_by_key)";
    if (nb->master && nb->master_tpk.entries &&
        kz_tpk_decode(nb->master, nb->master_size, nb->master_tpk.entries, nb->master_tpk.count, key, t))
        return "master TPK (kz_tpk_decode)";
    return nullptr;
}

void smear_target_report(const neighborhood* nb, uint32_t key) {
    printf("\nMILESTONE: 98  target texture %08x\n", key);
    decoded_texture t;
    std::memset(&t, 0, sizeof t);
    const char* via = resolve_target(nb, key, &t);
    if (!via) {
        printf("  DECODE FAILED (region buffers already freed after bind)\n\n");
        return;
    }
    printf("  resolved via          %s\n", via);
    printf("  dimensions            %d x %d\n", (int)t.width, (int)t.height);
    printf("  decoded surface       %s%s\n", t.rgb ? "RGB" : "none", t.alpha ? " + alpha plane" : "");
    printf("  raw S3TC blob         %s  dxtfmt %d  dxtlen %d\n", t.blob ? "present" : "ABSENT", (int)t.blob_format,
           (int)t.blob_bytes);
    if (t.blob && t.blob_format != 0) {
        int complete = 0;
        int levels = smear_mip_levels((int32_t)t.blob_format, (int32_t)t.width, (int32_t)t.height, t.blob_bytes,
                                      &complete);
        printf("  encoded mip levels    %d  chain complete to 1x1: %s\n", levels, complete ? "YES" : "NO");
    } else {
        printf("  encoded mip levels    0  (world path decodes to RGB and calls glGenerateMipmap; the TPK chain is "
               "never retained)\n");
    }
    kz_tex_free(&t);
    printf("\n");
}

// Takes the first slot holding the key. Without a match it prints slot -1 and id 0; a null handle
// table still reports the slot, with id 0.
void smear_bound_report(uint32_t key, const uint32_t* keys, const uint32_t* handles, int32_t count) {
    int32_t slot = -1;
    for (int32_t i = 0; keys && i < count && slot < 0; i++)
        if (keys[i] == key) slot = i;
    uint32_t id = slot >= 0 && handles ? rhi_texture_native_id(handles[slot]) : 0;
    printf("M98 target %08x -> bound slot %d, GL id %u\n\n", key, slot, id);
}

static int given(const main_run* run, const char* name) {
    int i = opt_index(name);
    return i >= 0 && run->opt.given[i];
}

int audit_texprobes_step(main_run* run) {
    const run_settings* o = &run->opt;
    const neighborhood* nb = &g_world.neighborhood;
    int census = given(run, "--fallback-census") || o->b02_probe;
    if (!o->smear_audit && !census && !o->mesh_material[0] && !o->tpk_prefix) return MAIN_NEXT;
    int32_t r = em_first_region(nb);
    if (census) em_census_rewalk(nb);
    smear_target smear = smear_target_of(o);
    if (smear.prefix) smear_target_report(nb, smear.key);
    if (census) em_census_print(o->track);
    if (o->b02_probe) em_b02_probe(r >= 0 ? nb->rgn[r].data : nullptr, r >= 0 ? nb->rgn[r].size : 0, o->b02_probe, o->track);
    if (o->mesh_material[0]) {
        if (r >= 0) {
            // The dump's key table is its own: the world's index stays as it was.
            tpk_index packs = nb->rgn[r].tpk;
            // Unless these three fields are cleared, the copy shares the world's rows, and the
            // kz_tpk_lookup_free below would act on rows the world still points at.
            packs.rows = nullptr;
            packs.row_count = 0;
            packs.rows_state = TPK_ROWS_NONE;
            mm_material_dump(nb->rgn[r].data, nb->rgn[r].size, &packs, nb->rgn[r].name, o->mesh_material[0],
                             o->mesh_material[1]);
            kz_tpk_lookup_free(&packs);
        } else
            printf("MILESTONE: 100  object material dump  %s in %s\n\nno region with bundle data\n\n",
                   o->mesh_material[1], o->track);
    }
    if (o->tpk_prefix) {
        tpk_index loc4 = {};
        tr_source src[4];
        char label[WORLD_REGION_NAME + 32];
        int32_t n = tr_world_sources(nb, &loc4, src, label, (int32_t)sizeof label);
        tr_records(src, n, o->tpk_prefix, o->tpk_key);
        std::free(loc4.entries);
        kz_tpk_lookup_free(&loc4);
    }
    if (census) kz_m102_reset();
    fflush(stdout);
    return MAIN_NEXT;
}

int audit_texprobes_bound_step(main_run* run) {
    if (!run->opt.smear_audit) return MAIN_NEXT;
    const uint32_t* keys = run->world_tex.keys;
    const uint32_t* handles = run->world_tex.handles;
    int32_t count = run->world_tex.count;
    // With a current generation its resources hold the bound textures, so its tables replace the
    // run's; the printed slot is an index into whichever set was chosen.
    if (run->stream.current) {
        const resident_resources* res = &run->stream.current->resources;
        keys = res->texture_keys;
        handles = res->texture_handles;
        count = res->texture_count;
    }
    smear_bound_report(run->opt.smear_key, keys, handles, count);
    fflush(stdout);
    return MAIN_NEXT;
}
