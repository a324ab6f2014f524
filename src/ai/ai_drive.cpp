// The route follower: joins a polyline route at its nearest segment, tracks
// the progress along it, notices leaving the corridor, stalling and arrival,
// and turns that into pedal and steering.
#include <algorithm>
#include <cmath>

#include "ai/ai.h"

namespace {

constexpr float k_pi = 3.14159265358979f;
constexpr float k_cap = 13.888889f;  // 50 km/h in m/s

// Points lie as x, y pairs, so point i starts at float 2 * i; the index is not checked here.
inline const float* pt(const ai_path* p, int32_t i) { return p->points + 2 * i; }

// A closed route repeats its first point as its last, to within 1 cm. Its last segment already
// ends where segment 0 begins, so the wrap needs no joining segment.
bool route_closed(const ai_path* p) {
    const float* a = pt(p, 0);
    const float* b = pt(p, p->count - 1);
    return std::hypot(b[0] - a[0], b[1] - a[1]) < 0.01f;
}

float route_length(const ai_path* p) {
    float sum = 0.0f;
    for (int32_t i = 0; i + 1 < p->count; i++) sum += ai_segment(p, i);
    return sum;
}

// Distance along the route in point order to (segment, fraction).
float along_route(const ai_path* p, int32_t segment, float fraction) {
    float sum = 0.0f;
    for (int32_t i = 0; i < segment; i++) sum += ai_segment(p, i);
    return sum + fraction * ai_segment(p, segment);
}

// Driving against the point order adds half a turn without wrapping, so the result can reach 2 pi.
float segment_heading(const ai_path* p, int32_t segment, int32_t direction) {
    const float* a = pt(p, segment);
    const float* b = pt(p, segment + 1);
    float h = std::atan2(b[1] - a[1], b[0] - a[0]);
    return direction < 0 ? h + k_pi : h;
}

float wrap_pi(float a) { return std::atan2(std::sin(a), std::cos(a)); }

drive_cmd hold() { return drive_cmd{0.0f, 0.0f, 1u}; }

}  // namespace

// The fraction is clamped to the segment, so a point beyond an end is measured to that end: from
// (0, 0) to (10, 0), the point (12, 3) gives 1.2, clamped to 1, and a distance of about 3.6.
float ai_projection(const float a[2], const float b[2], const float p[2], float* distance) {
    float abx = b[0] - a[0], aby = b[1] - a[1];
    float l2 = abx * abx + aby * aby;
    float t = l2 > 0.0f ? ((p[0] - a[0]) * abx + (p[1] - a[1]) * aby) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // NaN passes both clamp comparisons unchanged and is caught here; the distance may still come
    // out NaN.
    if (!(t == t)) t = 0.0f;
    if (distance) *distance = std::hypot(p[0] - (a[0] + t * abx), p[1] - (a[1] + t * aby));
    return t;
}

float ai_segment(const ai_path* path, int32_t segment) {
    if (!path || !path->points || segment < 0 || segment + 1 >= path->count) return 0.0f;
    const float* a = pt(path, segment);
    const float* b = pt(path, segment + 1);
    return std::hypot(b[0] - a[0], b[1] - a[1]);
}

namespace {

// ai_route_point with the route's length known (a closed route's, summed as
// route_length sums it; negative when not known yet).
void route_point(const ai_path* path, float length, int32_t segment, float fraction, int32_t direction,
                 float distance, float point[2], float* heading) {
    if (!path || !path->points || path->count < 2 || !point) return;
    const int32_t segs = path->count - 1;
    segment = std::clamp(segment, 0, segs - 1);
    const bool closed = route_closed(path);
    direction = direction < 0 ? -1 : 1;
    // A negative distance walks the other way; the heading keeps the direction.
    int32_t walk = distance < 0.0f ? -direction : direction;
    float left = std::fabs(distance);
    if (!std::isfinite(left)) left = 0.0f;
    if (closed) {
        float total = length >= 0.0f ? length : route_length(path);
        // Whole laps drop out first, so 250 m on a 100 m loop walks 50 m and the loop below stays
        // short of its guard.
        if (total > 0.0f && left > total) left = std::fmod(left, total);
    }
    const float* a = pt(path, segment);
    const float* b = pt(path, segment + 1);
    float q[2] = {a[0] + fraction * (b[0] - a[0]), a[1] + fraction * (b[1] - a[1])};
    for (int32_t guard = 0; guard <= 2 * path->count + 2; guard++) {
        const float* to = walk > 0 ? pt(path, segment + 1) : pt(path, segment);
        float dx = to[0] - q[0], dy = to[1] - q[1];
        float room = std::hypot(dx, dy);
        if (left <= room) {
            if (room > 0.0f) {
                q[0] += dx * left / room;
                q[1] += dy * left / room;
            }
            break;
        }
        left -= room;
        q[0] = to[0];
        q[1] = to[1];
        int32_t next = segment + walk;
        if (next < 0 || next >= segs) {
            if (!closed) break;
            next = walk > 0 ? 0 : segs - 1;
        }
        segment = next;
    }
    point[0] = q[0];
    point[1] = q[1];
    if (heading) *heading = segment_heading(path, segment, direction);
}

}  // namespace

