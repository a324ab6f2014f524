#include "ui/fqui_w_basic.h"

void fq_movie_draw(fq_canvas*, const fq_ctx*, fq_rect, const char*) {}
