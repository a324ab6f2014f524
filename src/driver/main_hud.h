// The driver's side of the package HUD: values it derives for the HUD's
// frame input.
#pragma once

// The shift-light rpm from the staged drivetrain's redline: 0 for a value
// that is not finite or not positive, the value itself up to 1000, else
// 500 below it.
float hud_host_shift_rpm(float redline_rpm);
