/*
 * Computes throttle, steering and handbrake for steps that no player drives. The two audit tables
 * depend only on their arguments, while the autopilot, the resident drive and the drag steering
 * carry state from step to step in a struct the caller owns. The resident and drag drives turn the
 * bearing to a point ahead, less the car's heading, into steering limited to -1..1. Durations are
 * counted in steps and speeds are in metres per step.
 */
#include "driver/main_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/ai_race.h"
#include "driver/main_spawn.h"
#include "physics/drivetrain.h"
#include "world/world.h"

namespace {

// Going through sine and cosine removes any number of full turns, so 3.5 becomes about -2.78.
// Bearing differences need this to turn the short way round.
float wrap_pi(float a) { return std::atan2(std::sin(a), std::cos(a)); }

script_inputs drive(float throttle, float steering, int32_t handbrake = 0) {
    return script_inputs{throttle, steering, handbrake};
}

// Full lock that changes side every 120 steps, starting right when the
// count's 120-step block is even.
float weave(int64_t t, bool even_right) {
    bool even = (t / 120) % 2 == 0;
    return even == even_right ? 1.0f : -1.0f;
}

}  // namespace

int32_t script_auto_drive(float* phase, int32_t enabled, int32_t shot_capture, int32_t free_camera,
                          script_inputs* in) {
    // The phase moves only on steps that drive, so the weave resumes where it stopped. At 0.02 rad
    // a step one full weave takes about 314 steps.
    if (!phase || !in || !enabled || shot_capture || free_camera) return 0;
    *phase += 0.02f;
    in->steering = 0.35f * std::sin(*phase);
    in->throttle = 1.0f;
    return 1;
}

script_inputs script_drive_audit(int32_t t, int32_t staged) {
    // The phases shared by both models are tested first, so the lines after the staged test see
    // only ticks 120 to 719. The arcade model drives straight through that span.
    if (t < 120) return drive(0.0f, 0.0f);
    // Tick 720 opens block 6, an even one, so the weave starts at +1 and holds ten blocks of 120
    // steps.
    if (t >= 720 && t < 1920) return drive(1.0f, weave(t, true));
    if (t >= 1920 && t < 2070) return drive(-1.0f, 0.0f);
    if (t >= 2070) return drive(0.0f, 0.0f);
    if (!staged) return drive(1.0f, 0.0f);
    if (t < 170) return drive(1.0f, 0.0f);
    // The only handbrake use in this table: 15 steps off the throttle with slight steering.
    if (t < 185) return drive(0.0f, 0.2f, 1);
    if (t < 210) return drive(1.0f, 0.0f);
    if (t < 240) return drive(1.0f, 0.35f);
    if (t < 255) return drive(1.0f, 0.0f);
    if (t < 285) return drive(1.0f, -0.35f);
    if (t < 300) return drive(1.0f, 0.0f);
    if (t < 345) return drive(-1.0f, 0.0f);
    // Staged ticks 345 to 719: full throttle again after the 45 steps of negative throttle.
    return drive(1.0f, 0.0f);
}

script_inputs script_race_audit(int64_t audit_tick, int64_t start_tick) {
    // A negative start tick is no time base, so it is caught before the subtraction.
    if (start_tick < 0) return drive(1.0f, 0.0f);
    int64_t r = audit_tick - start_tick;
    if (r < 600) return drive(1.0f, 0.0f);
    // The weave begins at r = 600, which is block 5 and odd. Passing false makes odd blocks +1, so
    // this weave also starts at +1.
    if (r < 1800) return drive(1.0f, weave(r, false));
    if (r < 1950) return drive(-1.0f, 0.0f);
    return drive(0.0f, 0.0f);
}

void script_pose_hold(script_car* car, drive_state* stage1, script_inputs* in) {
    if (car) {
        car->vel[0] = car->vel[1] = 0.0f;
        car->speed = 0.0f;
        // Called after the velocity is zeroed, because the reset receives car->vel. Position and
        // heading are left alone.
        if (stage1) stage1_drive_reset(stage1, car->vel, car->heading);
    }
    if (in) *in = drive(0.0f, 0.0f, 1);
}

void script_pose_pin_step(script_pose_pin* pin, float pos[3], int64_t audit_tick, uint32_t now_ms) {
    if (!pin || !pos) return;
    if (!pin->pinned) {
        pin->pinned = 1;
        for (int k = 0; k < 3; k++) pin->pos[k] = pos[k];
        pin->frame = audit_tick;
        pin->ms = now_ms;
        std::printf("POSE pinned at placement frame %ld -> (%.3f, %.3f, %.3f)\n", (long)audit_tick, pos[0], pos[1],
                    pos[2]);
    }
    // Only the position is put back; a caller that needs a fixed heading has to hold it
    // separately.
    for (int k = 0; k < 3; k++) pos[k] = pin->pos[k];
}

// ---- AI autopilot ------------------------------------------------------------------------

