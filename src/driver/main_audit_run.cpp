/*
 * Connects the audits to the game loop: it resets their state, feeds scripted input, gathers
 * per-step statistics and decides at frame end what to capture and when to stop. A step passes
 * through audit_scripted, audit_wall_probe and finally audit_step, which relies on the probe and
 * old velocity saved before. The audits share g_audit, whose step_tick is the clock for the
 * scripted input and the Enter key. Once the summary is done, audit_frame_end clears the loop's
 * running flag.
 */
#include "driver/main_audit_run.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/main_adapters.h"
#include "driver/main_audit_contact.h"
#include "driver/main_audit_ai.h"
#include "driver/main_audit_drive.h"
#include "driver/main_audit_pose.h"
#include "driver/main_audit_race.h"
#include "driver/main_audit_showcase_run.h"
#include "driver/main_audit_smear_run.h"
#include "driver/main_capture.h"
#include "driver/main_car.h"
#include "driver/main_script.h"
#include "driver/main_state.h"

// ---------------------------------------------------------------------------
// The run

static int audit_any(const main_run* run) { return run->opt.audit_prefix || run->opt.drive_audit; }

// The car must already stand at its spawn, because position and heading are copied here. The value
// -1 marks a race not started, a throttle frame not seen and a contact mask not known, since 0 is
// a valid value for each.
void audit_run_start(main_run* run) {
    audit_state* A = &g_audit;
    *A = audit_state{};
    A->start_tick = -1;
    A->first_throttle_frame = -1;
    A->mask_prev = -1;
    memcpy(A->spawn, run->loop.player_position, sizeof A->spawn);
    A->spawn_heading = run->loop.player_heading;
    g_contact = contact_stats{};
    // Zeroing the counts is enough to empty the table, as m94_add overwrites a whole entry when it
    // takes a slot.
    g_m94.source_count = g_m94.event_count = 0;
    pose_run_start(run);
    showcase_run_start(run);
    smear_run_start(run);
}

void audit_frame_head(main_run* run) {
    audit_state* A = &g_audit;
    const loop_state* L = &run->loop;
    if (!run->opt.audit_prefix) return;
    if (A->step_tick == 0)
        printf("RA menu showcase pos(%.3f %.3f %.3f) hdg %+.4f  race_state %d\n", L->player_position[0],
               L->player_position[1], L->player_position[2], L->player_heading, L->race_state);
    // Several frames can be drawn while step_tick stays at 60, so enter_sent keeps the key from
    // being pushed twice.
    if (A->step_tick == 60 && !A->enter_sent) {
        // Pushed as a real key press so that it takes the pump's own path.
        SDL_Event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = SDL_KEYDOWN;
        ev.key.timestamp = SDL_GetTicks();
        ev.key.windowID = run->window ? SDL_GetWindowID(run->window) : 0;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.scancode = SDL_SCANCODE_RETURN;
        ev.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&ev);
        A->enter_sent = 1;
        printf("RA Enter pushed at frame 60\n");
    }
}

void audit_scripted(main_run* run, int active, int staged) {
    const run_settings* o = &run->opt;
    sim_state* S = &run->sim;
    loop_state* L = &run->loop;
    audit_state* A = &g_audit;
    script_inputs in = {S->throttle, S->steering, S->handbrake};
    // The drive audit replaces the inputs whether or not active is set; the scripts below need
    // active and can override it.
    if (o->drive_audit) in = script_drive_audit(A->drive_tick, staged);
    if (active) {
        // The first matching mode wins, so a pose shot or an AI drive takes precedence over the
        // plain race script even though a prefix is given. With no match the inputs go back as
        // they came.
        if (o->pose_shot) {
            script_car car;
            memcpy(car.pos, L->player_position, sizeof car.pos);
            car.heading = L->player_heading;
            car.speed = L->player_speed;
            memcpy(car.vel, L->player_velocity, sizeof car.vel);
            script_pose_hold(&car, &g_stage1, &in);
            // Only velocity and speed are copied back; position and heading serve the script as
            // input.
            memcpy(L->player_velocity, car.vel, sizeof car.vel);
            L->player_speed = car.speed;
        } else if (o->ai_drive_audit) {
            ai_audit_scripted(run, &in);
        } else if (o->audit_prefix) {
            in = script_race_audit(A->step_tick, A->start_tick);
        }
    }
    S->throttle = in.throttle;
    S->steering = in.steering;
    S->handbrake = in.handbrake;
}