void ai_route_point(const ai_path* path, int32_t segment, float fraction, int32_t direction, float distance,
                    float point[2], float* heading) {
    route_point(path, -1.0f, segment, fraction, direction, distance, point, heading);
}

// The drive is cleared and marked failed first, so each refusal below leaves one that
// ai_drive_step answers with a hold.
int32_t ai_drive_join(ai_drive* drive, const ai_path* path, const float car[2], float heading, float radius) {
    if (!drive) return 0;
    *drive = ai_drive{};
    drive->failed = 1;
    if (!ai_drive_route_valid(path) || !car || !std::isfinite(car[0]) || !std::isfinite(car[1]) ||
        !std::isfinite(heading))
        return 0;
    const int32_t segs = path->count - 1;
    int32_t best = 0;
    float best_d = INFINITY, best_f = 0.0f;
    for (int32_t i = 0; i < segs; i++) {
        float d;
        float f = ai_projection(pt(path, i), pt(path, i + 1), car, &d);
        if (d < best_d) {
            best_d = d;
            best = i;
            best_f = f;
        }
    }
    if (!std::isfinite(radius) || radius < 0.0f || radius > 60.0f || radius < best_d) return 0;
    const float* a = pt(path, best);
    const float* b = pt(path, best + 1);
    // Cosine between the car's heading and the segment: at least 0.5 either way means within 60
    // degrees of the line. At 150 degrees it is about -0.87 and the route is driven backwards; at
    // 100 degrees, about -0.17, the join is refused.
    float c = (std::cos(heading) * (b[0] - a[0]) + std::sin(heading) * (b[1] - a[1])) / ai_segment(path, best);
    // Negated so that NaN from a zero-length segment refuses too.
    if (!(std::fabs(c) >= 0.5f)) return 0;
    drive->path = path;
    drive->segment = best;
    drive->direction = c > 0.0f ? 1 : -1;
    drive->length = route_length(path);
    drive->corridor = std::max(radius, 12.0f);
    drive->closed = route_closed(path);
    drive->failed = 0;
    float at = along_route(path, best, best_f);
    // Driving against the point order counts from the far end: joining 30 m along a 100 m route
    // gives 70 m covered. Starting best and mark there makes only later progress count against
    // stalling.
    drive->covered = drive->best = drive->mark = drive->direction > 0 ? at : drive->length - at;
    drive->off_route = best_d;
    return 1;
}

int32_t ai_drive_init(ai_drive* drive, const ai_path* path, const float car[2], float heading) {
    return ai_drive_join(drive, path, car, heading, 8.0f);
}

namespace {

// Moves the drive onto the nearer of its segment and the next one in the
// driving direction; the distance to the route.
float track_progress(ai_drive* d, const float* car, float* fraction) {
    const ai_path* p = d->path;
    const int32_t segs = p->count - 1;
    d->segment = std::clamp(d->segment, 0, segs - 1);
    float d1;
    float f1 = ai_projection(pt(p, d->segment), pt(p, d->segment + 1), car, &d1);
    int32_t next = d->segment + d->direction;
    bool wraps = false;
    if (next < 0 || next >= segs) {
        next = -1;
        if (d->closed) {
            next = d->direction > 0 ? 0 : segs - 1;
            wraps = true;
        }
    }
    if (next >= 0) {
        float d2;
        float f2 = ai_projection(pt(p, next), pt(p, next + 1), car, &d2);
        if (d2 < d1) {
            d->segment = next;
            if (wraps) d->wraps++;
            *fraction = f2;
            return d2;
        }
    }
    *fraction = f1;
    return d1;
}

}  // namespace

