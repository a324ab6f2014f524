/*
 * Advances the simulation in fixed ticks of 1/60 s and prepares what the frame draws between them.
 * sim_start resets the state; sim_frame then looks for teleports, runs sim_step as often as the
 * loop asks, blends the last two states and places the camera. A step hands one step_ctx, a bundle
 * of pointers into the run record, through its stages: input, player drive, walls and ride, AI,
 * race state, camera. The stages talk through sim_state, loop_state and globals such as g_ride, so
 * their order matters: later ones read the velocity, contact counts and ground hit that earlier
 * ones left.
 */
#include "driver/main_step.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "audio/audio.h"
#include "data/kz_car.h"
#include "data/kz_cartable.h"
#include "data/kz_mesh.h"
#include "driver/main_adapters.h"
#include "driver/main_audit_pose.h"
#include "driver/main_audit_run.h"
#include "driver/main_ai.h"
#include "driver/main_audit_stream.h"
#include "driver/main_camera.h"
#include "driver/main_car.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_heatmap.h"
#include "driver/main_hud_frame.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_perf.h"
#include "driver/main_present.h"
#include "driver/main_race.h"
#include "driver/main_racelog.h"
#include "driver/main_script.h"
#include "driver/main_skid.h"
#include "driver/main_state.h"
#include "driver/main_step_state.h"
#include "driver/main_stream_state.h"
#include "driver/main_trace.h"
#include "physics/body_response.h"
#include "physics/contact.h"
#include "physics/drive_stage1.h"
#include "physics/drivetrain.h"
#include "physics/resistance.h"
#include "physics/tire_marks.h"
#include "render/camera.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

// Velocities here are in metres per tick, so times 60 gives metres per second, and a change per
// tick times 3600 gives metres per second squared.
static const float k_tick = 1.0f / 60.0f;
static const float k_two_pi = 6.2831855f;
static const float k_speed_scale = 1.0166667f;  // presentation speed: |speed| / this
static const float k_default_tyre_radius = 0.33f;  // for AI cars without one
enum {
    ACTION_HANDBRAKE = 5,
    ACTION_BOOST = 6,
    RACE_MODE_SHORT_CIRCUIT = 5,
    FREE_ROAM_EVENT = 4000,
};

// ---------------------------------------------------------------------------
// Pure rules

int sim_boost(int active, int arcade, int nitrous_allowed, int held, float throttle, float speed) {
    // Speed is signed and both limits are strict, so a standing or reversing car gets no boost.
    // The speed limit of 0.02 per tick is 1.2 m/s.
    return active && arcade && nitrous_allowed && held && throttle > 0.1f && speed > 0.02f;
}

void sim_surface_blend(phys_surface* now, int32_t surf_id) {
    const phys_surface* to = surf_id == WSURF_TERRAIN ? &PHYS_SURF_TERRAIN : &PHYS_SURF_ROAD;
    float* v = &now->accel_scale;
    const float* t = &to->accel_scale;
    for (int i = 0; i < 5; i++) v[i] += (t[i] - v[i]) / 9.0f;
}

// Both limits are strict, and a reversing car never skids because speed is signed. The level
// starts at 0.12 at the slip limit and is capped at 0.35: a slip of 0.40667 is 0.20333 over the
// limit, which adds 0.09 and gives 0.21.
float sim_skid_level(float slip, float speed, int racing, int32_t* skidding) {
    if (slip > 0.20333333f && speed > 0.22366667f) {
        *skidding = 1;
        // Outside racing the sound stays silent, but the flag set above still reaches the smoke
        // and the emitter.
        if (!racing) return 0.0f;
        float level = (slip - 0.20333333f) * 0.45f / k_speed_scale + 0.12f;
        return level < 0.35f ? level : 0.35f;
    }
    *skidding = 0;
    return 0.0f;
}

// Projects the velocity change on the car's sideways axis (-sin, cos). At heading 0 a vy that
// grows by 0.002 in one tick gives 7.2 m/s2. The heading is the one after the step.
float sim_lateral_accel(const float before[2], const float after[2], float heading) {
    float dvx = (after[0] - before[0]) * 3600.0f, dvy = (after[1] - before[1]) * 3600.0f;
    return dvy * std::cos(heading) - dvx * std::sin(heading);
}

void sim_wall_band(float z, float ride_height, float box_z0, float box_z1, float* bottom, float* top) {
    *bottom = z + ride_height + box_z0;
    *top = z + ride_height + box_z1;
    // A flat or missing box would slip past the walls' height bands, so a band under 0.5 m is made
    // 1.5 m high: z 10, ride height 0.3 and a box from 0 to 0.2 give 10.3 to 10.5, widened to 10.3
    // to 11.8.
    if (*top - *bottom < 0.5f) *top = *bottom + 1.5f;
}

// Free roam counts as a plain race too, whatever mode is still stored from the last event.
static int circuit_or_sprint(int race_active, int32_t race_mode) {
    return !race_active || race_mode == RACE_CIRCUIT || race_mode == RACE_SPRINT;
}

// The result goes into the staged body's host_status before its drive step, and tyre_marks reads
// it back later in the step. A circuit countdown gives 2, or 4 while the start is pending; a
// running circuit gives 1; a running drag race falls through to 4.
int32_t sim_host_status(int race_state, int start_pending, int32_t race_mode, int race_active) {
    int plain = circuit_or_sprint(race_active, race_mode);
    if (race_state == RACE_COUNTDOWN && plain) return start_pending ? 4 : 2;
    if (race_state == RACE_RUNNING && plain) return 1;
    return 4;
}

// ---------------------------------------------------------------------------
// The staged body's presentation

drive_presentation drive_presentation_capture(void) { return drive_presentation_of(&g_stage1); }

// Spin is carried on from the previous total by this step's rotation, in double and without a wrap
// here, so the frame can blend between the two states without a jump of a full turn. With no valid
// previous state both become the current one and the blend stands still.
void drive_presentation_step_end(drive_presentation* previous, drive_presentation* current) {
    *current = drive_presentation_capture();
    if (previous->valid) {
        for (int w = 0; w < 4; w++) current->spin[w] = previous->spin[w] + (double)g_stage1.wheel_rotation[w];
    } else {
        *previous = *current;
    }
}

// Besides its two results this feeds the engine sound through g_engine. It runs in each staged
// step and again in frame_blend, so that a frame without steps also shows the current gear.
void stage1_presentation(int32_t* gear, int32_t* shifting) {
    const drive_engine* e = &g_stage1.engine;
    *gear = stage1_drive_gear(&g_stage1);
    g_engine.target_rpm = stage1_drive_rpm(&g_stage1);
    // A gate of 0 silences the load whatever the throttle says.
    g_engine.load = e->gate * e->throttle;
    *shifting = e->gear != e->target || e->clutch == DRV_CLUTCH_OPENING || e->clutch == DRV_CLUTCH_OPEN;
}

// ---------------------------------------------------------------------------
// The step's view of the run

