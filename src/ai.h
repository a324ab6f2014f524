// AI racers and traffic: the records other subsystems read or write.
#pragma once
#include <cstdint>

// One AI car, also the layout in which the player is handed to the car
// contacts. Positions in metres, speeds and velocities in metres per tick.
struct ai_car {
    float pos[3];
    float heading;  // radians
    float speed;    // forward speed
    float vel[2];
    float half_length;  // 2.2 is used when not above 1
    float half_width;   // 1.0 is used when not above 0.5
    float height;       // 1.6 is used when not above 1
    float mass;         // tonnes; 1.4 is used when not above 0
};

// The AI's route polyline; the holder owns and frees the points.
struct ai_path {
    float* points;  // x, y pairs
    int32_t count;
};
