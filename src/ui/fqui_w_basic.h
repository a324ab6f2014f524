// Basic widgets drawn on the toolkit canvas.
#pragma once

#include "ui/fqui_canvas.h"

struct fq_ctx;

// Movies are not played: the scene's movie objects keep their place and
// draw nothing.
void fq_movie_draw(fq_canvas* canvas, const fq_ctx* ctx, fq_rect rect, const char* label);