namespace {

// The pointers lead into the run record and g_world, so a stage's write is seen at once by the
// next. The flags staged, active and keyboard_free are copies taken by context(): a race that ends
// during a step still finishes that step under the old value, and sim_frame builds a new context
// after its steps.
struct step_ctx {
    main_run* run;
    loop_state* L;
    sim_state* S;
    frame_present* P;
    main_ai* ai;
    race_flow* rf;
    race_env* env;
    scene* sc;
    float* pos;  // x, y, z
    float* vel;  // metres per tick
    float* heading;
    float* speed;
    int staged;
    int active;  // race state 1: racing or free roam
    int keyboard_free;
    const uint8_t* keys;
};

// A scale of 0.05 or less counts as unset and becomes 1, which keeps the divisions by wheel radius
// sane.
float radius_scale() { return g_dbg.wheel_scale > 0.05f ? g_dbg.wheel_scale : 1.0f; }

// Looks only at the body's own flags, which can stay set after a change to the arcade model;
// callers therefore test staged as well.
int staged_body_valid() { return g_stage1.s5.body.dynamic && g_stage1.s5.body.initialised; }

// The player in the AI's car layout.
void player_record(const step_ctx* c, ai_car* out) {
    const chassis_bounds* b = &g_car.box;
    // Fields that the player has no value for read as zero in the AI code.
    memset(out, 0, sizeof *out);
    memcpy(out->pos, c->pos, sizeof out->pos);
    out->heading = *c->heading;
    out->speed = *c->speed;
    out->wheel_spin = c->S->wheel_spin;
    out->steer = c->S->steer;
    out->vel[0] = c->vel[0];
    out->vel[1] = c->vel[1];
    out->half_length = (b->x1 - b->x0) * 0.5f;
    out->half_width = (b->y1 - b->y0) * 0.5f;
    out->height = b->z1 - b->z0;
    // Without a tuning source the mass is 0, so a reader of this record has to cope with a
    // massless car.
    out->mass = g_vehicle_source_valid ? g_vehicle_source.v[0] : 0.0f;
    out->tyre_radius = g_car.profile.wheel_radius;
    out->ride = g_ride;
    out->support = g_sup;
    out->ready = g_ride_ready;
}

// What a contact pass may have changed of the player.
void take_player(step_ctx* c, const ai_car* r) {
    // Heading, steer, wheel spin and g_ride_ready are not taken back: a change that the contact
    // pass makes to those in the record is dropped here.
    c->pos[0] = r->pos[0];
    c->pos[1] = r->pos[1];
    c->pos[2] = r->pos[2];
    *c->speed = r->speed;
    c->vel[0] = r->vel[0];
    c->vel[1] = r->vel[1];
    g_ride = r->ride;
    g_sup = r->support;
}

// The race flow reads the player from its own record, refreshed before each
// of its stages.
void race_in(step_ctx* c) {
    ai_car body;
    player_record(c, &body);
    race_loop_player_in(c->run, &body);
}

// Race actors alone are not enough: loop racers also set that flag, outside a race.
int32_t race_run(const step_ctx* c) { return c->L->race_actors && c->L->race_active ? 1 : 0; }

int32_t opponents(const step_ctx* c) { return c->rf->opponents; }

// Whether actor i is in play: race opponents, loop racers or traffic.
int32_t actor_present(const step_ctx* c, int32_t i) {
    int32_t racing, count;
    race_flow_presence(c->rf, c->L->race_active, c->ai->ai_count, &racing, &count);
    return ai_actor_present(i, racing, count, c->ai->slots);
}

// In a race the opponents fill the first actors, so actor 7 is slot 2 with five opponents' places,
// and actor 3 gives -2. Outside a race actor and slot numbers are the same.
int32_t slot_of(const step_ctx* c, int32_t actor) { return race_run(c) ? actor - MAI_OPPONENTS : actor; }

traffic_slot* slot_at(step_ctx* c, int32_t actor) {
    int32_t s = slot_of(c, actor);
    // Opponents' negative numbers and actors beyond the traffic slots end up as null here, so
    // callers must test the result.
    return s >= 0 && s < AI_TRAFFIC_SLOTS ? &c->ai->slots[s] : nullptr;
}

// The wheel's turn in one tick, in radians: distance per tick over radius. A speed of 0.33 on a
// 0.33 m tyre at scale 1 turns it by one radian; the 0.05 floor bounds the turn of tiny wheels.
float ai_spin_step(const ai_car* car) {
    float r = car->tyre_radius > 0.0f ? car->tyre_radius : k_default_tyre_radius;
    float d = r * radius_scale();
    return car->speed / (d > 0.05f ? d : 0.05f);
}

// ---------------------------------------------------------------------------
// Stages, in their order

void previous_states(step_ctx* c) {
    frame_present* P = c->P;
    sim_state* S = c->S;
    // Has to run before anything moves: the last step's result becomes the older of the two states
    // that the frame blends.
    P->player_previous = P->player_current;
    P->previous = P->current;
    S->wheel_spin_prev = S->wheel_spin;
    // Counts the actors at the end of the last step, clamped because the arrays hold MAI_ACTORS
    // entries.
    int32_t n = S->actors_prev < MAI_ACTORS ? S->actors_prev : MAI_ACTORS;
    for (int32_t i = 0; i < n; i++) {
        P->ai_previous[i] = P->ai_current[i];
        // Presence and respawn count are noted before the AI and the population stage can change
        // them; ai_states compares them at the end to find actors that appeared or moved to a new
        // place.
        S->present[i] = (uint8_t)actor_present(c, i);
        const traffic_slot* slot = race_run(c) && i < MAI_OPPONENTS ? nullptr : slot_at(c, i);
        S->respawns[i] = slot ? slot->respawns : 0;
    }
}

// A moving shot capture (not the static shots, not the drive audit) drives
// the car itself, unless the run asks for a scene that stays put.
int capture_drive(const run_settings* o) {
    return o->shot && !o->shot_static && !o->static_capture && !o->drive_audit && !o->perf_still;
}

void controls(step_ctx* c) {
    sim_state* S = c->S;
    // Neutral input comes first, so a paused game or an early return below leaves nothing of the
    // last step's input.
    S->throttle = S->steering = 0.0f;
    S->handbrake = 0;
    if (!c->keyboard_free) return;
    S->steering = cx_steer(&g_cx, c->keys);
    // During a countdown the wheels can be steered, but throttle and handbrake stay at 0.
    if (!c->active) return;
    float t = cx_throttle(&g_cx, c->keys);
    // Looks redundant, but a NaN fails both comparisons and becomes 0 instead of spreading into
    // the physics.
    S->throttle = t > 0.0f || t < 0.0f ? t : 0.0f;
    // A moving capture holds full throttle; only a positive pedal is kept, so braking input is
    // replaced as well.
    if (capture_drive(&c->run->opt) && S->throttle <= 0.0f) S->throttle = 1.0f;
    S->handbrake = cx_action_down(&g_cx, c->keys, ACTION_HANDBRAKE) ? 1 : 0;
}

void scripted(step_ctx* c) {
    sim_state* S = c->S;
    // The script comes after the controls and the audits after the script, so a later source can
    // overwrite an earlier one. All run before boost and steering, which work from the final
    // values.
    if (S->script) S->script(S->script_user, S->tick, &S->throttle, &S->steering, &S->handbrake);
    audit_scripted(c->run, c->active, c->staged);
    audit_stream_inputs(c->run, &S->throttle, &S->steering, &S->handbrake);
}

void boost(step_ctx* c) {
    sim_state* S = c->S;
    const loop_state* L = c->L;
    // Free roam allows it in any case; in a race, drift and short circuit events bar it.
    int nitrous = !L->race_active || (L->race_mode != RACE_DRIFT && L->race_mode != RACE_MODE_SHORT_CIRCUIT);
    int held = c->keyboard_free && cx_action_down(&g_cx, c->keys, ACTION_BOOST);
    S->boost = sim_boost(c->active, !c->staged, nitrous, held, S->throttle, *c->speed);
    // Eases toward 0 or 1 instead of switching: holding the boost gives 0.18 after one step and
    // 0.3276 after two.
    S->boost_level += ((float)S->boost - S->boost_level) * 0.18f;
}

void ground_and_surface(step_ctx* c) {
    sim_state* S = c->S;
    float z = c->pos[2];
    wsurf_kind kind = world_ground_at(c->sc, c->pos[0], c->pos[1], c->pos[2], &z);
    S->surf_prev = S->surf_id;
    // Where no ground is found the last surface stays, so the blend below goes on toward it
    // instead of jumping to a default.
    if (kind != WSURF_NONE) S->surf_id = kind;
    sim_surface_blend(&S->surf_now, S->surf_id);
}

void steering(step_ctx* c) {
    sim_state* S = c->S;
    // Set anew in each step and cleared at its end; player_model and gear_and_sweep rely on it to
    // choose the drag gearbox.
    S->drag = c->L->race_active && c->L->race_mode == RACE_DRAG;
    if (S->drag) {
        // The flow works from its own player record, so this refresh must come before the call or
        // it would steer from an old pose.
        race_in(c);
        S->steering = race_flow_drag_steer(c->rf, c->env, g_dbg.free_camera, c->L->drag_lane_request);
    }
    // The staged model takes the raw request; the arcade model gets a response that depends on its
    // last steer value.
    S->steer = c->staged ? S->steering : phys_steer_response(S->steer, S->steering);
    g_phys_tune.accel = g_dbg.tune_accel;
    g_phys_tune.brake = g_dbg.tune_brake;
    g_phys_tune.steer = g_dbg.tune_steer;
    g_phys_tune.top_kmh = g_dbg.tune_top_speed;
}

// The moving shot with loop racers and no race turns toward the loop route.
void capture_heading(step_ctx* c) {
    if (!capture_drive(&c->run->opt) || !c->L->race_actors || c->L->race_active) return;
    *c->heading = script_capture_heading(*c->heading, c->pos, &c->ai->loop);
}

void start_of_motion(step_ctx* c) {
    float* s = c->S->start;
    // The origin for this step's ground sweep, wall pass, ride yaw and race progress. It is taken
    // after capture_heading so that the turn made there does not count as motion.
    s[0] = c->pos[0], s[1] = c->pos[1], s[2] = c->pos[2], s[3] = *c->heading;
}

float wheelbase() { return g_car.stance.front_axle_x - g_car.stance.rear_axle_x; }

void player_model(step_ctx* c) {
    sim_state* S = c->S;
    loop_state* L = c->L;
    const chassis_bounds* b = &g_car.box;
    // Rebuilt in each step, so upgrade levels changed in the debug settings act at once. The
    // staged model always asks for level 0 of both.
    if (g_vehicle_source_valid) {
        int32_t eng = c->staged ? 0 : g_dbg.engine_level, box = c->staged ? 0 : g_dbg.gearbox_level;
        g_vehicle = phys_vehicle_from_source(&g_vehicle_source, eng, box, b->z1 - b->z0, wheelbase(),
                                             g_car.stance.front_track, g_car.profile.tyre_width);
    }
    S->drive_factor = 1.0f;
    if (S->drag) {
        race_in(c);
        // The drag gearbox returns a share of the drive. At 0 or below the pedal is closed too; a
        // negative pedal is left as it is.
        S->drive_factor = race_flow_drag_gearbox(c->rf, c->env, g_dbg.engine_level, g_dbg.gearbox_level,
                                                 g_car.profile.wheel_radius * radius_scale(), S->throttle,
                                                 L->drag_shift_request);
        if (S->drive_factor <= 0.0f && S->throttle > 0.0f) S->throttle = 0.0f;
    }
    // A copy, so that the drag factor scales only this step's acceleration and does not pile up in
    // g_vehicle.
    vehicle_ratios ratios = g_vehicle;
    if (S->drag) ratios.accel *= S->drive_factor;
    float top = g_phys_tune.top_kmh;
    // Raises the top speed by 18 percent for the drive call alone, 200 becoming 236; the saved
    // value is put back below.
    if (S->boost) g_phys_tune.top_kmh = top * 1.18f;
    float before[2] = {c->vel[0], c->vel[1]};
    // Null until a first ride step has filled g_ride, so the drive model never reads an empty
    // ride.
    const ride_state* ride = g_ride_ready ? &g_ride : nullptr;
    if (c->staged) {
        // Must be written before the drive step, which takes the body's state from g_stage1.
        g_stage1.s5.body.host_status = sim_host_status(L->race_state, c->rf->start_pending, L->race_mode, L->race_active);
        g_stage1.s5.body.host_damping = 0;
        S->slip = stage1_drive_step(&g_stage1, c->pos, c->vel, c->heading, c->speed, S->throttle, S->steer,
                                    S->handbrake, &S->surf_now, &ratios, ride);
    } else {
        S->slip = phys_drive_step(c->pos, c->vel, c->heading, c->speed, S->throttle, S->steer, S->handbrake,
                                  &S->surf_now, &ratios, ride);
    }
    g_phys_tune.top_kmh = top;
    S->lateral_accel = sim_lateral_accel(before, c->vel, *c->heading);
}

void gear_and_sweep(step_ctx* c) {
    sim_state* S = c->S;
    float v = std::fabs(*c->speed) / k_speed_scale;
    S->motion_fraction = 1.0f;
    if (c->staged) {
        stage1_presentation(&S->gear, &S->shifting);
    } else {
        if (g_ride_ready && c->active && S->simulated) {
            ground_hit hit;
            // Sweeps the arcade car from its start pose to where the drive step put it. The staged
            // model is left out, as is a car whose ride is not ready yet.
            float f = ground_motion_limit(c->sc, S->start, S->start[3], c->pos, c->heading, c->vel, &hit);
            S->motion_fraction = f;
            audit_ground_sweep(c->run, f, &hit, c->pos);
            // A cut motion changed the velocity, so speed and slip are derived from it again:
            // speed is the forward part, slip the size of the sideways part.
            if (f < 1.0f) {
                float ch = std::cos(*c->heading), sh = std::sin(*c->heading);
                *c->speed = c->vel[0] * ch + c->vel[1] * sh;
                S->slip = std::fabs(-c->vel[0] * sh + c->vel[1] * ch);
            }
            // Taken again because the cut may have lowered the speed, and both the gearbox and the
            // volumes below use it.
            v = std::fabs(*c->speed) / k_speed_scale;
        }
        if (S->drag && g_vehicle_source_valid) {
            // The race flow already stepped this gearbox in player_model, so its state is only
            // read here; stepping the ordinary one as well would give two competing gears.
            const manual_gearbox* box = &c->rf->gearbox;
            g_engine.target_rpm = box->rpm;
            S->gear = box->gear;
            g_engine.load = S->throttle > 0.0f ? S->throttle : 0.0f;
            S->shifting = box->shift_timer > 0.0f;
        } else {
            int gear = S->gear;
            eng_gearbox_step(v, S->throttle, k_tick, &gear, &S->shift_timer);
            S->gear = gear;
            S->shifting = S->shift_timer > 0.0f;
        }
    }
    // The countdown holds the volume at 0.16; otherwise v of 0.5 gives 0.41. Road noise grows with
    // the square of v, so the same 0.5 gives 0.0875.
    g_engine.master_volume = c->L->race_state != RACE_COUNTDOWN ? 0.5f * v + 0.16f : 0.16f;
    g_road_vol = 0.35f * v * v;
}

void walls(step_ctx* c) {
    sim_state* S = c->S;
    main_run* run = c->run;
    const chassis_bounds* b = &g_car.box;
    float bottom, top;
    sim_wall_band(c->pos[2], S->ride_height, b->z0, b->z1, &bottom, &top);
    // The height change expected in this tick, counted only with no wheel on the ground, since the
    // ride stage has not moved the car yet. A vz of 1.1635 leaves 1.0 m/s, or about 0.0167 m.
    float dz = g_ride_ready && g_ride.contact_mask == 0 ? (g_ride.vz - 0.1635f) / 60.0f : 0.0f;
    // The two counts it leaves decide later whether the staged body is corrected and whether race
    // progress treats the move as a reset.
    S->contact_count = world_body_walls_move(c->sc, S->start, c->pos, c->vel, *c->heading, b, bottom, top, dz,
                                             run->wall_boxes, run->wall_bands, run->wall_count, run->wall_meshes,
                                             S->contacts, SIM_CONTACTS, audit_wall_probe(run, c->vel), &S->push_count);
}

void wall_response(step_ctx* c, const float before[2]) {
    // Compares the velocity from before the wall pass with the one after it, so nothing else may
    // change the velocity in between.
    float response = phys_ride_wall_response(&g_ride, before, c->vel);
    c->S->wall_impact = response;
    audio_wall_contact(response, 60.0f * std::hypot(c->vel[0], c->vel[1]), k_tick);
    // Only a real hit recomputes the speed, as the part of the new velocity along the heading.
    if (response > 0.0f) *c->speed = c->vel[0] * std::cos(*c->heading) + c->vel[1] * std::sin(*c->heading);
}

// The ride mirrors the staged body: its height, pitch and roll, the wheels'
// contacts and travels.
void ride_from_body(step_ctx* c) {
    // The rows hold the body's axes in world space: forward at 0, sideways at 3, up at 6.
    const body_block* k = &g_stage1.s5.body;
    const float* f = k->rows;
    const float* l = k->rows + 3;
    const float* u = k->rows + 6;
    g_ride.z = c->pos[2];
    g_ride.vz = g_stage1.body.velocity[2];
    // Pitch is the rise of the forward axis over its horizontal length, positive with the nose up:
    // (0.8, 0, 0.6) gives about 0.64 rad.
    g_ride.pitch = std::atan2(f[2], std::hypot(f[0], f[1]));
    g_ride.roll = std::atan2(l[2], u[2]);
    // In a right-handed frame a positive turn about the sideways axis lowers the nose, hence the
    // minus sign against a pitch that counts nose up.
    g_ride.pitch_rate = -(float)res_dot(k->w, l);
    g_ride.roll_rate = (float)res_dot(k->w, f);
    g_ride.body_roll = 0.0f;
    int32_t mask = 0;
    for (int w = 0; w < 4; w++) {
        // Bit w stands for wheel w: wheels 0 and 2 on the ground give 5. A mask of 0 is what the
        // other stages read as airborne.
        if (g_stage1.s5.ct.wheel[w].in_contact) mask |= 1 << w;
        g_ride.travel[w] = g_stage1.s5.ct.wheel[w].travel;
    }
    g_ride.contact_mask = mask;
    g_ride_ready = 1;
}

void ride(step_ctx* c, ground_hit* hit, int* on_ground) {
    sim_state* S = c->S;
    *on_ground = world_ground_hit(c->sc, c->pos[0], c->pos[1], c->pos[2], hit) != WSURF_NONE;
    // A valid staged body has already moved itself, so the ride only mirrors it; stepping the
    // arcade suspension too would move the car twice.
    if (c->staged && staged_body_valid()) {
        ride_from_body(c);
    } else if (S->simulated) {
        float z0 = c->pos[2];
        ride_gather(c->sc, c->pos, *c->heading, c->vel, S->start[3]);
        if (!g_ride_ready) {
            phys_ride_init(&g_ride, &g_sup);
            g_ride_ready = 1;
        }
        // Needs the lateral acceleration that player_model worked out earlier in this step.
        phys_ride_lean(&g_ride, &g_vehicle, S->lateral_accel, k_tick);
        phys_ride_step(&g_ride, &g_sup, k_tick);
        // The arcade ride owns the car's height. The figures below are running extremes and counts
        // that sim_start alone resets in this file.
        c->pos[2] = g_ride.z;
        float dz = std::fabs(c->pos[2] - z0);
        if (dz > S->ride_max_dz) S->ride_max_dz = dz;
        if (g_ride.contact_mask == 0) S->airborne_steps++;
        if (g_ride.landing_speed > S->max_landing) S->max_landing = g_ride.landing_speed;
    } else if (*on_ground) {
        c->pos[2] = hit->z;
    }
}

void normalise(float v[3]) {
    float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector of almost no length is left alone rather than divided by nearly zero.
    if (n > 1e-6f)
        for (int k = 0; k < 3; k++) v[k] /= n;
}

void up_vector(step_ctx* c, const ground_hit* hit, int on_ground) {
    sim_state* S = c->S;
    if (g_ride_ready && S->simulated) {
        if (c->staged && staged_body_valid())
            memcpy(S->up, g_stage1.s5.body.rows + 6, sizeof S->up);
        else
            phys_ride_up(&g_ride, *c->heading, S->up);
    } else if (on_ground) {
        // Starts as the current up vector, so a failed normal query leaves the car's tilt
        // unchanged.
        float target[3] = {S->up[0], S->up[1], S->up[2]};
        const wheel_config* w = &g_dbg.wheel_stance;
        float n[3];
        if (world_ground_patch_normal(c->sc, c->pos[0], c->pos[1], *c->heading, w->front_axle_x, w->rear_axle_x,
                                      (w->front_track + w->rear_track) / 4.0f, hit, n)) {
            // Limits the tilt by the ratio of horizontal to vertical part, about 25 degrees on
            // terrain and 15 elsewhere. A road normal of (0.6, 0, 0.8) allows 0.8 * 0.2679, about
            // 0.214, so x shrinks from 0.6 to 0.214 before the vector is normalised. The 0.1 floor
            // keeps near-vertical faces from giving a zero or negative limit.
            float most = (n[2] > 0.1f ? n[2] : 0.1f) * (hit->kind == WSURF_TERRAIN ? 0.4663f : 0.2679f);
            float h = std::hypot(n[0], n[1]);
            if (h > most) n[0] *= most / h, n[1] *= most / h;
            normalise(n);
            memcpy(target, n, sizeof target);
        }
        // Closes 4 percent of the gap per step, which halves it in about 17 steps; the airborne
        // case below needs about 46 steps to halve its way back to level.
        for (int k = 0; k < 3; k++) S->up[k] += (target[k] - S->up[k]) * 0.04f;
    } else {
        const float flat[3] = {0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 3; k++) S->up[k] += (flat[k] - S->up[k]) * 0.015f;
    }
    // A blend of two unit vectors is shorter than 1, so the length is restored.
    normalise(S->up);
}

void skid_level(step_ctx* c) {
    g_skid = sim_skid_level(c->S->slip, *c->speed, c->active, &c->S->skidding);
}

void tyre_marks(step_ctx* c) {
    // The frame count advances even in steps that lay no marks, so the pool's clock never stalls.
    tm_set_frame(&g_tm, ++g_tm_frame);
    if (!(c->staged && g_stage1.s5.contacts_on)) {
        // Without the staged contacts there is nothing to draw a mark from; the player's record is
        // dropped so that a later return does not join onto it.
        tm_vehicle_destroy(&g_tm_player);
        return;
    }
    int32_t status = g_stage1.s5.body.host_status;
    // Outside a race the fixed free-roam number takes the event's place in the gate.
    int32_t key = c->L->race_active ? c->L->event_id : FREE_ROAM_EVENT;
    if (!tm_vehicle_gate(status != 2 && status != 3, 1, key) || !c->S->simulated) return;
    tm_wheel_input in[4];
    float ref[3];
    tm_drive_inputs(in, ref);
    // The ground callback asks from the reference height less the wheel's
    // contact offset, which suits the wheel's mount point; the contact point
    // already lies on the ground, so it is handed over raised by that offset.
    for (int w = 0; w < 4; w++) in[w].pos[2] += g_stage1.s5.ct.geo.radius[w];
    tm_ground_call ground = {tm_world_ground, c->sc, 0.0f};
    tm_vehicle_update(&g_tm, &g_tm_player, in, ref, 0, &ground);
}

void traffic_view(step_ctx* c) {
    ai_world* w = &c->ai->world;
    // The steps run before render_camera, so this is the eye of the last drawn frame.
    const float* eye = c->P->view.eye;
    float d[2] = {c->pos[0] - eye[0], c->pos[1] - eye[1]};
    float d3 = std::sqrt(d[0] * d[0] + d[1] * d[1] + (c->pos[2] - eye[2]) * (c->pos[2] - eye[2]));
    // Within half a metre, as in the in-car views, the direction from eye to car means little, so
    // the heading and the car's own position are used instead.
    if (d3 < 0.5f) d[0] = std::cos(*c->heading), d[1] = std::sin(*c->heading);
    float n = std::hypot(d[0], d[1]);
    // An eye straight above the car has no horizontal direction; the zero vector is then passed on
    // as it is.
    if (n > 0.0f) d[0] /= n, d[1] /= n;
    memcpy(w->viewer, d3 < 0.5f ? c->pos : eye, sizeof w->viewer);
    w->view_dir[0] = d[0], w->view_dir[1] = d[1];
}

// A traffic car that wants to move but stays put counts toward a respawn.
void stuck_test(ai_car* car, traffic_slot* slot, const float before[3]) {
    float dx = car->pos[0] - before[0], dy = car->pos[1] - before[1], dz = car->pos[2] - before[2];
    // A car whose ride is not ready counts as grounded, otherwise it could never be found stuck.
    int grounded = car->ride.contact_mask != 0 || !car->ready;
    // The squared distance limit is 1 mm per tick, height included, so a falling car counts as
    // moving. One tick of real motion sets the count back to 0.
    if (car->target_speed > 0.02f && grounded && dx * dx + dy * dy + dz * dz < 1e-6f) {
        if (++slot->stuck_ticks > SIM_STUCK_TICKS) {
            slot->state = TRAFFIC_STUCK;
            slot->end = -1;
        }
    } else {
        slot->stuck_ticks = 0;
    }
}

// Race traffic: traffic slot s drives actor 5 + s.
void race_traffic(step_ctx* c, const ai_roads* roads, const ai_car* player) {
    main_ai* ai = c->ai;
    int32_t count = c->rf->race_traffic < AI_TRAFFIC_SLOTS ? c->rf->race_traffic : AI_TRAFFIC_SLOTS;
    // Shifted past the opponents, so that car index and slot index agree in the calls below.
    ai_car* cars = ai->actors + MAI_OPPONENTS;
    // Following is settled for all cars before any of them moves; in one shared loop later cars
    // would react to places the earlier ones had just reached.
    for (int32_t s = 0; s < count; s++)
        if (ai->slots[s].active) ai_traffic_follow(cars, ai->slots, roads, s, count, player);
    for (int32_t s = 0; s < count; s++) {
        if (!ai->slots[s].active) continue;
        float before[3] = {cars[s].pos[0], cars[s].pos[1], cars[s].pos[2]};
        ai_traffic_step(&cars[s], &ai->slots[s], roads, &ai->world);
        stuck_test(&cars[s], &ai->slots[s], before);
    }
}

// The cars of the contact pass: the race opponents and the active race
// traffic in a race, the loop racers, or the active traffic.
int in_contacts(const step_ctx* c, int32_t i) {
    if (race_run(c)) {
        if (i < MAI_OPPONENTS) return i < opponents(c);
        return i - MAI_OPPONENTS < AI_TRAFFIC_SLOTS && c->ai->slots[i - MAI_OPPONENTS].active;
    }
    if (c->L->race_actors) return 1;
    return i < AI_TRAFFIC_SLOTS && c->ai->slots[i].active;
}

void ai_phase(step_ctx* c) {
    // Without this stage car_depth keeps the 0 that sim_step wrote, and nobody drives during a
    // countdown.
    if (!c->active) return;
    main_ai* ai = c->ai;
    const ai_roads* roads = ai->roads_in_use ? &ai->roads : nullptr;
    int32_t n = ai->ai_count < MAI_ACTORS ? ai->ai_count : MAI_ACTORS;
    ai_car player;
    // A copy that the contact pass may push about; take_player brings the result back at the end
    // of the stage.
    player_record(c, &player);
    // The AI asks the same world as the player; without a loaded world it
    // keeps to the road network's geometry.
    ai_world* w = &ai->world;
    w->sc = c->sc->count > 0 ? c->sc : nullptr;
    w->generation = c->run->stream.adopted.generation;
    w->wall_boxes = c->run->wall_boxes;
    w->wall_bands = c->run->wall_bands;
    w->wall_meshes = c->run->wall_meshes;
    w->wall_count = c->run->wall_count;
    if (!c->L->race_actors) {
        // A player riding along inside traffic car 0 is no car to follow:
        // car 0 would stop for its own passenger.
        const ai_car* other = c->run->opt.follow_roam_ai ? nullptr : &player;
        for (int32_t i = 0; i < n && i < AI_TRAFFIC_SLOTS; i++)
            if (ai->slots[i].active) ai_traffic_follow(ai->actors, ai->slots, roads, i, n, other);
    }
    pf_mark(PF_AI_FOLLOW);
    for (int32_t i = 0; i < n; i++) {
        ai_car* car = &ai->actors[i];
        if (c->L->race_actors) {
            // Loop racers outside a race; race opponents belong to the race flow.
            if (!c->L->race_active && ai->loop.count > 1) {
                // The player's progress counted in route points: two laps of a 100-point loop and
                // point 30 give 230.
                int32_t reference = c->rf->loop_laps * ai->loop.count + c->rf->loop_index;
                ai_step(car, i, &ai->loop, c->sc, ai->loop_start, reference);
            }
            continue;
        }
        if (i >= AI_TRAFFIC_SLOTS || !ai->slots[i].active) continue;
        float before[3] = {car->pos[0], car->pos[1], car->pos[2]};
        ai_traffic_step(car, &ai->slots[i], roads, &ai->world);
        stuck_test(car, &ai->slots[i], before);
    }
    if (race_run(c)) {
        race_in(c);
        race_flow_opponents(c->rf, c->env);
        race_traffic(c, roads, &player);
    }
    pf_mark(PF_AI_STEP);
    // One place more than the actors, for the player.
    ai_car* list[MAI_ACTORS + 1];
    int32_t count = 0;
    // A player riding inside traffic car 0 would collide with that very car, so it stays out of
    // the pass.
    if (!c->run->opt.follow_roam_ai) list[count++] = &player;
    for (int32_t i = 0; i < n; i++)
        if (in_contacts(c, i)) list[count++] = &ai->actors[i];
    c->S->car_depth = ai_car_contacts(list, count, &ai->world, &player);
    pf_mark(PF_AI_CONTACT);
    if (c->S->car_depth > 0.0f) audio_raise_hit(c->S->car_depth);
    take_player(c, &player);
}

void body_correction(step_ctx* c) {
    sim_state* S = c->S;
    if (!c->staged || !staged_body_valid()) return;
    // Walls, rails and cars moved the step's position and velocity but not the staged body, which
    // would go on from its old state. The test needs car_depth, so this runs after ai_phase.
    if (S->contact_count > 0 || S->push_count > 0 || S->car_depth > 0.0f)
        stage5_body_host_correction(&g_stage1, c->pos, c->vel);
}

void race_and_props(step_ctx* c) {
    sim_state* S = c->S;
    if (!c->active || !S->simulated) return;
    race_in(c);
    // Measured from the pose before the drive, so wall and car pushes are part of the distance;
    // the reset flag tells the flow that they happened.
    float moved = std::hypot(c->pos[0] - S->start[0], c->pos[1] - S->start[1]);
    int32_t wheels = g_ride_ready && g_ride.contact_mask != 0;
    int32_t reset = S->contact_count > 0 || S->push_count > 0 || S->car_depth > 0.0f;
    race_flow_player_progress(c->rf, c->env, moved, wheels, reset);
    world_props_step(k_tick);
}

// In a race the traffic slots drive the actors from 5 on.
void traffic_population(step_ctx* c) {
    // The check is on the tick number, so the first update comes at tick 0 and then once per
    // period.
    if (!c->active || c->S->tick % SIM_TRAFFIC_PERIOD != 0) return;
    main_ai* ai = c->ai;
    const ai_roads* roads = ai->roads_in_use ? &ai->roads : nullptr;
    if (!c->L->race_actors) {
        ai->ai_count = ai_traffic_update(roads, &ai->world, ai->actors, ai->slots, c->pos, *c->heading);
        return;
    }
    if (!race_run(c) || !race_has_traffic(race_flow_event(&g_world))) return;
    race_flow* rf = c->rf;
    // Works on the actors behind the opponents, so the returned count covers traffic alone; the
    // total is then asked from the flow.
    rf->race_traffic =
        ai_traffic_update(roads, &ai->world, ai->actors + MAI_OPPONENTS, ai->slots, c->pos, *c->heading);
    ai->world.traffic_count = rf->race_traffic;
    ai->ai_count = race_flow_actors(rf);
}

// The traffic cars of the heat map's stuck sampler: the roaming traffic, or
// the race traffic of a race that has it.
void heat_sample(step_ctx* c) {
    if (!heat_sample_due(&c->L->heat)) return;
    main_ai* ai = c->ai;
    if (!c->L->race_actors) {
        int32_t n = ai->ai_count < AI_TRAFFIC_SLOTS ? ai->ai_count : AI_TRAFFIC_SLOTS;
        heat_sample_traffic(&g_dbg.heat, ai->actors, ai->slots, n, 1);
    } else if (race_run(c) && race_has_traffic(race_flow_event(&g_world))) {
        heat_sample_traffic(&g_dbg.heat, ai->actors + MAI_OPPONENTS, ai->slots, c->rf->race_traffic, 0);
    } else {
        heat_sample_traffic(&g_dbg.heat, nullptr, nullptr, 0, 0);
    }
}

void publish_traffic(step_ctx* c) {
    g_dbg.traffic_present = 0;
    g_dbg.racers_present = 0;
    g_dbg.traffic_allowed = c->L->race_actors ? race_run(c) && race_has_traffic(race_flow_event(&g_world)) : 1;
    int32_t n = c->ai->ai_count < MAI_ACTORS ? c->ai->ai_count : MAI_ACTORS;
    for (int32_t i = 0; i < n; i++) {
        if (race_run(c)) {
            if (i < MAI_OPPONENTS)
                g_dbg.racers_present += i < opponents(c);
            else
                g_dbg.traffic_present += slot_at(c, i) && slot_at(c, i)->active;
        } else if (c->L->race_actors) {
            g_dbg.racers_present++;
        } else if (i < AI_TRAFFIC_SLOTS && c->ai->slots[i].active) {
            // Two of the traffic slots hold roaming racers and are counted as such.
            if (i == AI_ROAMING_FIRST || i == AI_ROAMING_LAST)
                g_dbg.racers_present++;
            else
                g_dbg.traffic_present++;
        }
    }
}

// --follow-roam-ai: the player rides along with the first traffic car.
void follow_ai(step_ctx* c) {
    main_ai* ai = c->ai;
    if (!c->run->opt.follow_roam_ai || c->L->race_actors || ai->ai_count <= 0 || !c->active || !ai->slots[0].active)
        return;
    const ai_car* car = &ai->actors[0];
    // Runs after the AI and contact stages, so the player takes the car's final pose of this step
    // and the player's own simulated motion is overwritten.
    memcpy(c->pos, car->pos, sizeof car->pos);
    *c->heading = car->heading;
    *c->speed = car->speed;
    c->S->steer = car->steer;
    g_ride = car->ride;
    g_sup = car->support;
    g_ride_ready = car->ready;
    // Rebuilt from speed and heading, so any sideways slide of the followed car is lost.
    c->vel[0] = car->speed * std::cos(car->heading);
    c->vel[1] = car->speed * std::sin(car->heading);
    phys_ride_up(&g_ride, car->heading, c->S->up);
}

// The drivetrain trace's row of the step, after the car-to-car contacts.
void trace_rows(step_ctx* c) {
    if (!g_trace.file) return;
    const sim_state* S = c->S;
    trace_step t = {};
    t.active = c->staged;
    t.race_state = c->L->race_state;
    t.pedal = S->throttle;
    t.steer = S->steer;
    t.handbrake = S->handbrake;
    memcpy(t.pos, c->pos, sizeof t.pos);
    t.heading = *c->heading;
    t.vel[0] = c->vel[0], t.vel[1] = c->vel[1];
    t.walls = S->contact_count;
    t.rails = S->push_count;
    t.vehicle_contact = S->car_depth;
    t.drive = &g_stage1;
    t.ride = g_ride_ready ? &g_ride : nullptr;
    trace_row(&g_trace, &t);
}

int32_t wheels_on_ground() {
    if (!g_ride_ready) return 0;
    int32_t n = 0;
    for (int w = 0; w < 4; w++) n += (g_ride.contact_mask >> w) & 1;
    return n;
}

const char* mesh_name(const scene* sc, int32_t mesh) {
    // A hit without a mesh carries -1 and so gets no name.
    return mesh >= 0 && mesh < sc->count ? sc->items[mesh].object_name : nullptr;
}

// The race log's rows of the step, once the race state is up to date.
void race_log_rows(step_ctx* c, const ground_hit* hit, int on_ground) {
    race_log* log = &c->run->racelog.log;
    if (!log->file) return;
    sim_state* S = c->S;
    race_log_player p;
    // The flow fills the record first; the fields below add what only the step knows.
    race_flow_log_player(c->rf, c->env, &p);
    p.throttle = S->throttle;
    p.steer = S->steering;
    p.wheels = wheels_on_ground();
    p.ground_z = on_ground ? hit->z : 0.0f;
    p.surface = on_ground ? hit->kind : 0;
    p.walls = S->contact_count;
    p.vehicle_hit = S->car_depth;
    p.frame_ms = (float)(c->L->dt * 1000.0);
    p.ground_mesh = on_ground ? mesh_name(c->sc, hit->mesh) : nullptr;
    race_log_car cars[MAI_ACTORS];
    int32_t n = race_flow_log_cars(c->rf, c->env, cars, MAI_ACTORS);
    // Names and contacts share an index, so both are cut to the same number of rows. The input
    // struct points at locals and is good only for the call.
    int32_t rows = S->contact_count < RACE_LOG_WALL_ROWS ? S->contact_count : RACE_LOG_WALL_ROWS;
    const char* names[RACE_LOG_WALL_ROWS];
    for (int32_t i = 0; i < rows; i++) names[i] = mesh_name(c->sc, S->contacts[i].mesh);
    race_log_tick_input in = {&p, cars, n, S->wall_impact, S->contacts, names, rows, c->rf->position};
    race_log_tick(log, &in);
}

// The race state machine (countdown, endings, the laps against loop racers)
// and the race log's rows; the loop's race flags follow for the next step.
void race_state(step_ctx* c, const ground_hit* hit, int on_ground) {
    main_ai* ai = c->ai;
    race_in(c);
    hud_clock_step(c->run);
    // Loop racers matter to the lap count only outside a race, so a race passes 0 cars.
    int32_t loop_cars = c->L->race_actors && !c->L->race_active ? ai->ai_count : 0;
    if (loop_cars > MAI_ACTORS) loop_cars = MAI_ACTORS;
    race_flow_state_machine(c->rf, c->env, c->S->wall_impact, c->S->car_depth, &ai->loop, ai->loop_start, ai->actors,
                            loop_cars);
    race_log_rows(c, hit, on_ground);
    // Comes last: the loop's flags change only now, and this step's context keeps the values it
    // started with.
    race_flow_frame_flags(c->rf, &g_world, c->L);
}

void landing_camera(step_ctx* c) {
    sim_state* S = c->S;
    // The camera step still runs with an impact of 0, so an offset from an earlier landing can go
    // on settling.
    float impact = g_ride_ready && S->simulated ? g_ride.landing_speed : 0.0f;
    phys_landing_camera(&S->landing_offset, &S->landing_speed, impact, k_tick);
}

void wheel_spin(step_ctx* c) {
    sim_state* S = c->S;
    if (c->staged) {
        // The arcade branch integrates speed over radius; the staged model has real wheel angles,
        // and one mean of the four stands for them.
        float sum = 0.0f;
        for (const drive_wheel& w : g_stage1.wheel) sum += w.angle;
        S->wheel_spin = sum / 4.0f;
    } else {
        float d = g_car.profile.wheel_radius * radius_scale();
        S->wheel_spin += *c->speed / (d > 0.05f ? d : 0.05f);
    }
    S->wheel_spin = std::fmod(S->wheel_spin, k_two_pi);
    int32_t n = c->ai->ai_count < MAI_ACTORS ? c->ai->ai_count : MAI_ACTORS;
    for (int32_t i = 0; i < n; i++) {
        ai_car* car = &c->ai->actors[i];
        if (!actor_present(c, i)) continue;
        car->wheel_spin = std::fmod(car->wheel_spin + ai_spin_step(car), k_two_pi);
    }
}

int view_is_in_car(const gamecam* cam) {
    cam_view v = cam->current.requested_view;
    return v == CAM_VIEW_BUMPER || v == CAM_VIEW_HOOD;
}

void current_states_and_camera(step_ctx* c) {
    sim_state* S = c->S;
    frame_present* P = c->P;
    main_ai* ai = c->ai;
    // Recorded after all pushes and pins, because pose_capture compares the next frame's start
    // against this very pose.
    player_record(c, &P->player_current);
    drive_presentation_step_end(&P->previous, &P->current);
    gamecam_blocked_user* u = &S->blocked;
    u->sc = c->sc;
    u->mesh_bounds = g_world.neighborhood.mesh_bounds;
    u->cars = ai->actors;
    u->present = S->present;
    // Matches the range that previous_states filled in the presence array; later entries would be
    // old.
    u->count = S->actors_prev < MAI_ACTORS ? S->actors_prev : MAI_ACTORS;
    gamecam* cam = &c->run->cam;
    // Only the frame's first step snaps; further steps move the camera on from there.
    int snap = P->snap && S->frame_steps == 0;
    gamecam_tick(cam, c->pos, c->vel, *c->heading, g_ride_ready ? &g_ride : nullptr, S->ride_height,
                 c->L->drift_event, view_is_in_car(cam) ? u : nullptr, snap);
}

void ai_states(step_ctx* c) {
    sim_state* S = c->S;
    frame_present* P = c->P;
    main_ai* ai = c->ai;
    int32_t n = ai->ai_count < MAI_ACTORS ? ai->ai_count : MAI_ACTORS;
    for (int32_t i = 0; i < n; i++) {
        const ai_car* car = &ai->actors[i];
        P->ai_current[i] = *car;
        // The wrapped angle may have just passed a full turn, so the older angle is derived from
        // the new one. From 6.2 a step of 0.2 wraps to about 0.117; the previous value becomes
        // -0.083 and the blend turns forward by 0.2 instead of almost a full turn back.
        P->ai_previous[i].wheel_spin = car->wheel_spin - ai_spin_step(car);
        const traffic_slot* slot = race_run(c) && i < MAI_OPPONENTS ? nullptr : slot_at(c, i);
        // New in the list, absent before, inactive, or respawned since the step began: such an
        // actor gets equal states, or it would be drawn sliding across the map.
        int fresh = i >= S->actors_prev || !S->present[i] || (slot && (!slot->active || slot->respawns != S->respawns[i]));
        if (fresh) P->ai_previous[i] = P->ai_current[i];
    }
}

void end_of_step(step_ctx* c) {
    sim_state* S = c->S;
    S->actors_prev = c->ai->ai_count;
    S->frame_steps++;
    S->tick++;
    S->drag = 0;
    // One request lasts one step, so a single press cannot shift twice in a frame that runs
    // several steps.
    c->L->drag_shift_request = 0;
    c->L->drag_lane_request = 0;
    skid_end_step(&g_skid_emitter, S->skidding);
}

step_ctx context(main_run* run) {
    step_ctx c;
    loop_state* L = &run->loop;
    c.run = run;
    c.L = L;
    c.S = &run->sim;
    c.P = &run->present;
    c.ai = &run->ai;
    c.rf = &run->race.flow;
    c.env = &run->race.env;
    c.sc = &g_world.neighborhood.scene;
    c.pos = L->player_position;
    c.vel = L->player_velocity;
    c.heading = &L->player_heading;
    c.speed = &L->player_speed;
    c.staged = L->staged_model == 1;
    c.active = L->race_state == RACE_RUNNING;
    c.keyboard_free = !L->paused;
    // SDL owns this array and updates it as events are pumped, so it needs no release.
    c.keys = SDL_GetKeyboardState(nullptr);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// The step

void sim_step(main_run* run) {
    step_ctx c = context(run);
    sim_state* S = c.S;
    race_flow_step_begin(c.rf);
    // Placed ahead of all motion and input, since it saves the state that the step starts from.
    previous_states(&c);
    controls(&c);
    scripted(&c);
    boost(&c);
    ground_and_surface(&c);
    steering(&c);
    capture_heading(&c);
    start_of_motion(&c);
    trace_step_begin(&g_trace, &g_stage1);
    // Starts as no hit on flat ground, so later stages read defined values where nothing lies
    // below.
    ground_hit hit = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 1.0f}};
    int on_ground = 0;
    S->wall_impact = 0.0f;
    if (S->simulated) {
        player_model(&c);
        gear_and_sweep(&c);
        // Taken after the ground sweep, so the wall response measures the walls and nothing else.
        float before[2] = {c.vel[0], c.vel[1]};
        // Cleared here because walls is skipped while inactive, and old counts would trigger
        // corrections and progress resets.
        S->contact_count = S->push_count = 0;
        const float unpushed[3] = {c.pos[0], c.pos[1], c.pos[2]};
        if (c.active) walls(&c);
        if (c.L->heat.active) heatmap_contact(&g_dbg.heat, unpushed, c.pos, HEAT_CONTACT_WORLD);
        wall_response(&c, before);
        ride(&c, &hit, &on_ground);
    } else {
        on_ground = world_ground_hit(c.sc, c.pos[0], c.pos[1], c.pos[2], &hit) != WSURF_NONE;
        // A scene that is not simulated just sits on the ground.
        if (on_ground) c.pos[2] = hit.z;
    }
    audit_step(run, &hit, on_ground);
    up_vector(&c, &hit, on_ground);
    skid_level(&c);
    tyre_marks(&c);
    skid_smoke_step(&skid, &smoke, &g_skid_emitter, c.pos, *c.heading, S->skidding, !c.staged);
    traffic_view(&c);
    pf_mark(PF_PLAYER_SIM);
    // ai_phase returns early when inactive, so the last depth has to be cleared outside it.
    S->car_depth = 0.0f;
    ai_phase(&c);
    // Written before the correction, so the row shows the staged body as its own step left it.
    trace_rows(&c);
    body_correction(&c);
    race_and_props(&c);
    pf_mark(PF_AI_CONTACT);
    traffic_population(&c);
    pf_mark(PF_AI_SPAWN);
    heat_sample(&c);
    publish_traffic(&c);
    follow_ai(&c);
    race_state(&c, &hit, on_ground);
    audit_pose_pin(run);
    landing_camera(&c);
    wheel_spin(&c);
    skid_fade(&skid);
    current_states_and_camera(&c);
    ai_states(&c);
    end_of_step(&c);
}

