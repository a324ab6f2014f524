/*
 * Prints the text trace of a drive audit from the state that the simulation step has left behind.
 * da_step runs once per step and decides by the audit tick which lines are due, while da_frame_end
 * hangs on the capture's frame counter and saves a single picture. The tick and the once-only
 * flags live in g_audit; the car, contact and drivetrain values are only read.
 */
#include "driver/main_audit_drive.h"

#include <cmath>
#include <cstdio>

#include "driver/main_audit_state.h"
#include "driver/main_capture.h"
#include "driver/main_state.h"

// The dash keeps the name field filled when the index lies outside the scene or the mesh has an
// empty name, so the columns of the line stay in place.
static const char* name_of(const scene* sc, int32_t mesh) {
    const char* n = mesh >= 0 && mesh < sc->count ? sc->items[mesh].object_name : "";
    return n[0] ? n : "-";
}

static void da_line(main_run* run, const ground_hit* hit, int on_ground) {
    const audit_state* A = &g_audit;
    const loop_state* L = &run->loop;
    const sim_state* S = &run->sim;
    const float* p = L->player_position;
    // The hit is read only when on_ground is set, so its contents do not matter off the ground.
    // Both gz and dz then print as 0, which is not a ground height. On the ground dz is ground
    // minus car, so a positive value means the car's point lies below the surface.
    float gz = on_ground ? hit->z : 0.0f;
    // The factor 216 is 60 steps per second times 3.6: a speed of 0.1 m per step prints as 21.6
    // km/h. The magnitude is taken, so reversing shows as a positive speed.
    printf("DA %-6ld t=%6.2fs thr=%+.0f str=%+.0f  pos(%9.3f %9.3f %8.3f) hdg %+7.4f  spd %7.2f km/h  vel(%8.3f "
           "%8.3f)  gz %8.3f dz %+7.3f  walls %d rails %d\n",
           (long)A->drive_tick, A->drive_tick / 60.0, S->throttle, S->steering, p[0], p[1], p[2], L->player_heading,
           std::fabs(L->player_speed) * 216.0f, L->player_velocity[0], L->player_velocity[1], gz,
           on_ground ? gz - p[2] : 0.0f, (int)S->contact_count, (int)S->push_count);
}

// The lines come out in the order 1, 2, 4, 3, 5, so a reader of the log should go by the tag and
// the shared tick, not by position.
static void stage_lines(main_run* run) {
    const drive_state* d = &g_stage1;
    const loop_state* L = &run->loop;
    const sim_state* S = &run->sim;
    long t = (long)g_audit.drive_tick;
    const drive_engine* e = &d->engine;
    printf("STAGE1 tick=%ld gear=%d target=%d rpm=%.1f clutch=%d engagement=%.4f feedback=%.6f contacts=%x "
           "speed=%.3f m/s\n",
           t, (int)e->gear, (int)e->target, stage1_drive_rpm(d), (int)e->clutch, e->engagement, e->feedback,
           (unsigned)d->s5.ct.summary.mask, d->env.planar_speed);
    printf("STAGE2 tick=%ld drag=(%.6f,%.6f) prepared=(%.6f,%.6f) z=%.6f aeroLoad=%.6f limitMph=%.3f scale=%.3f "
           "reduction=%.3f\n",
           t, d->aero_rep.drag[0], d->aero_rep.drag[1], (double)d->aero_rep.front[2], (double)d->aero_rep.rear[2],
           d->aero_rep.drag[2], d->aero_rep.down_sum, d->aero.limit_mph, d->res.scale, d->res.reduction);
    const steer_command* c = &d->s4.cmd;
    const float* v = L->player_velocity;
    // The paired values are those of wheels 0 and 2; wheels 1 and 3 are not shown here. The wall
    // and rail counts come from the simulation, as in the DA line, so the two can be matched.
    printf("STAGE4 tick=%ld command=%u angles=(%.6f,%.6f) contact=(%.4f,%.4f) slip=%.6f lateral=(%.6f,%.6f) "
           "yawRate=%.6f moment=%.6f heading=%.6f velocity=(%.4f,%.4f) walls=%d rails=%d\n",
           t, (unsigned)c->command, d->s4.angle[0], d->s4.angle[1], d->env.w[0].load, d->env.w[2].load,
           d->env.w[0].slip_angle, d->env.w[0].lateral, d->env.w[2].lateral, d->s4.yaw_rate, d->s4.yaw_momentum,
           L->player_heading, v[0], v[1], (int)S->contact_count, (int)S->push_count);
    const brake_block* b = &d->brakes;
    printf("STAGE3 tick=%ld brake=%.3f strength=%.6f rearShare=%.3f reliefDisabled=%d locks=%d%d%d%d "
           "requested=(%.6f,%.6f) force=(%.6f,%.6f) spin=(%.3f,%.3f)\n",
           t, e->brake, b->service, b->rear_share, (int)b->relief_disabled, (int)b->lock[0], (int)b->lock[1],
           (int)b->lock[2], (int)b->lock[3], b->torque[0], b->torque[2], d->wheel[0].fx, d->wheel[2].fx,
           d->wheel[0].spin, d->wheel[2].spin);
    const stage5_block* s5 = &d->s5;
    const contact_record* ct = &s5->ct;
    printf("STAGE5 tick=%ld hb=%.3f H=(%.4f,%.4f) blend=%.6f grip=(%.6f,%.6f) mask=%x travel=(%.5f,%.5f,%.5f,%.5f) "
           "N=(%.5f,%.5f,%.5f,%.5f) pose=(%.5f,%.5f,%.5f) force=(%.5f,%.5f,%.5f) moment=(%.5f,%.5f,%.5f) speed=%.5f "
           "walls=%d rails=%d\n",
           t, e->handbrake, b->hb_torque[2], b->hb_torque[3], s5->blend, s5->grip[0], s5->grip[1],
           (unsigned)ct->summary.mask, ct->wheel[0].travel, ct->wheel[1].travel, ct->wheel[2].travel,
           ct->wheel[3].travel, ct->wheel[0].load, ct->wheel[1].load, ct->wheel[2].load, ct->wheel[3].load,
           s5->pose.position[0], s5->pose.position[1], s5->pose.position[2], s5->force[0], s5->force[1],
           s5->force[2], s5->moment[0], s5->moment[1], s5->moment[2], ct->summary.speed, (int)S->contact_count,
           (int)S->push_count);
}