wall_probe* audit_wall_probe(main_run* run, const float velocity[2]) {
    if (!audit_any(run)) return nullptr;
    // Cleared on each call, so a face found in an earlier step cannot be attributed to this one.
    // The result points into g_audit and is valid until the next call.
    g_audit.probe = wall_probe{-1, -1, 0.0f, 0.0f, 0.0f, 0.0f};
    g_audit.vel_before[0] = velocity[0], g_audit.vel_before[1] = velocity[1];
    return &g_audit.probe;
}

void audit_ground_sweep(main_run* run, float fraction, const ground_hit* hit, const float pos[3]) {
    audit_state* A = &g_audit;
    if (!audit_any(run) || fraction >= 1.0f || A->sweep_lines >= AUDIT_SWEEP_LINES) return;
    A->sweep_lines++;
    printf("GROUND SWEEP mesh=%d tri=%d fraction=%.6f pos=(%.3f,%.3f,%.3f)\n", hit ? (int)hit->mesh : -1,
           hit ? (int)hit->tri : -1, fraction, pos[0], pos[1], pos[2]);
}

// The running statistics of both audits, once per step.
static void statistics(main_run* run, const ground_hit* hit, int on_ground) {
    audit_state* A = &g_audit;
    const loop_state* L = &run->loop;
    const sim_state* S = &run->sim;
    const float* p = L->player_position;
    float kmh = std::fabs(L->player_speed) * 216.0f;
    // The bits accumulate and are taken before the counting test, so a bad state during the
    // countdown also reaches the summary.
    A->status |= audit_status_bits(p, L->player_velocity, L->player_speed);
    // The drive audit counts from its first step, the race audit only once ra_start has set the
    // start tick.
    int counting = run->opt.drive_audit || A->start_tick >= 0;
    if (!counting) return;
    if (kmh > A->peak_kmh) A->peak_kmh = kmh;
    // last_valid keeps the first counted step from adding the distance from (0, 0). After that a
    // move from (0, 0) to (3, 4) adds 5 m.
    if (A->last_valid) A->travelled += std::hypot(p[0] - A->last_xy[0], p[1] - A->last_xy[1]);
    A->last_xy[0] = p[0], A->last_xy[1] = p[1];
    A->last_valid = 1;
    if (on_ground) {
        A->max_residual = std::fmax(A->max_residual, std::fabs(p[2] - hit->z));
        float dz = hit->z - S->start[2];
        if (std::fabs(dz) > 1e-3f) {
            A->vt_count++;
            A->vt_sum += std::fabs(dz);
        }
    }
    // These count steps with a response, not single contacts: three contacts in one step add 1.
    if (S->contact_count > 0) A->wall_responses++;
    if (S->push_count > 0) A->rail_responses++;
    int32_t n = S->contact_count < SIM_CONTACTS ? S->contact_count : SIM_CONTACTS;
    for (int32_t i = 0; i < n; i++)
        if (S->contacts[i].penetration > A->max_wall_correction) A->max_wall_correction = S->contacts[i].penetration;
    int32_t frame = run->opt.drive_audit ? A->drive_tick : A->step_tick;
    if (A->first_throttle_frame < 0 && S->throttle > 0.0f && kmh < 1.0f) A->first_throttle_frame = frame;
    if (g_ride_ready) {
        A->ride_max_dz = S->ride_max_dz;
        A->airborne_frames = S->airborne_steps;
        A->max_landing = S->max_landing;
    }
    A->ride_rejects[0] = g_ride_rejhigh;
    A->ride_rejects[1] = g_ride_rejlow;
    A->ride_rejects[2] = g_ride_nocover;
}

