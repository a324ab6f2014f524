/*
 * Turns pedal positions into brake torques and decides, wheel by wheel, whether the brakes
 * overcome the tyre. Pedals are arbitrated first, then split between axles, with wheels 0 and 1 in
 * front; brk_prepare combines the resulting torques with the drive torque. No state is kept here,
 * so the caller carries spin, lock and direction between calls.
 */
#include "physics/braking.h"

#include <cmath>

void brk_pedals(float pedals[3], int32_t flag) {
    if (!flag) return;
    // Throttle wins only when strictly the largest, so a tie counts against it. Pedals of 0.6,
    // 0.3, 0.5 lose the brake but keep the handbrake.
    if (pedals[0] > pedals[1] && pedals[0] > pedals[2]) {
        if (pedals[1] < 0.5f) pedals[1] = 0;
        if (pedals[2] < 0.5f) pedals[2] = 0;
    } else if (pedals[0] < 0.5f) {
        pedals[0] = 0;
    }
}

void brk_distribute(const float cfg[3], const float pedals[3], double mph, float out[8]) {
    double k = 4.0 * cfg[0];
    // The factor 2 keeps the axle average equal to the pedal: share 0.4 at full brake gives 1.2
    // front and 0.8 rear.
    double front = (1.0 - cfg[2]) * 2.0 * pedals[1];
    double rear = (double)cfg[2] * 2.0 * pedals[1];
    // Rear pressure now follows speed instead of the pedal: 0 at rest, 0.2 at 4 mph.
    if (pedals[0] > 0.8f && pedals[1] > 0.5f && mph < 10.0) rear = 0.05 * mph;
    for (int i = 0; i < 4; i++) {
        double p = i < 2 ? front : rear;
        out[i] = (float)p;
        out[i + 4] = (float)(p * k);
    }
}

void brk_handbrake(const float cfg[3], const float eta[4], float out[4]) {
    for (int i = 0; i < 4; i++) out[i] = (float)((double)cfg[1] * 10.0 * eta[i]);
}

void brk_prepare(wheel_brake_result* out, const wheel_brake_query* in) {
    float torque = in->drive_torque;
    if (!in->lock) {
        float sign = in->spin > 0 ? -1.0f : 1.0f;
        torque = (float)((double)torque + sign * (double)in->brake_torque);
        torque = (float)((double)torque + sign * (double)in->handbrake_torque);
    }
    double s = (double)in->radius * in->spin - in->forward;
    out->slip = (float)s;
    out->relief = 1.0;
    if (s < -0.5 && torque < 0 && in->handbrake_torque == 0 && !in->relief_disabled) {
        // Slip of -2 gives a relief of 0.25, so a torque of -800 becomes -200.
        out->relief = -0.5 / s;
        torque = (float)(torque * out->relief);
    }
    out->spin = in->spin;
    out->drive_torque = torque;
    // Also guarantees a non-zero divisor for the grip force.
    if (std::hypot(s, (double)in->lateral) > 0 && (in->lateral != 0 || in->forward != 0)) {
        double t = std::fabs((double)in->forward) * in->load * in->grip / std::hypot((double)in->forward, (double)in->lateral);
        double r = ((double)in->brake_torque + in->handbrake_torque) * 1.2000000476837158;
        double u = (double)in->radius * t + std::fabs((double)in->spin) * 0.10000000149011612;
        out->grip_force = t;
        out->demand = r;
        out->capacity = u;
        out->contact = 1;
        if (r > u) {
            out->spin = 0;
            out->lock = r > 1.0;
        } else {
            out->lock = 0;
        }
    } else {
        out->lock = in->lock;
        out->contact = 0;
        out->grip_force = out->demand = out->capacity = 0;
    }
}

int32_t brk_direction_post(float* spin, int32_t* direction) {
    // direction remembers the sign from the previous call, so a reversal stops the wheel at zero
    // instead of letting it pass through.
    if ((*direction == 1 && *spin < 0) || (*direction == -1 && *spin > 0)) {
        *spin = 0;
        *direction = 0;
    } else {
        *direction = *spin > 1e-5f ? 1 : (*spin < -1e-5f ? -1 : 0);
    }
    return *direction;
}

double brk_compare(double demand, double capacity, int32_t* lock, int32_t* hard) {
    *hard = 0;
    if (demand > capacity) {
        *lock = 0;
        *hard = demand > 1.0;
    }
    return demand;
}
