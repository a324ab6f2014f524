// Resident world streaming: policy, resident records, the prepare job and
// its thread, the budgeted finish, the swap and the retirement.
#include "world/world_resident.h"

#include <SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/physics.h"
#include "render/tex_override.h"

// Brings up the world around a centre in two halves: a prepare that loads, checks and plans,
// inline or on a worker thread, and a finish that makes the render and wall resources in slices or
// in one go. A job goes through start, take, finish steps until 1, then activation, which hands
// back the displaced resident for retirement steps until 1. Both ways of preparing claim
// resident_loader_busy by compare-and-swap from 0 to 1, since they share one load scratch. A job
// holds that claim until it is taken or cancelled, not just until its thread ends.
SDL_atomic_t resident_loader_busy;


// Matches against entry 0 of each key table, so it works on a scene that still has the keys it was
// loaded with. With sky 2, a mesh holding dome key 0 gets dome key 2; a value outside 0 to 2
// changes nothing.
void world_resident_set_sky(scene* sc, int32_t sky) {
    if (sky < 0 || sky > 2) return;
    for (int32_t i = 0; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        if (m->category != MESH_SKY) continue;
        if (m->texture_key == WORLD_SKY_DOME_KEYS[0])
            m->texture_key = WORLD_SKY_DOME_KEYS[sky];
        else if (m->texture_key == WORLD_SKY_CAP_KEYS[0])
            m->texture_key = WORLD_SKY_CAP_KEYS[sky];
    }
}