// ---------------------------------------------------------------------------
// The frame around the steps

namespace {

// These equal SDL's scancodes, which index the keyboard state array.
enum {
    SCANCODE_A = 4,
    SCANCODE_D = 7,
    SCANCODE_E = 8,
    SCANCODE_Q = 20,
    SCANCODE_S = 22,
    SCANCODE_W = 26,
    SCANCODE_LSHIFT = 225,
    SCANCODE_RSHIFT = 229,
};

// An exact comparison: sim_step recorded this pose itself, so any difference was made between
// frames.
int same_pose(const ai_car* a, const ai_car* b) {
    return memcmp(a->pos, b->pos, sizeof a->pos) == 0 && a->heading == b->heading && a->ready == b->ready;
}

// Before the first step: a teleport, race start, car or track switch, the
// first frame, a resume or the free camera snaps the pose and the camera.
void pose_capture(step_ctx* c) {
    frame_present* P = c->P;
    ai_car now;
    player_record(c, &now);
    P->snap = !P->started || c->L->resumed || P->was_free || !same_pose(&now, &P->player_current);
    P->started = 1;
    if (P->snap) {
        P->player_previous = P->player_current = now;
        // Drops the camera's older state as well, or it would glide over from the place the car
        // has left.
        c->run->cam.prev_valid = 0;
        cam_request_snap(&c->run->cam.current);
        P->previous = P->current = drive_presentation_capture();
    } else {
        P->player_current = now;
    }
    int32_t n = c->ai->ai_count < MAI_ACTORS ? c->ai->ai_count : MAI_ACTORS;
    for (int32_t i = 0; i < n; i++) {
        const ai_car* car = &c->ai->actors[i];
        ai_car* cur = &P->ai_current[i];
        int moved = memcmp(car->pos, cur->pos, sizeof car->pos) != 0 || car->heading != cur->heading ||
                    car->half_length != cur->half_length || car->half_width != cur->half_width;
        // An actor moved or resized between frames gets equal states, the same rule as for the
        // player but applied one by one.
        if (moved || P->snap) P->ai_previous[i] = *car;
        *cur = *car;
    }
}

float frame_fraction(const step_ctx* c) {
    const run_settings* o = &c->run->opt;
    if (c->L->paused || c->P->snap || o->capture_run || o->latest_tick || o->static_capture) return 1.0f;
    // The time left over after the whole steps, as a share of a tick: 0.005 s gives 0.3. The 1.0
    // above shows the latest state as it is.
    return (float)(c->L->accumulator * 60.0);
}

// The staged body raised to the car's reference height: the mean over the
// wheels of mount height less contact offset.
float body_lift() {
    const stage5_geometry* g = &g_stage1.s5.ct.geo;
    double h = 0.0;
    for (int w = 0; w < 4; w++) h += (double)g->wheel[w][2] - g->radius[w];
    return (float)(h / 4.0);
}

void frame_blend(step_ctx* c) {
    frame_present* P = c->P;
    sim_state* S = c->S;
    if (c->staged) stage1_presentation(&S->gear, &S->shifting);
    P->t = frame_fraction(c);
    ai_render_pose(&P->player_render, &P->player_previous, &P->player_current, P->t);
    int32_t n = c->ai->ai_count < MAI_ACTORS ? c->ai->ai_count : MAI_ACTORS;
    for (int32_t i = 0; i < n; i++) ai_render_pose(&P->ai_render[i], &P->ai_previous[i], &P->ai_current[i], P->t);
    int following = c->run->opt.follow_roam_ai && !c->L->race_actors && n > 0 && c->ai->slots[0].active;
    if (following) P->player_render = P->ai_render[0];
    drive_presentation_blend(&P->previous, &P->current, P->t, &P->blended);

    memcpy(P->up, S->up, sizeof P->up);
    ai_car* r = &P->player_render;
    // While following a traffic car the staged body is not what is shown, so its pose must not
    // replace the car's.
    int body = c->staged && staged_body_valid() && P->blended.valid && !following;
    if (body) {
        const float* a = P->blended.orientation;
        memcpy(P->up, a + 6, sizeof P->up);
        float lift = body_lift();
        // The lift goes along the body's own up axis, so a tilted car is shifted with its tilt.
        for (int k = 0; k < 3; k++) r->pos[k] = P->blended.position[k] + a[6 + k] * lift;
        r->heading = std::atan2(a[1], a[0]);
    } else if (r->ready && S->simulated) {
        phys_ride_up(&r->ride, r->heading, P->up);
    }
}

void render_camera(step_ctx* c) {
    frame_present* P = c->P;
    loop_state* L = c->L;
    const run_settings* o = &c->run->opt;
    const ai_car* r = &P->player_render;
    int body = c->staged && staged_body_valid() && P->blended.valid;
    render_view_input in = {};
    memcpy(in.pos, r->pos, sizeof in.pos);
    in.heading = r->heading;
    in.vel[0] = r->vel[0];
    in.vel[1] = r->vel[1];
    memcpy(in.up, P->up, sizeof in.up);
    in.body_axes = body ? P->blended.orientation : nullptr;
    // Body axes and ride are alternatives: at most one of them is passed to the camera.
    in.ride = !body && r->ready && c->S->simulated ? &r->ride : nullptr;
    in.up_offset = c->S->ride_height;
    in.rear_x = g_car.box.x0;
    in.t = P->t;
    in.snap = P->snap;
    in.paused = L->paused;
    in.one_step = o->capture_run;
    in.tick_estimate = L->tick_estimate;
    in.drift_event = L->drift_event;
    in.follow_ai = o->follow_roam_ai;
    in.capture_yaw_set = o->capture_yaw_set;
    in.capture_yaw = o->capture_yaw;
    if (pose_camera_yaw(c->run, r->heading, &in.capture_yaw)) in.capture_yaw_set = 1;
    // A static shot's camera stands still behind the car, or at the given yaw.
    if (o->static_capture && !o->capture_yaw_set) {
        in.capture_yaw_set = 1;
        in.capture_yaw = o->shot_yaw_given ? o->shot_yaw : r->heading;
    }
    in.capture_pitch = o->shot_pitch;
    in.orbit_rate = o->perf_orbit;
    in.look_drag = L->look_drag;
    in.mouse_look_allowed = c->run->cam.settings.right_mouse_look;
    in.mouse_look = &L->mouse_look;
    in.drag_look_back = L->look_drag_back;
    in.free_yaw = L->free_yaw;
    in.free_pitch = L->free_pitch;
    const uint8_t* k = c->keys;
    if (c->keyboard_free) {
        // Key states are 0 or 1, so each axis is -1, 0 or 1 and opposite keys cancel out.
        in.free_move[0] = (float)(k[SCANCODE_W] - k[SCANCODE_S]);
        in.free_move[1] = (float)(k[SCANCODE_D] - k[SCANCODE_A]);
        in.free_move[2] = (float)(k[SCANCODE_E] - k[SCANCODE_Q]);
        in.free_fast = k[SCANCODE_LSHIFT] || k[SCANCODE_RSHIFT];
    }
    render_view_output* out = &P->camera;
    render_view_frame(&P->view, &c->run->cam, &in, out);

    if (out->end_drag && L->look_drag) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        L->look_drag = 0;
    }
    int free = g_dbg.free_camera != 0;
    if (out->free_started) {
        L->free_yaw = out->free_yaw;
        L->free_pitch = out->free_pitch;
    }
    // Acts only when the free camera is switched on or off; calling it in each frame would undo
    // the mouse mode of a look drag.
    if (free != P->was_free) SDL_SetRelativeMouseMode(free ? SDL_TRUE : SDL_FALSE);
    // pose_capture reads this in the next frame and snaps for as long as the free camera was in
    // use.
    P->was_free = free;
    L->game_camera_used = out->game_camera_used;
    L->camera_pose = out->pose;
    memcpy(L->camera_pose.eye, P->view.eye, sizeof L->camera_pose.eye);
    memcpy(L->camera_pose.target, P->view.look, sizeof L->camera_pose.target);
    L->camera_frame = out->frame;
}

}  // namespace

