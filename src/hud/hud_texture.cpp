// The HUD's texture-pack search and CPU decode.
#include "hud/hud_texture.h"

#include "hud/hud_frame.h"
