// The start-up's texture and material probes: the smear audit's target
// report, the emission census, the submesh layout probe, the material dump
// and the raw texture records, in that order; and the target's bound slot
// once the world textures are bound. Main thread only.
#pragma once

struct main_run;

int audit_texprobes_step(main_run* run);
int audit_texprobes_bound_step(main_run* run);
