// The start-up self-tests of the wall resolver and the arcade model.
#include "physics/physics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Always on, whatever the build type: a failed check prints its condition and
// ends the program at once.
[[noreturn]] static void phys_check_failed(const char* text, const char* file, int line, const char* func) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, text);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}
// Variadic so that a condition containing commas arrives whole, and an expression so that it can
// stand as a loop's body. The condition runs in every build, which matters because several checks
// make the call under test inside it.
#define PHYS_CHECK(...) \
    ((__VA_ARGS__) ? (void)0 : phys_check_failed(#__VA_ARGS__, __FILE__, __LINE__, __func__))

void collide_walls_selftest(void) {
    // No scene is passed in these cases, so the boxes themselves act as walls and the body is a
    // circle of radius 1.
    float obst[4] = {0.0f, 0.0f, 10.0f, 10.0f};
    float obz[2] = {204.4f, 210.5f};

    // From the exact middle all four sides are 6 m away, and the tie goes to the low x side: the
    // body ends at (-1, 5).
    float p[2] = {5.0f, 5.0f}, v[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(p, v, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0) == 1);
    PHYS_CHECK(p[0]<=0 || p[0]>=10 || p[1]<=0 || p[1]>=10);

    // Just inside the low x side the way out is 1.5 m against 10.5 m on the other. The body lands
    // at -1, and its speed into the wall is cleared.
    float p2[2] = {0.5f, 5.0f}, v2[2] = {2.0f, 0.0f};
    collide_walls(p2, v2, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0);
    PHYS_CHECK(p2[0] <= -1.0f + 1e-4f && v2[0] == 0.0f);

    float p3[2] = {100.0f, 100.0f}, v3[2] = {1.0f, 0.0f};
    PHYS_CHECK(collide_walls(p3, v3, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0) == 0);

    // The body's band ends at 200.55, below the wall's bottom at 204.4, so neither position nor
    // velocity may change by a single bit.
    float q[2] = {5.0f, 5.0f}, qv[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(q, qv, obst, obz, 1, 1.0f, 199.08f, 200.55f, NULL, NULL, NULL, 0) == 0);
    PHYS_CHECK(q[0]==5.0f && q[1]==5.0f && qv[0]==1.0f && qv[1]==1.0f);

    // The same miss from the other side: the body starts at 215, above the wall's top at 210.5.
    float u[2] = {5.0f, 5.0f}, uv[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(u, uv, obst, obz, 1, 1.0f, 215.0f, 216.5f, NULL, NULL, NULL, 0) == 0);

    // Once the height bands overlap, the band must have no further effect: the result equals that
    // of a wall without bands.
    float w1[2] = {5.0f, 5.0f}, wv1[2] = {1.0f, 1.0f};
    float w2[2] = {5.0f, 5.0f}, wv2[2] = {1.0f, 1.0f};
    int32_t h1 = collide_walls(w1, wv1, obst, obz, 1, 1.0f, 206.0f, 207.5f, NULL, NULL, NULL, 0);
    int32_t h2 = collide_walls(w2, wv2, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0);
    PHYS_CHECK(h1 == 1 && h1 == h2);
    PHYS_CHECK(w1[0]==w2[0] && w1[1]==w2[1] && wv1[0]==wv2[0] && wv1[1]==wv2[1]);

    // The body's top equals the wall's bottom exactly. Touching bands count as overlap, because
    // the resolver rejects with strict comparisons.
    float t1[2] = {5.0f, 5.0f}, tv1[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(t1, tv1, obst, obz, 1, 1.0f, 202.9f, 204.4f, NULL, NULL, NULL, 0) == 1);
}

namespace {
// Bundles the state that phys_car_step receives by pointer and updates in place, so a copy of the
// struct forks a run.
struct st_car {
    float p[2];
    float v[2];
    float h;
    float s;
};
}  // namespace

static st_car st_fresh(void) { return st_car{{0, 0}, {0, 0}, 0, 0}; }
// Converts to metres per tick at 60 ticks a second: 100 km/h is about 0.463.
static float st_kmh(float k) { return k / 3.6f / 60.0f; }
static void st_step(st_car* c, float throttle, float steer, int32_t hb, const phys_surface* s,
                    const vehicle_ratios* r) {
    phys_car_step(c->p, c->v, &c->h, &c->s, throttle, steer, hb, s, r);
}

void phys_selftest(void) {
    // 1. Acceleration and top speed.
    st_car c = st_fresh();
    // Zero means the mark is not reached yet, so only the first tick at 100 km/h is kept. The loop
    // covers 60 seconds, long enough for the speed to level off.
    int t100 = 0;
    for (int i = 1; i <= 3600; i++) {
        st_step(&c, 1, 0, 0, NULL, NULL);
        if (!t100 && PHYS_KMH(c.s) >= 100.0f) t100 = i;
    }
    float spd = c.s;
    // The first tick at 100 km/h must fall between 2 and 6 seconds.
    PHYS_CHECK(t100 > 2*60 && t100 < 6*60);
    PHYS_CHECK(PHYS_KMH(spd) > 200.0f && PHYS_KMH(spd) < 232.0f);

    // 2. The closed-form top speed agrees with the step.
    float top = phys_vehicle_top_speed(NULL);
    // The closed form and the simulated end speed may differ by less than 3 km/h, which ties the
    // formula's constants to the step's behaviour. A change to either side needs the other
    // checked.
    PHYS_CHECK(fabsf(PHYS_KMH(top)-PHYS_KMH(spd))<3);
    vehicle_ratios weak = NEUTRAL;
    weak.accel = 0.65f;
    // Acceleration 0.65 gives about 172 km/h, well under nine tenths of the neutral 220.
    PHYS_CHECK(phys_vehicle_top_speed(&weak)<top*.9f);

    // 3. Corner speeds.
    PHYS_CHECK(phys_vehicle_corner_speed(NULL,10)==0);
    float r30 = phys_vehicle_corner_speed(NULL, 30), r100 = phys_vehicle_corner_speed(NULL, 100);
    PHYS_CHECK(r30>0 && r100>r30 && r100<=top);

    // 4. Braking deceleration.
    PHYS_CHECK(fabsf(phys_vehicle_brake_decel(NULL)*PHYS_TICKRATE*PHYS_TICKRATE-10.5f)<.01f);

    // 5. Braking from 100 km/h.
    c.v[0] = st_kmh(100) * cosf(c.h);
    c.v[1] = st_kmh(100) * sinf(c.h);
    c.s = st_kmh(100);
    int tstop = 0;
    for (int i = 1; i <= 480 && !tstop; i++) {
        st_step(&c, -1, 0, 0, NULL, NULL);
        if (c.s <= 0.0f) tstop = i;
    }
    // A tstop still at 0 means the car never stopped within the 480 ticks, which fails as well as
    // a stop that takes 5 seconds or more.
    PHYS_CHECK(tstop > 0 && tstop < 5*60);

    // 6. Steering at 50 km/h.
    st_car turn = st_fresh();
    turn.v[0] = st_kmh(50);
    for (int i = 0; i < 120; i++) st_step(&turn, 1, 1, 0, NULL, NULL);
    float hd = turn.h;
    PHYS_CHECK(hd > 1.40f && hd < 2.15f);

    // 7. Steering smoothing.
    float st = 0.0f;
    // Ten ticks of full input must come close to the target without reaching it, and sixteen ticks
    // of release must bring the value back near zero.
    for (int i = 0; i < 10; i++) st = phys_steer_response(st, 1.0f);
    PHYS_CHECK(st > 0.70f && st < 0.90f);
    for (int i = 0; i < 16; i++) st = phys_steer_response(st, 0.0f);
    PHYS_CHECK(fabsf(st) < 0.05f);

    // 8. Terrain is slower.
    st_car road = st_fresh(), terr = st_fresh();
    // Both cars get identical input for 60 seconds, so the surface alone separates their speeds.
    // The lower bound makes sure terrain slows a car without stopping it.
    for (int i = 0; i < 3600; i++) {
        st_step(&road, 1, 0, 0, &PHYS_SURF_ROAD, NULL);
        st_step(&terr, 1, 0, 0, &PHYS_SURF_TERRAIN, NULL);
    }
    float rs = road.s, ts = terr.s;
    PHYS_CHECK(PHYS_KMH(ts) < 0.65f * PHYS_KMH(rs));
    PHYS_CHECK(PHYS_KMH(ts) > 5.0f);

    // 9. Sideways grip.
    st_car a = {{0, 0}, {0.2f, 0.1f}, 0, 0.2f}, b = a;
    for (int i = 0; i < 30; i++) {
        st_step(&a, 0, 0, 0, &PHYS_SURF_ROAD, NULL);
        st_step(&b, 0, 0, 0, &PHYS_SURF_TERRAIN, NULL);
    }
    float* av = a.v;
    float* bv = b.v;
    float* bp = b.p;
    PHYS_CHECK(bv[1]>av[1] && bv[1]<.004f && bp[1]<.85f);

    // 10. Over-speed bleed on terrain.
    b.v[0] = st_kmh(200);
    b.v[1] = 0.0f;
    b.h = 0.0f;
    b.s = st_kmh(200);
    st_step(&b, 0, 0, 0, &PHYS_SURF_TERRAIN, NULL);
    float bs = b.s;
    // One tick may take off less than 5 km/h: excess speed bleeds away and is not cut to the limit
    // at once.
    PHYS_CHECK(PHYS_KMH(bs)>195 && PHYS_KMH(bs)<200);

    // 11. Handbrake, forward and in reverse.
    for (int reverse = 0; reverse < 2; reverse++) {
        float u0 = reverse ? -0.2f : 0.2f;
        st_car hb = {{0, 0}, {u0, 0}, 0, u0};
        float* v = hb.v;
        for (int i = 0; i < 240; i++) {
            float before = hypotf(v[0], v[1]);
            // Throttle pushes in the direction of travel while the handbrake is on; even so, speed
            // may not grow and its sign may not flip on any tick.
            st_step(&hb, reverse ? -1.0f : 1.0f, 0, 1, NULL, NULL);
            float s = hb.s;
            PHYS_CHECK(hypotf(v[0],v[1])<=before && s*(reverse?-1:1)>=0);
        }
        // Exact zero, since a tiny leftover speed would let a held car creep.
        PHYS_CHECK(v[0]==0 && v[1]==0);
        // With the handbrake released, the car must pull away forwards, also after the reverse
        // run.
        st_step(&hb, 1, 0, 0, NULL, NULL);
        float s = hb.s;
        PHYS_CHECK(s>0);
    }

    // 12. Handbrake turn.
    {
        st_car hb = {{0, 0}, {0.3f, 0}, 0, 0.3f};
        for (int i = 0; i < 30; i++) st_step(&hb, 0, 1, 1, NULL, NULL);
        float h = hb.h;
        float* v = hb.v;
        // The second term is the velocity across the car's new heading. It must be clearly
        // non-zero: the car has turned faster than its path and slides.
        PHYS_CHECK(h>.1f && fabsf(-v[0]*sinf(h)+v[1]*cosf(h))>.02f);
        PHYS_CHECK(hypotf(v[0],v[1])<.3f);
    }

    // 13. Handling factors of reference bodies.
    const float bodies[4][6] = {{3.9f, 1.9f, 1.2f, 2.43f, 1.43f, 0.188f},
                                {4.8f, 2.5f, 1.8f, 3.11f, 1.76f, 0.284f},
                                {12.0f, 2.6f, 4.5f, 7.88f, 2.63f, 0.489f},
                                {3.9f, 1.9f, 0.0f, 0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 4; i++) {
        const float* g = bodies[i];
        vehicle_ratios v = phys_vehicle_from_geometry(g[0], g[1], g[2], g[3], g[4], g[5]);
        PHYS_CHECK(v.accel >= 0.75f && v.accel <= 1.25f);
        PHYS_CHECK(v.brake >= 0.75f && v.brake <= 1.25f);
        PHYS_CHECK(v.steer >= 0.80f && v.steer <= 1.20f);
        PHYS_CHECK(v.lat >= 0.90f && v.lat <= 1.10f);
        PHYS_CHECK(v.pitch_load >= 0.70f && v.pitch_load <= 1.40f);
        PHYS_CHECK(v.roll_load >= 0.70f && v.roll_load <= 1.40f);
    }

    // 14. Null ratios and neutral ones are the same to the last bit.
    {
        const vehicle_ratios ones = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        st_car ca = st_fresh(), cb = st_fresh();
        for (int i = 0; i < 600; i++) {
            st_step(&ca, 1, 0.5f, 0, NULL, NULL);
            st_step(&cb, 1, 0.5f, 0, NULL, &ones);
        }
        float *ap = ca.p, *bp = cb.p;
        float ah = ca.h, bh = cb.h, as3 = ca.s, bs2 = cb.s;
        // Exact comparison is intended: multiplying by 1 changes no bits, so any difference means
        // null ratios take another path.
        PHYS_CHECK(ap[0] == bp[0] && ap[1] == bp[1] && ah == bh && as3 == bs2);
    }

    // 15. Weaker brakes stop later.
    {
        const vehicle_ratios soft = {0.75f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f};
        st_car cs = {{0, 0}, {st_kmh(100), 0}, 0, st_kmh(100)};
        int stop = 0;
        for (int i = 1; i <= 600 && !stop; i++) {
            st_step(&cs, -1, 0, 0, NULL, &soft);
            if (cs.s <= 0.0f) stop = i;
        }
        // Weaker brakes get 7 seconds where the neutral car in check 5 gets 5.
        PHYS_CHECK(stop > 0 && stop < 7*60);
    }

    // 16. Handling factors from tuning values.
    {
        vehicle_source a = {};
        a.v[VS_MASS] = 1.25f;
        a.v[VS_IDLE] = 800.0f;
        a.v[VS_SHIFT] = 6500.0f;
        a.v[VS_REDLINE] = 7000.0f;
        for (int i = 0; i < 9; i++) {
            a.v[VS_TORQUE + i] = 0.12f + 0.01f * (float)i;
            // Offset 27 is the start of the nine values for engine level 3; the levels between
            // stay zero.
            a.v[VS_TORQUE_ADD + 27 + i] = 0.05f;
        }
        a.v[VS_TORQUE + 8] = 0.2f;
        for (int g = 0; g < 4; g++) {
            a.v[VS_GEARBOX + 9 * g + VS_GB_FINAL] = 4.0f;
            a.v[VS_GEARBOX + 9 * g + VS_GB_RATIOS] = 3.2f;
        }
        a.v[VS_STEERING] = 1.05f;
        // Peak power is 0.2 x 7000 = 1400, so accel is 1400 / 1.25 / 850, about 1.32. That lies
        // under the 1.35 ceiling, which lets the doubled mass show up in the next check.
        vehicle_ratios stock = phys_vehicle_from_source(&a, 0, 0, 1.5f, 2.7f, 1.5f, .22f);
        a.v[VS_MASS] = 2.5f;
        PHYS_CHECK(phys_vehicle_from_source(&a,0,0,1.5f,2.7f,1.5f,.22f).accel<stock.accel);
        a.v[VS_MASS] = 1.25f;
        a.v[VS_STEERING] = 1.25f;
        PHYS_CHECK(phys_vehicle_from_source(&a,0,0,1.5f,2.7f,1.5f,.22f).steer>stock.steer);
        a.v[VS_STEERING] = 1.05f;
        PHYS_CHECK(phys_vehicle_from_source(&a,3,0,1.5f,2.7f,1.5f,.22f).accel>stock.accel);
        // The lighter car would reach about 1.43 and is held at 1.35. An engine upgrade must still
        // add to that: (0.2 + 0.05) / 0.2 = 1.25 lifts it to about 1.69.
        a.v[VS_MASS] = 1.15f;
        stock = phys_vehicle_from_source(&a, 0, 0, 1.5f, 2.7f, 1.5f, .22f);
        PHYS_CHECK(stock.accel==1.35f);
        PHYS_CHECK(phys_vehicle_from_source(&a,3,0,1.5f,2.7f,1.5f,.22f).accel>stock.accel);
        // Offset 18 is gearbox level 2; a final drive of 4.4 against 4.0 multiplies accel by 1.1.
        a.v[VS_GEARBOX + 18 + VS_GB_FINAL] = 4.4f;
        PHYS_CHECK(phys_vehicle_from_source(&a,0,2,1.5f,2.7f,1.5f,.22f).accel>stock.accel);
        PHYS_CHECK(fabsf(stock.pitch_load-phys_vehicle_from_geometry(0,0,1.5f,2.7f,1.5f,.22f).pitch_load)<1e-6f);
    }

    // 17. The ride stays level on flat ground through a drive, and the lean
    // follows the turns.
    const float speeds[3] = {60.0f, 140.0f, 220.0f}, rolls[3] = {0.7f, 1.05f, 1.4f};
    for (int run = 0; run < 3; run++) {
        const vehicle_ratios ratios = {1.04215f, 1.04215f, 0.98548f, 1.01366f, 0.9524627f, rolls[run]};
        // Zeroed support means flat, still ground at height 0, so any movement of the plane comes
        // from the ride model itself.
        wheel_support s = {};
        const float ox[4] = {1.25f, 1.25f, -1.25f, -1.25f}, oy[4] = {0.75f, -0.75f, 0.75f, -0.75f};
        for (int k = 0; k < 4; k++) {
            s.contact[k] = 1;
            s.off_x[k] = ox[k];
            s.off_y[k] = oy[k];
        }
        ride_state r;
        phys_ride_init(&r, &s);
        float pos[3] = {0, 0, 0}, vel[2] = {st_kmh(speeds[run]), 0};
        float h = 0.0f, fwd = vel[0];
        for (int t = 0; t < 480; t++) {
            // Full throttle for 300 ticks and then braking, with one second of steering each way
            // in between.
            float throttle = t < 300 ? 1.0f : -1.0f;
            float steer = (t >= 180 && t < 240) ? 1.0f : ((t >= 240 && t < 300) ? -1.0f : 0.0f);
            float oldh = h;
            float ov[2] = {vel[0], vel[1]};
            phys_drive_step(pos, vel, &h, &fwd, throttle, steer, 0, NULL, &ratios, &r);
            // The velocity change over the tick along the car's new left.
            float lateral = (-(vel[0] - ov[0]) * sinf(h) + (vel[1] - ov[1]) * cosf(h)) * 3600.0f;
            phys_ride_lean(&r, &ratios, lateral, PHYS_DT);
            phys_ride_step(&r, &s, PHYS_DT);
            // 15 is the four wheel bits together: no wheel may lose its force on flat ground.
            PHYS_CHECK(r.contact_mask==15 && r.air_frames==0);
            PHYS_CHECK(fabsf(r.z)<1e-6f && fabsf(r.pitch)<1e-6f && fabsf(r.roll)<1e-6f);
            for (int k = 0; k < 4; k++) PHYS_CHECK(fabsf(phys_ride_wheel_z(&r,&s,k))<1e-6f);
            if (steer != 0.0f) PHYS_CHECK((h-oldh)*steer>0);
            PHYS_CHECK(fabsf(r.body_roll)<=.070001f);
            // Sampled on the last tick of each steering phase, when the lean has had a full second
            // to follow the turn.
            if (t == 239) PHYS_CHECK(r.body_roll>.01f);
            if (t == 299) PHYS_CHECK(r.body_roll<-.01f);
        }
        for (int i = 0; i < 120; i++) phys_ride_lean(&r, &ratios, 0.0f, PHYS_DT);
        PHYS_CHECK(fabsf(r.body_roll)<.0001f);
        // A lean forced by hand tilts the body's up vector at each of eight headings 45 degrees
        // apart, while the wheels' up vector stays vertical. sin(0.07) brings the body's z to
        // about 0.9976.
        r.body_roll = 0.07f;
        for (int i = 0; i < 8; i++) {
            float wheel[3], body[3];
            phys_ride_up(&r, 0.785398f * (float)i, wheel);
            phys_ride_body_up(&r, 0.785398f * (float)i, body);
            PHYS_CHECK(wheel[2]==1 && body[2]<.999f);
        }
        for (int i = 0; i < 120; i++) phys_ride_lean(&r, &ratios, 0.0f, PHYS_DT);
        PHYS_CHECK(fabsf(r.body_roll)<.0001f);
    }
}