void sim_start(main_run* run) {
    sim_state* S = &run->sim;
    frame_present* P = &run->present;
    // Also clears the script hook, so a script has to be set after this call. The values that must
    // not be zero follow; up in particular has to be a unit vector.
    memset(S, 0, sizeof *S);
    S->surf_now = PHYS_SURF_ROAD;
    S->surf_id = S->surf_prev = WSURF_ROAD;
    S->up[2] = 1.0f;
    S->simulated = !run->opt.static_capture;
    skid_reset(&skid, &smoke, &g_skid_emitter);
    // Clears started, which makes the first frame snap.
    memset(P, 0, sizeof *P);
    render_view_init(&P->view);
}

void sim_player_car(main_run* run, ai_car* out) {
    step_ctx c = context(run);
    player_record(&c, out);
}

void race_loop_player_in(main_run* run, const ai_car* body) {
    race_player* p = &run->race.player;
    const loop_state* L = &run->loop;
    // A null body keeps the one from the last call, while pose and velocity are refreshed either
    // way.
    if (body) p->body = *body;
    std::memcpy(p->pos, L->player_position, sizeof p->pos);
    p->heading = L->player_heading;
    p->speed = L->player_speed;
    p->vel[0] = L->player_velocity[0];
    p->vel[1] = L->player_velocity[1];
    p->source_valid = g_vehicle_source_valid;
}

void race_loop_player_out(main_run* run) {
    const race_player* p = &run->race.player;
    loop_state* L = &run->loop;
    // Only pose, speed and velocity go back to the loop; changes to the body record stay in the
    // race's copy.
    std::memcpy(L->player_position, p->pos, sizeof p->pos);
    L->player_heading = p->heading;
    L->player_speed = p->speed;
    L->player_velocity[0] = p->vel[0];
    L->player_velocity[1] = p->vel[1];
}

void sim_frame(main_run* run) {
    step_ctx c = context(run);
    sim_state* S = c.S;
    // Set before the steps because the wall band and the camera both use it.
    S->ride_height =
        body_ride_height(g_car.profile.wheel_radius * radius_scale(), g_car.floor, g_dbg.body_lowering);
    pose_capture(&c);
    S->frame_steps = 0;
    // No steps at all is a normal frame: the blend below then just moves further between the same
    // two states.
    for (int32_t i = 0; i < run->loop.steps; i++) sim_step(run);
    // The steps may have changed the race state or the model in use, so the copied flags are taken
    // again.
    c = context(run);
    frame_blend(&c);
    render_camera(&c);
}