int32_t script_autopilot_start(script_autopilot* ap, const ai_path* route, const race_event* event,
                               int32_t race_active, const script_car* car) {
    // The start is decided once. Later calls just report the result: 1 while a path is attached, 0
    // after a rejection.
    if (!ap || ap->started || ap->drive.path || ap->drive.failed) return ap && ap->drive.path ? 1 : 0;
    ap->started = 1;
    bool fits = race_active && event && car && event->id == ap->event_id && !event->circuit;
    if (fits && ai_drive_init(&ap->drive, route, car->pos, car->heading)) {
        const ai_drive* d = &ap->drive;
        // Kept so that progress counts from the joining point. Joining 40 m into a 1000 m route,
        // the car shows 60/960 when 100 m are covered.
        ap->start_covered = d->covered;
        std::printf("AI start segment=%d direction=%+d offset=%.2f m remaining=%.2f m cross-track=%.3f m; fixed route, "
                    "no pose writes\n",
                    (int)d->segment, (int)d->direction, d->covered, d->length - d->covered, d->off_route);
        return 1;
    }
    // Wiping the follower drops any path a partial init may have left, and the failed mark keeps
    // the start from being retried.
    ap->drive = ai_drive{};
    ap->drive.failed = 1;
    std::fprintf(stderr, "AI start rejected: inactive event or grid not aligned/near route\n");
    return 0;
}

void script_autopilot_step(script_autopilot* ap, const script_car* car, int64_t audit_tick, script_inputs* in) {
    if (!ap || !car || !in) return;
    // The follower's brake flag becomes the handbrake input in the line below; it does not change
    // the throttle.
    ai_drive_step(&ap->cmd, &ap->drive, car->pos, car->heading, car->speed);
    *in = drive(ap->cmd.throttle, ap->cmd.steering, ap->cmd.brake ? 1 : 0);
    const ai_drive* d = &ap->drive;
    if (audit_tick % 60 == 0 || d->failed || d->arrived)
        std::printf("AI f%ld segment=%d progress=%.2f/%.2f m error=%.3f m target=(%.3f %.3f) target_kmh=%.2f "
                    "input=%+.3f/%+.3f stalled=%d finished=%d failed=%d\n",
                    (long)audit_tick, (int)d->segment, d->covered - ap->start_covered, d->length - ap->start_covered,
                    d->off_route, d->target[0], d->target[1], d->target_speed, in->throttle, in->steering,
                    (int)d->stalled, (int)d->arrived, (int)d->failed);
}

// ---- resident drive audit ---------------------------------------------------------------

namespace {

void resident_replan(script_resident* rd, const world* w, const script_car* car) {
    int32_t from = world_nav_nearest(w, car->pos[0], car->pos[1]);
    int32_t to = world_nav_nearest(w, rd->target[0], rd->target[1]);
    // When no node or route is found, route_count and index keep their values.
    if (from < 0 || to < 0) return;
    int32_t n = world_route(w, from, to, rd->route, SCRIPT_ROUTE_MAX, nullptr);
    if (n <= 0) return;
    rd->route_count = n;
    rd->index = 0;
}

// The point the drive heads for: the farthest of the next ten route nodes
// within 80 m.
void resident_target(script_resident* rd, const world* w, const script_car* car, float* tx, float* ty) {
    const float* nodes = w ? w->city.nav_nodes : nullptr;
    const int32_t node_count = w ? w->city.node_count : 0;
    // d2 reads nodes without a check, so node_ok has to pass first. It also covers a missing world
    // or node array.
    auto node_ok = [&](int32_t k) { return nodes && rd->route[k] >= 0 && rd->route[k] < node_count; };
    auto d2 = [&](int32_t k) {
        float dx = nodes[2 * rd->route[k]] - car->pos[0], dy = nodes[2 * rd->route[k] + 1] - car->pos[1];
        return dx * dx + dy * dy;
    };
    // Without a usable route the drive heads straight for the target cell's centre.
    if (rd->route_count < 2 || !node_ok(std::clamp(rd->index, 0, rd->route_count - 1))) {
        *tx = rd->target[0];
        *ty = rd->target[1];
        return;
    }
    // The loop below then moves past each node within 20 m (400 is the square), stopping at the
    // last one.
    rd->index = std::clamp(rd->index, 0, rd->route_count - 1);
    while (rd->index + 1 < rd->route_count && node_ok(rd->index) && d2(rd->index) <= 400.0f) rd->index++;
    int32_t pick = rd->index;
    // The last match in route order wins, not the greatest distance. With nodes at 30, 60, 90 and
    // 70 m the fourth is picked. If none is within 80 m, the current node stays.
    for (int32_t k = rd->index; k < std::min(rd->index + 10, rd->route_count); k++)
        if (node_ok(k) && d2(k) < 6400.0f) pick = k;
    if (!node_ok(pick)) pick = rd->index;
    *tx = nodes[2 * rd->route[pick]];
    *ty = nodes[2 * rd->route[pick] + 1];
}

}  // namespace