// The wheel-contact statistics of a capture or audit run.
static void contact_step(main_run* run, const ground_hit* hit, int on_ground) {
    if (!run->opt.capture_run || !on_ground || !run->sim.simulated) return;
    const loop_state* L = &run->loop;
    float residuals[4];
    int32_t kinds[4];
    wheel_contact_residuals(&g_world.neighborhood.scene, &g_car.profile, L->player_position, L->player_heading,
                            run->sim.up, 0.0f,
                            0.0f, residuals, kinds);
    int32_t probes[4];
    // held stays 1 only when all four wheels have contact; a wheel without contact reports kind 0.
    int32_t held = 1;
    for (int w = 0; w < 4; w++) {
        probes[w] = g_sup.contact[w] ? ride_hit[w].kind : 0;
        if (!g_sup.contact[w]) held = 0;
    }
    // Without the ride model there are no wheel hits to use, so the kinds found by
    // wheel_contact_residuals take their place and held is 0.
    if (!g_ride_ready) {
        held = 0;
        memcpy(probes, kinds, sizeof probes);
    }
    contact_stats_add(&g_contact, hit->kind, held, probes, residuals, kinds);
}

void audit_step(main_run* run, const ground_hit* hit, int on_ground) {
    contact_step(run, hit, on_ground);
    if (!audit_any(run)) return;
    // ra_start comes before statistics so that the first racing step is counted, and ra_step comes
    // after it because it may print the summary and advances the tick.
    if (run->opt.audit_prefix) ra_start(run, hit, on_ground);
    statistics(run, hit, on_ground);
    if (run->opt.audit_prefix) ra_step(run, hit, on_ground);
    if (run->opt.drive_audit) da_step(run, hit, on_ground);
}

void audit_pose_pin(main_run* run) {
    if (!run->opt.pose_shot || run->loop.race_state != RACE_RUNNING) return;
    pose_pin(run);
}

// ---------------------------------------------------------------------------
// Frame end

static int prefix_capture(main_run* run, const char* suffix) {
    char path[1100];
    snprintf(path, sizeof path, "%s%s.png", run->opt.audit_prefix, suffix);
    // A failed write sets the run's exit status but does not stop the loop.
    if (!capture_frame_png(path, run->loop.frame_width, run->loop.frame_height)) {
        run->status = 1;
        return 0;
    }
    printf("RA frame written: %s\n", path);
    return 1;
}

int audit_frame_end(main_run* run) {
    audit_state* A = &g_audit;
    loop_state* L = &run->loop;
    // Frames that were not drawn are not counted in frame_end, so they cannot use up a capture.
    if (!L->frame_drawn) return 0;
    if (run->opt.drive_audit) da_frame_end(run);
    if (!run->opt.audit_prefix) return 0;
    A->frame_end++;
    // The showcase and smear audits do their frame-end work before the
    // prefix captures; an M107 showcase run takes its own branch instead.
    if (run->opt.smear_audit && smear_frame_end(run)) return 1;
    if (run->opt.showcase_audit) {
        int st = showcase_frame_end(run);
        // A negative result means the showcase leaves this frame to the code below.
        if (st >= 0) return st;
    }
    if (run->opt.pose_shot && A->start_tick >= 0) return pose_frame_end(run);
    const char* suffix = audit_frame_suffix(A->frame_end, A->m107, A->start_tick, A->step_tick, A->summary_done);
    if (suffix) prefix_capture(run, suffix);
    // Tested after the capture, so the frame that follows the summary can still be written before
    // the loop ends.
    if (A->summary_done) {
        L->running = 0;
        return 1;
    }
    return 0;
}