static void first_contacts(main_run* run) {
    audit_state* A = &g_audit;
    const sim_state* S = &run->sim;
    const scene* sc = &g_world.neighborhood.scene;
    // Takes entry 0 of the contact list as it stands, without looking for the deepest one. The
    // flag is set with the first print, so later walls stay silent.
    if (!A->first_wall_done && S->contact_count > 0) {
        A->first_wall_done = 1;
        const wall_contact* w = &S->contacts[0];
        printf("DA FIRST WALL mesh=%d tri=%d name=%s normal=(%+.3f,%+.3f) pen=%.4f span=%.3f\n", (int)w->mesh,
               (int)w->triangle, name_of(sc, w->mesh), w->nx, w->ny, w->penetration, w->span);
    }
    // A push whose probe names no mesh leaves the flag clear, so the line waits for a later step
    // that can name one. The position printed is the car's, not the touching point's.
    if (!A->first_rail_done && S->push_count > 0 && A->probe.mesh >= 0) {
        A->first_rail_done = 1;
        const wall_probe* r = &A->probe;
        const float* p = run->loop.player_position;
        printf("DA FIRST RAIL mesh=%d tri=%d name=%s at=(%.3f,%.3f,%.3f) nz=%+.3f z=[%.3f,%.3f] span=%.3f "
               "edge=%.3f\n",
               (int)r->mesh, (int)r->triangle, name_of(sc, r->mesh), p[0], p[1], p[2], r->normal_z, r->zmin, r->zmax,
               r->zmax - r->zmin, r->distance);
    }
}

static void summary(main_run* run) {
    const audit_state* A = &g_audit;
    const loop_state* L = &run->loop;
    printf("DA SUMMARY track=%s spawn=(%.3f %.3f %.3f) hdg0=%.4f\n", run->opt.track, A->spawn[0], A->spawn[1],
           A->spawn[2], A->spawn_heading);
    printf("DA SUMMARY peak=%.2f km/h final=%.2f km/h travelled=%.2f m\n", A->peak_kmh,
           std::fabs(L->player_speed) * 216.0f, A->travelled);
    printf("DA SUMMARY vertical-target delta frames=%d (sum |dz| %.2f m) wall-response=%d rail-response=%d\n",
           (int)A->vt_count, A->vt_sum, (int)A->wall_responses, (int)A->rail_responses);
    // A negative frame means it was not recorded and prints as -1.00 s; frame 90 prints as 1.50 s.
    // The status bits are split into flags: status 5 gives nan=1, oob_z=0, oob_xy=1.
    int32_t f = A->first_throttle_frame;
    printf("DA SUMMARY first throttle-active <1km/h frame=%d (%.2f s)  status: nan=%d oob_z=%d oob_xy=%d\n", (int)f,
           f >= 0 ? f / 60.0 : -1.0, (int)(A->status & 1), (int)(A->status >> 1 & 1), (int)(A->status >> 2 & 1));
}

void da_step(main_run* run, const ground_hit* hit, int on_ground) {
    audit_state* A = &g_audit;
    first_contacts(run);
    if (audit_da_due(A->drive_tick)) da_line(run, hit, on_ground);
    // Every 30th tick is twice a second at 60 steps per second, and only for staged model 1.
    if (run->loop.staged_model == 1 && A->drive_tick % 30 == 0) stage_lines(run);
    // The test is for one exact tick: with capture_frames at 600 the summary prints on tick 599,
    // and a run that stops before it prints none.
    if (A->drive_tick == run->opt.capture_frames - 1) summary(run);
    // Must stay last, as the lines above print this tick and test against it.
    A->drive_tick++;
}

void da_frame_end(main_run* run) {
    if (run->capture.frames != 2) return;
    char path[1100];
    snprintf(path, sizeof path, "%s_spawn.png", run->opt.drive_audit);
    // The option's text is the path prefix, so "out/a" gives out/a_spawn.png. A failed write sets
    // the run's status to 1 but does not stop the run here.
    if (capture_frame_png(path, run->loop.frame_width, run->loop.frame_height))
        printf("DA spawn frame written: %s\n", path);
    else
        run->status = 1;
}
