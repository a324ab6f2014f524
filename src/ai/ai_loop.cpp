// Loop racers: four cars lapping a closed loop of path nodes, aiming at the
// next node, slowing for bends, kept near the player by a rubber band.
#include <cmath>
#include <cstring>

#include "ai/ai.h"
#include "world/world.h"

namespace {

const float k_racer_colours[AI_LOOP_RACERS][3] = {
    {0.15f, 0.4f, 0.95f}, {0.2f, 0.8f, 0.35f}, {0.95f, 0.8f, 0.15f}, {0.85f, 0.2f, 0.8f}};

// Per-tick speed of the racers' base pace (61 m/s at 1.0166667 per tick).
constexpr float k_pace = 1.0166667f;

// Squared distances are enough for the comparison, and a tie keeps the lower index.
int32_t nearest_node(const ai_path* path, float x, float y) {
    int32_t best = 0;
    float best_d = INFINITY;
    for (int32_t i = 0; i < path->count; i++) {
        float dx = path->points[2 * i] - x, dy = path->points[2 * i + 1] - y;
        float d = dx * dx + dy * dy;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

float ground_z_near(const scene* sc, float x, float y, float z) { return sc ? world_ground_z(sc, x, y, z) : z; }

// The second % brings a negative index into range: -1 in a loop of 5 gives -1, then 4. n must be
// above 0.
int32_t wrap_index(int32_t i, int32_t n) { return ((i % n) + n) % n; }

}  // namespace

void ai_grid(const ai_path* path, const scene* sc, ai_car* cars, int32_t start, float z) {
    if (!path || !path->points || path->count < 1 || !cars) return;
    const int32_t n = path->count;
    start = wrap_index(start, n);
    for (int32_t i = 0; i < AI_LOOP_RACERS; i++) {
        ai_car* car = &cars[i];
        // The racers stand 2, 4, 6 and 8 nodes past the start. With 40 nodes and start 39, the
        // first is at node 1 and its progress is (1 + 40 - 39) % 40 = 2.
        int32_t e = (start + 2 + 2 * i) % n;
        car->node = e;
        car->progress = (e + n - start) % n;
        car->wheel_spin = car->turn = 0.0f;
        // Clearing ready makes the first ai_vehicle_step run ai_motion_init, which builds the
        // velocity and the ride from the place, heading and speed set here.
        car->lap = car->braking = car->ready = 0;
        const float* p = path->points + 2 * e;
        const float* q = path->points + 2 * ((e + 1) % n);
        car->pos[0] = p[0];
        car->pos[1] = p[1];
        car->pos[2] = ground_z_near(sc, p[0], p[1], z);
        car->heading = std::atan2(q[1] - p[1], q[0] - p[0]);
        car->speed = (0.66f + 0.027f * (float)i) * k_pace;
        std::memcpy(car->colour, k_racer_colours[i], sizeof car->colour);
    }
}

int32_t load_circuit(const char* data_dir, const char* loop_name, const scene* sc, ai_path* path, ai_car* cars,
                     float player[3], float* player_heading, int32_t* start, float x, float y) {
    if (!path || !cars || !player || !player_heading || !start) return 0;
    if (!ai_load_loop(data_dir, loop_name, path)) return 0;
    int32_t s = nearest_node(path, x, y);
    *start = s;
    player[0] = x;
    player[1] = y;
    // player[2] is read as the reference height before it is overwritten, so the caller must set
    // it first.
    player[2] = ground_z_near(sc, x, y, player[2]);
    const float* p = path->points + 2 * s;
    // From closer than 3 m the bearing to the node says little about the course of the loop, so
    // the node after it is faced.
    if (std::hypot(p[0] - x, p[1] - y) < 3.0f) p = path->points + 2 * ((s + 1) % path->count);
    *player_heading = std::atan2(p[1] - y, p[0] - x);
    ai_grid(path, sc, cars, s, player[2]);
    return AI_LOOP_RACERS;
}

int32_t load_roaming_circuit(const char* data_dir, const char* loop_name, const scene* sc, ai_path* path,
                             ai_car* cars, const float* player, int32_t* start) {
    if (!path || !cars || !player || !start) return 0;
    if (!ai_load_loop(data_dir, loop_name, path)) return 0;
    *start = nearest_node(path, player[0], player[1]);
    ai_grid(path, sc, cars, *start, player[2]);
    return AI_LOOP_RACERS;
}

void ai_step(ai_car* car, int32_t index, const ai_path* path, scene* sc, int32_t start, int32_t reference) {
    if (!car || !path || !path->points || path->count < 1) return;
    const int32_t n = path->count;
    const float* pts = path->points;
    car->node = wrap_index(car->node, n);
    start = wrap_index(start, n);
    if (index < 0) index = 0;
    if (index > AI_LOOP_RACERS - 1) index = AI_LOOP_RACERS - 1;

    const float* target = pts + 2 * car->node;
    float dx = target[0] - car->pos[0], dy = target[1] - car->pos[1];
    if (dx * dx + dy * dy < 36.0f) {
        car->node = (car->node + 1) % n;
        target = pts + 2 * car->node;
        dx = target[0] - car->pos[0];
        dy = target[1] - car->pos[1];
    }
    float err = std::atan2(dy, dx) - car->heading;
    if (std::isfinite(err)) {
        while (err > 3.14159f) err -= 6.28318f;
        while (err < -3.14159f) err += 6.28318f;
    } else {
        err = 0.0f;
    }
    // Slow for the bend between the line to the node and the segment after it.
    const float* after = pts + 2 * ((car->node + 1) % n);
    float sx = after[0] - target[0], sy = after[1] - target[1];
    float d = std::hypot(dx, dy), s = std::hypot(sx, sy);
    float bend = 1.0f;
    // Straight on gives 1, a 60 degree bend 0.4 + 0.6 * 0.5 = 0.7, and a right angle or sharper
    // 0.4. A line of 1 mm or less has no usable direction and leaves 1.
    if (d > 0.001f && s > 0.001f) bend = 0.4f + 0.6f * std::fmax((dx * sx + dy * sy) / (d * s), 0.0f);
    // Rubber band: at most 18 % faster behind the player, 18 % slower ahead.
    float lead = (float)((double)reference - ((double)n * car->lap + car->progress)) / (0.4f * (float)n);
    // lead is positive when the racer is behind: with 100 nodes, reference 120 and a racer at lap
    // 1, progress 0, it is 20 / 40 = 0.5 and the band 1.09.
    float band = lead > 1.0f ? 1.18f : 1.0f + 0.18f * std::fmax(lead, -1.0f);
    float target_speed = (0.68f + 0.015f * (float)index) * k_pace * bend * band;
    float throttle = ai_throttle(target_speed, car->speed);
    float steer = std::fmin(std::fmax(2.0f * err, -1.0f), 1.0f);
    ai_world ground = {};
    ground.sc = sc;
    ai_vehicle_step(car, throttle, steer, 0, &ground);

    int32_t progress = (nearest_node(path, car->pos[0], car->pos[1]) + n - start) % n;
    // A lap counts when progress drops from the last quarter to the first, as from 98 to 1 of 100
    // nodes. Slipping back a node elsewhere does not trigger it, and crossing the start backwards
    // does not take a lap away.
    if (car->progress > 3 * n / 4 && progress < n / 4) car->lap++;
    car->progress = progress;
}