void script_resident_step(script_resident* rd, const world* w, const script_car* car, int64_t frame,
                          script_inputs* in) {
    if (!rd || !car || !in) return;
    // The control run takes precedence over the drive phase. With neither set, the inputs are left
    // as the caller filled them.
    if (rd->control_run) {
        *in = drive(0.8f, 0.15f);
        return;
    }
    if (!rd->drive_phase) return;
    const float kmh = std::fabs(car->speed) * 216.0f;
    float tx, ty;
    resident_target(rd, w, car, &tx, &ty);
    if (kmh < 3.0f && frame > 60) {
        // Fires on the 181st slow step in a row, about three seconds at 60 steps a second. The
        // first 60 frames are exempt, so a car starting from rest is not taken for stuck.
        if (++rd->stuck > 180) {
            rd->stuck = 0;
            rd->reverse = 120;
            resident_replan(rd, w, car);
        }
    } else if (kmh >= 3.0f) {
        rd->stuck = 0;
    }
    // Of the 120 reversing steps the first 60 steer -0.8 and the other 60 steer 0.8. The target
    // computed above is not used meanwhile.
    if (rd->reverse > 0) {
        *in = drive(-0.7f, rd->reverse > 60 ? -0.8f : 0.8f);
        rd->reverse--;
    } else {
        float dx = tx - car->pos[0], dy = ty - car->pos[1];
        // Within half a metre the bearing is too erratic to steer by, so the car goes straight on.
        // Otherwise full lock is reached at 0.52 rad: an error of 0.26 gives 0.5. Beyond 0.8 rad
        // the throttle drops to 0.3.
        if (dx * dx + dy * dy > 0.25f) {
            float angle = wrap_pi(std::atan2(dy, dx) - car->heading);
            *in = drive(std::fabs(angle) > 0.8f ? 0.3f : 1.0f, std::clamp(angle / 0.52f, -1.0f, 1.0f));
        } else {
            *in = drive(1.0f, 0.0f);
        }
    }
    if (frame % 600 == 0)
        std::printf("RDA f%ld pos=(%.1f,%.1f,%.1f) speed=%.1f km/h dist-from-center=%.1f node=%d/%d\n", (long)frame,
                    car->pos[0], car->pos[1], car->pos[2], kmh,
                    std::hypot(rd->target[0] - car->pos[0], rd->target[1] - car->pos[1]), (int)rd->index,
                    (int)rd->route_count);
}

// ---- capture drive ---------------------------------------------------------------------------

void script_capture_throttle(script_inputs* in) {
    // Written as a negated test so that a NaN throttle also becomes full throttle.
    if (in && !(in->throttle > 0.0f)) in->throttle = 1.0f;
}

float script_capture_heading(float heading, const float pos[2], const ai_path* loop) {
    if (!pos || !loop || !loop->points || loop->count < 1) return heading;
    int32_t near = kz_nearest_wp(loop->points, loop->count, pos[0], pos[1]);
    // The index wraps at the loop's end: with 10 points and point 8 nearest, the aim is point 1.
    int32_t k = (near + 3) % loop->count;
    float want = std::atan2(loop->points[2 * k + 1] - pos[1], loop->points[2 * k] - pos[0]);
    float diff = want - heading;
    if (!std::isfinite(diff)) return heading;
    // fmod bounds the difference to one turn, so the loops below correct it at most once. From
    // heading 3.1 to bearing -3.1 the difference -6.2 becomes about 0.083, which is then limited
    // to 0.06.
    diff = std::fmod(diff, 6.28318f);
    while (diff > 3.14159f) diff -= 6.28318f;
    while (diff < -3.14159f) diff += 6.28318f;
    return heading + std::clamp(diff, -0.06f, 0.06f);
}

// ---- drag lane keeping -------------------------------------------------------------------------

float script_drag_steer(script_drag* drag, const ai_world* world, const ai_car* player, int32_t racing,
                        int32_t free_camera, int32_t lane_request) {
    if (!drag || !player || !racing || free_camera) return 0.0f;
    ai_drive* d = &drag->drive;
    // The follower must be on this drag's own course; one attached to another path gives no
    // steering.
    if (!d->path || d->path != drag->course || d->arrived || d->failed) return 0.0f;
    d->stalled = 0;
    drive_cmd unused;
    // Stepped for the target point and heading it leaves in d. The command itself is dropped,
    // since only steering is returned.
    ai_drive_step(&unused, d, player->pos, player->heading, player->speed);
    if (d->failed || d->arrived) return 0.0f;
    int32_t dir = lane_request > 0 ? 1 : lane_request < 0 ? -1 : 0;
    drag->offset = ai_drag_lane_target(world, player, d, drag->offset, drag->lanes, drag->lane_count, dir);
    const float h = d->target_heading, o = drag->offset, s = (float)d->direction;
    // Shifts the target sideways, at right angles to its heading. With h = 0 and o = 3, direction
    // 1 moves it to y + 3 and direction -1 to y - 3.
    float tx = d->target[0] - s * o * std::sin(h), ty = d->target[1] + s * o * std::cos(h);
    float e = wrap_pi(std::atan2(ty - player->pos[1], tx - player->pos[0]) - player->heading);
    // Full lock is reached at an error of 0.5 rad; 0.1 rad gives 0.2.
    return std::clamp(2.0f * e, -1.0f, 1.0f);
}