namespace {

// The loader and the neighbourhood free take a whole world record; these
// lend theirs. The load scratch is used only while the loader is claimed,
// the free scratch only on the main thread.
world g_load_scratch;
world g_free_scratch;

bool finite2(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Multiplies before dividing to keep the part below a second: 25,000 ticks at 10,000,000 a second
// give 2 ms, the half cut off. Callers add up raw ticks over many steps and convert the sum, so
// short steps are not each rounded down to 0.
uint32_t ms_of_ticks(uint64_t ticks) {
    uint64_t f = SDL_GetPerformanceFrequency();
    return f ? (uint32_t)(ticks * 1000 / f) : 0;
}

uint32_t ms_since(uint64_t start_ms) { return (uint32_t)(SDL_GetTicks64() - start_ms); }

void free_neighborhood(neighborhood* nb) {
    // The grid first, at its own address: frees it as the active grid when
    // it is one (clearing the hooks), which a copy could not.
    world_ground_grid_free(&nb->grid);
    // Copies the pointers, not what they point at. Once the scratch has been freed those left in
    // nb are stale, so nb is zeroed before anyone can free it again.
    g_free_scratch.neighborhood = *nb;
    world_neighborhood_free(&g_free_scratch);
    std::memset(nb, 0, sizeof *nb);
}

// The prepare with the loader already claimed by the caller.
int prepare_claimed(world_resident* r, const world_resident_request* q, float cx, float cy,
                    world_resident_timings* t) {
    uint64_t start = SDL_GetTicks64();
    if (t) std::memset(t, 0, sizeof *t);
    r->centre_x = cx;
    r->centre_y = cy;
    r->radius = q->policy.radius;
    r->meshes_checked = 0;
    // A record prepared before may still hold normals and a plan of its old meshes. Its
    // neighbourhood, by contrast, is overwritten below without being freed, so the caller must
    // pass a resident that owns none.
    mesh_normal_cache_free(&r->normals);
    world_batch_plan_free(&r->batch_plan);
    world_load_request lr = {1, cx, cy, q->policy.radius, q->event_id};
    // The load starts from an empty neighbourhood. The second clearing, after the copy into the
    // resident, ends the scratch's hold on the same pointers and leaves the resident as their one
    // owner.
    std::memset(&g_load_scratch.neighborhood, 0, sizeof g_load_scratch.neighborhood);
    int32_t n = world_neighborhood_load(&g_load_scratch, q->tracks, q->bundle, &lr);
    // Kept also after a failure: the resident's owner frees what was built.
    r->neighborhood = g_load_scratch.neighborhood;
    std::memset(&g_load_scratch.neighborhood, 0, sizeof g_load_scratch.neighborhood);
    // Zero counts as failure as well as a negative result. The prepare time then stays at the 0
    // set above.
    if (n <= 0) return 0;
    // The sky keys must be in place before the plan is built and before the finish binds textures
    // by key.
    world_resident_set_sky(&r->neighborhood.scene, q->sky);
    world_resident_check_meshes(r);
    world_resident_batches_ahead(r);
    if (t) t->prepare = ms_since(start);
    return 1;
}

bool request_ok(const world_resident_request* q) {
    return q && q->tracks && q->bundle && world_resident_policy_valid(&q->policy);
}

// Vertices are five floats apart, so vertex 2 starts at float 10; the first three floats of each
// must be finite. With 4 vertices the highest index let through is 3. The four bounds floats are
// tested too, as the batch plan and upload are given them.
bool mesh_sound(const scene_mesh* m, const float* bounds) {
    if (!m->vertices || !m->indices || m->vertex_count < 1 || m->index_count < 1) return false;
    for (int32_t v = 0; v < m->vertex_count; v++) {
        const float* p = m->vertices + 5 * (int64_t)v;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    }
    for (int32_t k = 0; k < m->index_count; k++)
        if (m->indices[k] >= m->vertex_count) return false;
    for (int k = 0; k < 4; k++)
        if (!std::isfinite(bounds[k])) return false;
    return true;
}

// Every mesh sound, and road or terrain among them.
bool meshes_sound(const neighborhood* nb) {
    // mesh_bounds runs parallel to the scene items, four floats a mesh, so mesh 3 has floats 12 to
    // 15.
    if (nb->scene.count < 1 || !nb->scene.items || !nb->mesh_bounds) return false;
    bool ground = false;
    for (int32_t i = 0; i < nb->scene.count; i++) {
        const scene_mesh* m = &nb->scene.items[i];
        if (!mesh_sound(m, nb->mesh_bounds + 4 * (int64_t)i)) return false;
        ground = ground || m->category == MESH_ROAD || m->category == MESH_TERRAIN;
    }
    return ground;
}

// ---- the finish steps ----------------------------------------------------------

int alloc_arrays(resident_resources* rs, const neighborhood* nb) {
    // Room for one texture per scene mesh, one per vista mesh and one more when there are lights:
    // 300 meshes, 20 vista meshes and some lights make 321. The sum is done in 64 bits so that the
    // limit test sees the true value. Arrays made before a failed allocation stay in rs, where the
    // caller's failure path frees them.
    int64_t meshes = nb->scene.count;
    int64_t n = meshes + nb->vista.count + (nb->light_count > 0 ? 1 : 0);
    if (meshes <= 0 || n > 0x7FFFFFFF) return 0;
    rs->texture_capacity = (int32_t)n;
    rs->texture_keys = (uint32_t*)std::calloc((size_t)n, sizeof(uint32_t));
    rs->texture_handles = (uint32_t*)std::calloc((size_t)n, sizeof(uint32_t));
    rs->texture_classes = (uint8_t*)std::calloc((size_t)n, 1);
    rs->mesh_texture = (uint32_t*)std::calloc((size_t)meshes, sizeof(uint32_t));
    rs->mesh_draw_class = (uint8_t*)std::calloc((size_t)meshes, 1);
    rs->batch_of_mesh = (int32_t*)std::malloc((size_t)meshes * sizeof(int32_t));
    if (!rs->texture_keys || !rs->texture_handles || !rs->texture_classes || !rs->mesh_texture ||
        !rs->mesh_draw_class || !rs->batch_of_mesh)
        return 0;
    // malloc leaves the entries undefined; -1 can't be mistaken for a batch index.
    for (int64_t i = 0; i < meshes; i++) rs->batch_of_mesh[i] = -1;
    rs->prepared_mesh_count = (int32_t)meshes;
    return 1;
}

// After the binding: per-mesh handles and draw classes, the ground texture,
// the sky and glow batches and the start of the world batch upload.
int textures_done(resident_resources* rs, neighborhood* nb, world_resident* r, world_resident_timings* t) {
    // The cursor's result is the number of textures bound. It is checked against the array size
    // before it is used as a loop limit, and a single zero handle fails the whole finish.
    rs->texture_count = rs->cursor.result;
    if (rs->texture_count < 0 || rs->texture_count > rs->texture_capacity) return 0;
    for (int32_t i = 0; i < rs->texture_count; i++)
        if (!rs->texture_handles[i]) return 0;
    world_mesh_textures(&nb->scene, rs->texture_keys, rs->texture_handles, rs->texture_classes, rs->texture_count,
                        rs->mesh_texture, rs->mesh_draw_class);
    if (nb->ground_texture_present) {
        rs->ground_texture = upload_tex_keyed(WORLD_GROUND_TEXTURE_KEY, nullptr, &nb->ground_texture);
        if (!rs->ground_texture) return 0;
    }
    // Covers the binding steps alone; the ground texture and the uploads in this function are not
    // in texture_time.
    if (t) t->textures = ms_of_ticks(rs->texture_time);
    const world_batch_plan* plan = &r->batch_plan;
    int32_t n = upload_cat_batches_planned(&nb->scene, plan, MESH_SKY, rs->mesh_texture, &rs->sky_batches,
                                           rs->mesh_draw_class);
    // The count is stored after this test, so a negative result never becomes the count that the
    // release code reads.
    if (n < 0) return 0;
    rs->sky_batch_count = n;
    n = upload_cat_batches_planned(&nb->scene, plan, MESH_GLOW, rs->mesh_texture, &rs->glow_batches,
                                   rs->mesh_draw_class);
    if (n < 0) return 0;
    rs->glow_batch_count = n;
    rs->batch_upload = upload_world_batches_begin_planned(&nb->scene, (const float(*)[4])nb->mesh_bounds, plan,
                                                          rs->mesh_texture, rs->ground_texture, nullptr,
                                                          rs->mesh_draw_class);
    world_batch_plan_free(&r->batch_plan);  // the upload has taken what it needs
    if (!rs->batch_upload) return 0;
    // The cache is lent by address: r->normals has to stay alive until the upload has ended or
    // been cancelled.
    upload_world_batches_use_normals(rs->batch_upload, &r->normals);
    return 1;
}

// Each vista mesh batched alone by its own category, with its texture.
int vista_batches(resident_resources* rs, const neighborhood* nb) {
    // The extra element keeps data() usable when there are no vista meshes.
    std::vector<uint32_t> textures((size_t)nb->vista.count + 1);
    std::vector<uint8_t> classes((size_t)nb->vista.count + 1);
    world_mesh_textures(&nb->vista, rs->texture_keys, rs->texture_handles, rs->texture_classes, rs->texture_count,
                        textures.data(), classes.data());
    for (int32_t v = 0; v < nb->vista.count; v++) {
        // A view of one mesh inside the vista array; it owns nothing and must not be freed.
        scene one = {&nb->vista.items[v], 1, 1};
        const scene_mesh* m = one.items;
        world_batch* made = nullptr;
        int32_t n = upload_cat_batches(&one, m->category, &textures[(size_t)v], &made, &classes[(size_t)v]);
        if (n < 0) return 0;
        if (n == 0) continue;
        // Both arrays grow together. A successful realloc has ended the old pointer, so the new
        // one is stored at once, even if the second realloc then fails. The count rises later, in
        // the copy loop, so a release after a failure sees filled entries only. With 5 batches
        // held and 2 made, the total is 7 and slots 5 and 6 are filled.
        int64_t total = (int64_t)rs->vista_batch_count + n;
        world_batch* grown = (world_batch*)std::realloc(rs->vista_batches, (size_t)total * sizeof(world_batch));
        if (grown) rs->vista_batches = grown;
        int32_t* owners = grown ? (int32_t*)std::realloc(rs->vista_batch_mesh, (size_t)total * sizeof(int32_t)) : nullptr;
        if (owners) rs->vista_batch_mesh = owners;
        if (!grown || !owners) {
            render_batch_array_free(&made, &n);
            return 0;
        }
        // Each batch is copied whole, so its buffers and props now belong to the vista array. The
        // mesh index v is kept beside it, because a batch made from a one-mesh scene can't tell
        // which vista mesh it came from.
        for (int32_t b = 0; b < n; b++) {
            rs->vista_batches[rs->vista_batch_count] = made[b];
            rs->vista_batch_mesh[rs->vista_batch_count++] = v;
        }
        std::free(made);  // the batches live on in the vista array
    }
    return 1;
}

int debug_batches(resident_resources* rs) {
    rs->debug_batches = world_debug_batches(rs->world_batches, rs->world_batch_count);
    return rs->debug_batches != nullptr;
}

// One slice of the obstacle walls: 16 meshes a unit of budget, or all that
// remain when fewer than that are left. 1 when every mesh is done.
int walls_step(resident_resources* rs, const neighborhood* nb, int32_t budget) {
    int32_t meshes = nb->scene.count;
    // Made on the first slice and sized for one wall per mesh: four floats of box, two of band and
    // one index. The room passed on below is what remains of that.
    if (!rs->wall_boxes) {
        rs->wall_boxes = (float*)std::malloc((size_t)meshes * 4 * sizeof(float));
        rs->wall_bands = (float*)std::malloc((size_t)meshes * 2 * sizeof(float));
        rs->wall_mesh_index = (int32_t*)std::malloc((size_t)meshes * sizeof(int32_t));
        if (!rs->wall_boxes || !rs->wall_bands || !rs->wall_mesh_index) return -1;
    }
    uint64_t start = SDL_GetPerformanceCounter();
    // 64 bits are needed here: the one-go build passes INT32_MAX as budget, and 16 times that
    // overflows 32 bits. With 50 meshes and a budget of 2, the slices are 32 and then 18.
    int64_t slice = (int64_t)RESIDENT_WALL_MESHES * budget;
    int64_t left = meshes - rs->wall_meshes_done;
    if (left < slice) slice = left;
    int32_t first = rs->wall_meshes_done;
    scene part = {nb->scene.items + first, (int32_t)slice, (int32_t)slice};
    int32_t room = meshes - rs->wall_count;
    int32_t got = slice > 0 && room > 0
                      ? phys_collect_walls(&part, rs->wall_boxes + 4 * (int64_t)rs->wall_count,
                                           rs->wall_mesh_index + rs->wall_count,
                                           rs->wall_bands + 2 * (int64_t)rs->wall_count, room)
                      : 0;
    // The collector sees a scene that starts at first, so its indices count from there. In a slice
    // that starts at mesh 32, a returned 5 becomes 37.
    for (int32_t k = 0; k < got; k++) rs->wall_mesh_index[rs->wall_count + k] += first;
    rs->wall_count += got;
    // Progress counts the meshes looked at, not the walls found, so a slice without walls still
    // moves on.
    rs->wall_meshes_done += (int32_t)slice;
    rs->collision_time += SDL_GetPerformanceCounter() - start;
    return rs->wall_meshes_done >= meshes ? 1 : 0;
}

// Returns -1 on failure, 0 when more is to do and 1 when all is done. There is no stage variable:
// the stage follows from rs itself. No texture_keys means nothing is allocated, an unfinished
// cursor means binding, a live batch_upload means batching, and after that come the walls.
int resources_step(resident_resources* rs, world_resident* r, int32_t budget, world_resident_timings* t) {
    neighborhood* nb = &r->neighborhood;
    if (!rs->texture_keys && !alloc_arrays(rs, nb)) return -1;
    if (rs->cursor.pass < TEXBIND_DONE) {
        uint64_t start = SDL_GetPerformanceCounter();
        // INT32_MAX is the mark of the one-go build and lifts the decode limit. With any other
        // budget the limit is the fixed constant, whatever the budget's size.
        int32_t decodes = budget == INT32_MAX ? INT32_MAX : RESIDENT_TEXTURE_DECODES;
        int st = world_bind_textures_step(nb, rs->texture_keys, rs->texture_handles, rs->texture_classes,
                                          rs->texture_capacity, &rs->cursor, decodes);
        rs->texture_time += SDL_GetPerformanceCounter() - start;
        if (st < 0) return -1;
        if (st == 0) return 0;
        if (!textures_done(rs, nb, r, t)) return -1;
        start = SDL_GetPerformanceCounter();
        upload_world_batches_fill_ahead(rs->batch_upload, budget);  // the first batch step mostly hands over
        rs->batch_time += SDL_GetPerformanceCounter() - start;
        return 0;
    }
    // Passed by address, as the walls are reached on later calls only once this pointer is null.
    if (rs->batch_upload) {
        uint64_t start = SDL_GetPerformanceCounter();
        int st = upload_world_batches_step(&rs->batch_upload, budget, &rs->world_batches, &rs->world_batch_count,
                                           rs->batch_of_mesh);
        rs->batch_time += SDL_GetPerformanceCounter() - start;
        if (st < 0) return -1;
        if (st == 0) return 0;
        mesh_normal_cache_free(&r->normals);  // the prop rewrites make their own
        start = SDL_GetPerformanceCounter();
        // The order matters: the debug batches are made from the world batches, which exist only
        // now. A world without a single batch is a failure. On success the same call goes on to
        // its first slice of walls.
        int ok = rs->world_batch_count > 0 && vista_batches(rs, nb) && debug_batches(rs);
        rs->batch_time += SDL_GetPerformanceCounter() - start;
        if (!ok) return -1;
        if (t) t->batches = ms_of_ticks(rs->batch_time);
    }
    if (!rs->world_batches) return -1;  // the upload ended without handing over
    int st = walls_step(rs, nb, budget);
    if (t) t->collision = ms_of_ticks(rs->collision_time);
    return st;
}

// A step that failed releases everything it had made.
int resources_step_or_free(resident_resources* rs, world_resident* r, int32_t budget, world_resident_timings* t) {
    int st = resources_step(rs, r, budget, t);
    // The release also zeroes rs, so texture_keys is null again and another finish step would
    // start over from the validation.
    if (st < 0) world_resident_resources_free(rs);
    return st;
}

// Adds up what the stages left in the record, so the prepare counts only if the finish is given
// the record that the prepare filled.
void set_total(world_resident_timings* t) {
    if (t) t->total = t->validate + t->prepare + t->textures + t->batches + t->collision;
}

// Through the resident's own grid, active or not: the same answer as a scan
// of all its meshes, without the scan.
bool has_ground(const world_resident* r, float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    ground_hit hit;
    return world_ground_hit_on(&r->neighborhood.grid, &r->neighborhood.scene, x, y, z, &hit) != WSURF_NONE;
}

// ---- the job ---------------------------------------------------------------------

void job_free(world_resident_job* job) {
    // Leaves job->resident alone: by now it has been handed to the caller or freed separately.
    if (!job) return;
    std::free(job->path);
    std::free(job->bundle);
    std::free(job);
}

int resident_worker(void* data) {
    world_resident_job* job = (world_resident_job*)data;
    // The centre comes from the resident, where the start put it. The loader claim is not given
    // back here; take and cancel do that after joining the thread.
    job->prepare_result = prepare_claimed(job->resident, &job->request, job->resident->centre_x,
                                          job->resident->centre_y, &job->timings);
    SDL_AtomicSet(&job->done, 1);  // after the result: take reads it once this is seen
    return 0;
}

// ---- retirement ------------------------------------------------------------------

bool release_last_batch(world_batch* batches, int32_t* count) {
    // Works from the end and lowers the count first, so the array is a valid, shorter one after
    // each call and the final free doesn't meet the released batch again.
    if (!batches || *count <= 0) return false;
    world_batch* b = &batches[--*count];
    rhi_buffer_destroy(b->vertex_buffer);
    rhi_buffer_destroy(b->index_buffer);
    std::free(b->props);
    std::memset(b, 0, sizeof *b);
    return true;
}

bool release_last_mesh(scene* sc) {
    if (!sc->items || sc->count <= 0) return false;
    kz_free_mesh(&sc->items[--sc->count]);
    return true;
}

// One batch or one mesh, in retirement order; false when nothing is left.
bool release_one(world_resident* r) {
    resident_resources* rs = &r->resources;
    // The chain stops at the first release that succeeds, so one call costs one unit of budget.
    // Batches go before the meshes.
    return release_last_batch(rs->world_batches, &rs->world_batch_count) ||
           release_last_batch(rs->sky_batches, &rs->sky_batch_count) ||
           release_last_batch(rs->glow_batches, &rs->glow_batch_count) ||
           release_last_batch(rs->vista_batches, &rs->vista_batch_count) ||
           release_last_mesh(&r->neighborhood.scene) || release_last_mesh(&r->neighborhood.vista);
}

// Must test the same six lists as release_one. A list tested here but not released there would
// keep the retirement from ever ending.
bool anything_left(const world_resident* r) {
    const resident_resources* rs = &r->resources;
    return (rs->world_batches && rs->world_batch_count > 0) || (rs->sky_batches && rs->sky_batch_count > 0) ||
           (rs->glow_batches && rs->glow_batch_count > 0) || (rs->vista_batches && rs->vista_batch_count > 0) ||
           (r->neighborhood.scene.items && r->neighborhood.scene.count > 0) ||
           (r->neighborhood.vista.items && r->neighborhood.vista.count > 0);
}

}  // namespace

// ---- policy and centres -------------------------------------------------------------

int world_resident_policy_valid(const world_resident_policy* p) {
    if (!p) return 0;
    if (!std::isfinite(p->radius) || !std::isfinite(p->reach) || !std::isfinite(p->margin) || !std::isfinite(p->step))
        return 0;
    // The centre may lie up to one step from the player before a move is asked for, so the radius
    // has to cover reach, step and margin together. A reach of 300, a step of 100 and a margin of
    // 50 need a radius of at least 450.
    return p->reach > 0.0f && p->margin >= 0.0f && p->step > 0.0f && p->radius >= p->reach + p->step + p->margin;
}

int world_resident_target(const world_resident_policy* p, float px, float py, float cx, float cy, float out[2]) {
    if (!world_resident_policy_valid(p) || !out || !finite2(px, py) || !finite2(cx, cy)) return 0;
    float dx = px - cx, dy = py - cy;
    // Nothing moves until the player is more than one step away, so wandering about a grid
    // boundary doesn't cause a load each time. Exactly one step away still returns 0.
    if (dx * dx + dy * dy <= p->step * p->step) return 0;
    // Rounds to the nearest multiple of step. With step 100, centre (0, 0) and player (130, 20),
    // the squared distance 17300 exceeds 10000 and the new centre is (100, 0).
    float nx = std::floor(px / p->step + 0.5f) * p->step, ny = std::floor(py / p->step + 0.5f) * p->step;
    if (!finite2(nx, ny) || (nx == cx && ny == cy)) return 0;
    out[0] = nx;
    out[1] = ny;
    return 1;
}

// Picks the navigation node to head for so that the world recentres somewhere new. A node must be
// within reach, roughly ahead, lead to an unvisited centre and have ground in the current
// resident. Returns 0 and leaves the outputs alone if none qualifies.
int world_resident_route_point(const world_resident_policy* p, const world_resident* r, const world_city* city,
                               float px, float py, float pz, const float* visited, int32_t visited_count,
                               float out_point[3], float out_centre[2]) {
    if (!world_resident_policy_valid(p) || !r || !city || !out_point || !out_centre) return 0;
    if (!finite2(px, py) || !std::isfinite(pz) || !finite2(r->centre_x, r->centre_y)) return 0;
    if (visited_count < 0 || (visited_count > 0 && !visited) || !city->nav_nodes) return 0;
    float ux = 0.0f, uy = 0.0f;
    bool ahead = visited_count >= 2;
    if (ahead) {
        // The heading runs from the visited centre before the last one to the current centre. With
        // 3 visited centres that is floats 2 and 3 of the list.
        ux = r->centre_x - visited[2 * (int64_t)(visited_count - 2)];
        uy = r->centre_y - visited[2 * (int64_t)(visited_count - 2) + 1];
    }
    float ulen = std::sqrt(ux * ux + uy * uy);
    int32_t best = -1;
    wsurf_kind best_kind = WSURF_NONE;
    float best_d2 = 0.0f, best_z = 0.0f, best_c[2] = {0, 0};
    for (int32_t i = 0; i < city->node_count; i++) {
        float nx = city->nav_nodes[2 * (int64_t)i], ny = city->nav_nodes[2 * (int64_t)i + 1];
        if (!finite2(nx, ny)) continue;
        float vx = nx - px, vy = ny - py, d2 = vx * vx + vy * vy;
        // Written as a negated test so that a NaN distance is rejected too.
        if (!(d2 <= p->reach * p->reach)) continue;
        // Keeps nodes less than 60 degrees off the heading, as 0.5 is the cosine of 60. For
        // heading (100, 0), the offset (60, 80) gives 6000 against 5000 and passes. A node exactly
        // at the player gives 0 against 0 and is skipped.
        if (ahead && !(ux * vx + uy * vy > 0.5f * ulen * std::sqrt(d2))) continue;
        float c[2];
        // Asks where the centre would go if the player stood on the node; a node that would cause
        // no move is of no use.
        if (!world_resident_target(p, nx, ny, r->centre_x, r->centre_y, c)) continue;
        bool seen = false;
        // Exact comparison fits centres snapped by world_resident_target with the same step, as
        // equal grid cells give equal floats.
        for (int32_t k = 0; k < visited_count && !seen; k++)
            seen = visited[2 * (int64_t)k] == c[0] && visited[2 * (int64_t)k + 1] == c[1];
        if (seen) continue;
        ground_hit hit;
        wsurf_kind kind = world_ground_hit_on(&r->neighborhood.grid, &r->neighborhood.scene, nx, ny, pz, &hit);
        if (kind == WSURF_NONE) continue;
        // The lower surface kind wins, whatever the distance; within a kind the nearer node wins,
        // and on a tie the earlier one stays.
        if (best >= 0 && (kind > best_kind || (kind == best_kind && !(d2 < best_d2)))) continue;
        best = i;
        best_kind = kind;
        best_d2 = d2;
        best_z = hit.z;
        best_c[0] = c[0];
        best_c[1] = c[1];
    }
    if (best < 0) return 0;
    out_point[0] = city->nav_nodes[2 * (int64_t)best];
    out_point[1] = city->nav_nodes[2 * (int64_t)best + 1];
    out_point[2] = best_z;
    out_centre[0] = best_c[0];
    out_centre[1] = best_c[1];
    return 1;
}

// ---- prepare, validation, finish ------------------------------------------------------

int world_resident_prepare(world_resident* r, const world_resident_request* q, float cx, float cy,
                           world_resident_timings* t) {
    // A return of 0 may also mean that the loader is busy. The call doesn't wait, and r is then
    // untouched.
    if (!r || !request_ok(q) || !finite2(cx, cy)) return 0;
    // The loader keeps per-load statics: no load while a job holds it.
    if (!SDL_AtomicCAS(&resident_loader_busy, 0, 1)) return 0;
    int ok = prepare_claimed(r, q, cx, cy, t);
    SDL_AtomicSet(&resident_loader_busy, 0);
    return ok;
}

int world_resident_validate_cpu(const world_resident* r, float px, float py, float pz) {
    if (!r || !finite2(px, py) || !std::isfinite(pz)) return 0;
    if (!finite2(r->centre_x, r->centre_y) || !std::isfinite(r->radius) || !(r->radius > 0.0f)) return 0;
    const neighborhood* nb = &r->neighborhood;
    const ground_grid* g = &nb->grid;
    if (nb->scene.count < 1 || !nb->scene.items || !nb->mesh_bounds) return 0;
    // The grid must have been built over this very mesh array, since ground queries use the two
    // together.
    if (!g->cell_start || !g->list || g->cells_x <= 0 || g->cells_y <= 0 || g->meshes != nb->scene.items) return 0;
    if (nb->selection.rejected != 0) return 0;
    // Exact equality is meant: the prepare gives the same centre and radius to the record and to
    // the load request.
    if (nb->request_x != r->centre_x || nb->request_y != r->centre_y || nb->request_radius != r->radius) return 0;
    // 0 means not yet checked, 1 sound and -1 unsound. After a prepare the answer is stored, and
    // the scan over all vertices and indices is not repeated here.
    bool sound = r->meshes_checked ? r->meshes_checked > 0 : meshes_sound(nb);
    return sound && has_ground(r, px, py, pz) ? 1 : 0;
}

void world_resident_check_meshes(world_resident* r) {
    // The verdict is stored, not recomputed, so it must be renewed if the meshes change.
    if (r) r->meshes_checked = meshes_sound(&r->neighborhood) ? 1 : -1;
}

void world_resident_batches_ahead(world_resident* r) {
    if (!r) return;
    const neighborhood* nb = &r->neighborhood;
    // Without either the finish makes its own.
    mesh_normal_cache_build(&r->normals, &nb->scene);
    world_batch_plan_build(&r->batch_plan, &nb->scene, (const float(*)[4])nb->mesh_bounds);
}

// Returns 1 when finished, 0 to be called again and -1 on failure. A budget of 0 or less is a
// failure here, not a pause as in the retirement.
int world_resident_finish_step(world_resident* r, float px, float py, float pz, int32_t budget,
                               world_resident_timings* t) {
    if (!r || budget <= 0) return -1;
    resident_resources* rs = &r->resources;
    // Empty texture_keys marks a finish not yet begun, so the validation runs once, ahead of the
    // first resources.
    if (!rs->texture_keys) {
        uint64_t start = SDL_GetPerformanceCounter();
        int valid = world_resident_validate_cpu(r, px, py, pz);
        if (t) t->validate = ms_of_ticks(SDL_GetPerformanceCounter() - start);
        if (!valid) return -1;
    }
    int st = resources_step_or_free(rs, r, budget, t);
    if (st != 1) return st;
    // The player may have moved since the first step, so the ground is tested again at the
    // position given now. A miss leaves the resources in place for the resident's owner to free.
    if (!has_ground(r, px, py, pz)) return -1;
    set_total(t);
    return 1;
}

int world_resident_resources_build(resident_resources* rs, world_resident* r, world_resident_timings* t) {
    if (!rs || !r) return 0;
    // Makes a rebuild possible, but it also means that rs must be zeroed or hold an earlier build,
    // never raw memory.
    world_resident_resources_free(rs);
    int st;
    do st = resources_step_or_free(rs, r, INT32_MAX, t);
    while (st == 0);
    return st == 1;
}

int world_resident_finish(world_resident* r, float px, float py, float pz, world_resident_timings* t) {
    if (!r) return 0;
    uint64_t start = SDL_GetTicks64();
    int valid = world_resident_validate_cpu(r, px, py, pz);
    if (t) t->validate = ms_since(start);
    if (!valid || !world_resident_resources_build(&r->resources, r, t)) return 0;
    set_total(t);
    return 1;
}

int world_resident_build(world_resident* r, const world_resident_request* q, float cx, float cy, float px, float py,
                         float pz, world_resident_timings* t) {
    if (!r) return 0;
    // Clears without freeing, so r must own nothing on entry. After a failure it is emptied and
    // zeroed again, but the record itself stays the caller's.
    std::memset(r, 0, sizeof *r);
    if (world_resident_prepare(r, q, cx, cy, t) && world_resident_finish(r, px, py, pz, t)) return 1;
    world_resident_resources_free(&r->resources);
    mesh_normal_cache_free(&r->normals);
    world_batch_plan_free(&r->batch_plan);
    free_neighborhood(&r->neighborhood);
    std::memset(r, 0, sizeof *r);
    return 0;
}

void world_resident_resources_free(resident_resources* rs) {
    if (!rs) return;
    // The upload goes first, while the textures and normals it was begun with still exist. The
    // final memset makes a second call harmless.
    upload_world_batches_cancel(&rs->batch_upload);
    world_draw_batches_free(&rs->world_batches, &rs->world_batch_count, &rs->sky_batches, &rs->sky_batch_count,
                            &rs->glow_batches, &rs->glow_batch_count, &rs->vista_batches, &rs->vista_batch_count,
                            &rs->vista_batch_mesh, &rs->batch_of_mesh, &rs->debug_batches);
    rhi_texture_destroy(rs->ground_texture);
    std::free(rs->wall_boxes);
    std::free(rs->wall_bands);
    std::free(rs->wall_mesh_index);
    // Frees the key and handle arrays alone; the bound textures behind the handles are not
    // destroyed here.
    std::free(rs->texture_keys);
    std::free(rs->texture_handles);
    std::free(rs->texture_classes);
    std::free(rs->mesh_texture);
    std::free(rs->mesh_draw_class);
    std::memset(rs, 0, sizeof *rs);
}

// ---- the job -------------------------------------------------------------------------

int world_resident_job_start(world_resident_job** slot, const world_resident_request* q, float cx, float cy) {
    if (!slot || *slot || !request_ok(q) || !finite2(cx, cy)) return 0;
    world_resident_job* job = (world_resident_job*)std::calloc(1, sizeof(world_resident_job));
    if (!job) return 0;
    // The worker outlives this call, so it needs its own copies of both strings. The request is
    // copied whole below and then pointed at them.
    job->path = strdup(q->tracks);
    job->bundle = strdup(q->bundle);
    job->resident = (world_resident*)std::calloc(1, sizeof(world_resident));
    if (!job->path || !job->bundle || !job->resident) {
        std::free(job->resident);
        job_free(job);
        return 0;
    }
    job->request = *q;
    job->request.tracks = job->path;
    job->request.bundle = job->bundle;
    job->resident->centre_x = cx;
    job->resident->centre_y = cy;
    SDL_AtomicSet(&job->done, 0);
    // Claimed here and not in the worker, so a second start fails at once. Coming after the
    // allocations, it leaves the failed thread creation as the one error path that must give the
    // claim back.
    if (!SDL_AtomicCAS(&resident_loader_busy, 0, 1)) {  // another job runs
        std::free(job->resident);
        job_free(job);
        return 0;
    }
    job->thread = SDL_CreateThread(resident_worker, "world-prepare", job);
    if (!job->thread) {
        SDL_AtomicSet(&resident_loader_busy, 0);
        std::free(job->resident);
        job_free(job);
        return 0;
    }
    *slot = job;
    return 1;
}

// Returns 0 while the job runs, 1 when it prepared and -1 when it failed. In both finished cases
// the resident passes to the caller, who must free it even after -1, since a failed load may have
// built part of it.
int world_resident_job_take(world_resident_job** slot, world_resident** out_resident, world_resident_timings* out_t) {
    if (!slot || !*slot || !out_resident) return 0;
    world_resident_job* job = *slot;
    if (SDL_AtomicGet(&job->done) != 1) return 0;
    // done is already set, so the wait is short, but the thread must be joined before the job it
    // was given is freed.
    SDL_WaitThread(job->thread, nullptr);
    *out_resident = job->resident;
    if (out_t) *out_t = job->timings;
    int ok = job->prepare_result;
    job_free(job);
    SDL_AtomicSet(&resident_loader_busy, 0);
    *slot = nullptr;
    return ok ? 1 : -1;
}

void world_resident_job_cancel(world_resident_job** slot) {
    if (!slot || !*slot) return;
    world_resident_job* job = *slot;
    // Blocks until the prepare has run to its end, as nothing tells the worker to stop early. The
    // resident is then freed on the calling thread, which must be the main one because of the free
    // scratch.
    SDL_WaitThread(job->thread, nullptr);
    world_resident_free(job->resident);
    job_free(job);
    SDL_AtomicSet(&resident_loader_busy, 0);
    *slot = nullptr;
}

// ---- swap and retirement ----------------------------------------------------------------

void world_resident_activate(world_resident** current, world_resident** next) {
    if (!current || !next || !*next) return;
    (*next)->generation = *current ? (*current)->generation + 1 : 1;
    // The pointers change places and the records stay where they are, so grid addresses remain
    // valid. The old resident is left in *next for the retirement, or null if there was none.
    std::swap(*current, *next);
    // Done before the old resident is retired, so that freeing its grid doesn't meet the active
    // one.
    world_ground_grid_activate(&(*current)->neighborhood.grid);
}

int world_resident_retire_step(world_resident** slot, int32_t budget) {
    if (!slot || !*slot) return 1;
    if (budget <= 0) return 0;
    world_resident* r = *slot;
    // With 10 batches and 25 meshes, a budget of 16 releases 16, 16 and then 3. The third call
    // finds nothing left, frees the arrays and the record, and returns 1.
    for (int32_t used = 0; used < budget && release_one(r); used++) {
    }
    if (anything_left(r)) return 0;
    world_resident_free(r);
    *slot = nullptr;
    return 1;
}

void world_resident_free(world_resident* r) {
    if (!r) return;
    // Comes before the normals because an unfinished batch upload still holds their address and is
    // cancelled in here.
    world_resident_resources_free(&r->resources);
    mesh_normal_cache_free(&r->normals);
    world_batch_plan_free(&r->batch_plan);
    free_neighborhood(&r->neighborhood);
    std::free(r);
}
