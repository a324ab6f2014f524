// The resident audit: the first resident neighbourhood built around the
// requested point the way streaming builds it, its size and timing, then the
// ordered release; it ends the run. Main thread only.
#pragma once

struct main_run;

// Before the world's GPU side: with --resident-audit, the resident start,
// its two lines and the release (status 0), or the start's failure (1).
int audit_resident_step(main_run* run);