drive_cmd* ai_drive_step(drive_cmd* cmd, ai_drive* drive, const float* car, float heading, float speed) {
    if (!cmd) return cmd;
    *cmd = hold();
    if (!drive || drive->failed || drive->arrived) return cmd;
    if (!drive->path || !drive->path->points || drive->path->count < 2 || !car || !std::isfinite(car[0]) ||
        !std::isfinite(car[1]) || !std::isfinite(heading) || !std::isfinite(speed)) {
        drive->failed = 1;
        return cmd;
    }
    const ai_path* p = drive->path;
    float fraction;
    float off = track_progress(drive, car, &fraction);
    drive->off_route = off;
    float corridor = drive->corridor >= 12.0f && drive->corridor <= 60.0f ? drive->corridor : 12.0f;
    if (off > corridor) {
        drive->failed = 1;
        return cmd;
    }
    float at = along_route(p, drive->segment, fraction);
    // On a 400 m loop with one wrap, 30 m along counts as 430 m, so covered keeps rising across
    // the seam.
    drive->covered = (float)drive->wraps * drive->length + (drive->direction > 0 ? at : drive->length - at);
    drive->best = std::max(drive->best, drive->covered);

    // speed is in metres per tick, at 60 ticks a second.
    const float kmh = std::fabs(speed) * 60.0f * 3.6f;
    // The stall count restarts only when the best distance has grown by more than 0.5 m since the
    // last mark and the car does at least 3 km/h. The 301st tick in a row without that, about 5 s,
    // fails the drive.
    if (drive->best - drive->mark > 0.5f && kmh >= 3.0f) {
        drive->stalled = 0;
        drive->mark = drive->best;
    } else if (++drive->stalled > 300) {
        drive->failed = 1;
        return cmd;
    }
    const float remaining = drive->length - drive->covered;
    if (!drive->closed && remaining < 2.0f && off < 3.0f && kmh < 2.0f) {
        drive->arrived = 1;
        return cmd;
    }

    // Look further ahead where the route bends near the car.
    const float s = std::fabs(speed) * 60.0f;
    float look = std::min(0.35f * s + 4.0f, 10.0f);
    const float far = std::min(0.7f * s + 10.0f, 20.0f);
    const float here = segment_heading(p, drive->segment, drive->direction);
    // The length the join summed, while the route is still the closed one
    // joined: the walks below would each sum it again.
    const float length = drive->closed && route_closed(p) ? drive->length : -1.0f;
    for (float x = -far; x <= far; x += 2.0f) {
        float q[2], h;
        route_point(p, length, drive->segment, fraction, drive->direction, x, q, &h);
        // A cosine under 0.8 is a turn of more than about 37 degrees. Places behind the car count
        // too, so the longer look holds until the bend is well past.
        if (std::cos(h - here) < 0.8f) {
            look = far;
            break;
        }
    }
    route_point(p, length, drive->segment, fraction, drive->direction, look, drive->target, &drive->target_heading);
    float e = wrap_pi(std::atan2(drive->target[1] - car[1], drive->target[0] - car[0]) - heading);
    // Full lock from an error of 0.5 rad, about 29 degrees.
    cmd->steering = std::clamp(2.0f * e, -1.0f, 1.0f);

    // On an open route the cap follows v * v = 2 * 3 * distance to a point 1 m before the end: 25
    // m left allow sqrt(144) = 12 m/s.
    float cap = drive->closed ? k_cap : std::min(std::sqrt(std::max(remaining - 1.0f, 0.0f) * 6.0f), k_cap);
    // Aiming straight allows 50 km/h, an error of 30 degrees gives cos 60 = 0.5 and so 32 km/h,
    // and from 45 degrees on it is 14 km/h.
    float bend = std::max(std::cos(std::min(2.0f * std::fabs(e), k_pi / 2.0f)), 0.0f);
    float u = std::min((bend * 36.0f + 14.0f) / 3.6f, cap);
    drive->target_speed = 3.6f * u;
    float m = u - speed * 60.0f;
    // More than 0.5 m/s too fast while rolling forward brakes fully; a smaller excess coasts. Too
    // slow by 1 m/s asks half throttle, by 2 m/s or more full.
    cmd->throttle = m < -0.5f && speed > 0.01f ? -1.0f : std::clamp(0.5f * m, 0.0f, 1.0f);
    // The bend term leaves at least 14 km/h, so only the cap near an open route's end brings this
    // about.
    cmd->brake = u < 0.1f ? 1u : 0u;
    return cmd;
}
