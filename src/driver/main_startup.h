// The program's start-up and shutdown steps, in their fixed order.
#pragma once
#include "rhi/rhi.h"

struct main_run;

// Runs the start-up steps on the given backend: MAIN_NEXT when the frame
// loop may start, else the exit status of a step that ended the program.
int main_startup(main_run* run, rhi_backend backend);
// The steps one by one, for a caller that times them: their number, the
// name of step i (null out of range), and step i run on the backend.
int main_startup_step_count(void);
const char* main_startup_step_name(int i);
int main_startup_step(main_run* run, rhi_backend backend, int i);
// The shutdown steps after the loop.
void main_shutdown(main_run* run);
