#include "main_camera.h"

#include <cstdio>
#include <cstring>

void gamecam_start(gamecam* cam) {
    memset(cam, 0, sizeof *cam);
    cam_init(&cam->current);
    cam->path_valid = cam_settings_path(cam->settings_path, sizeof cam->settings_path);
    cam_settings_load(&cam->settings, cam->path_valid ? cam->settings_path : nullptr);
    cam->event_key = -1;
    cam_set_requested(&cam->current, cam_view_for_option(cam->settings.option_p1));
}

int gamecam_apply_option(gamecam* cam) {
    cam_view view = cam_view_for_option(cam->settings.option_p1);
    cam_set_requested(&cam->current, view);
    return view;
}

void gamecam_save(gamecam* cam) {
    if (!cam_settings_save(&cam->settings, cam->settings_path))
        fprintf(stderr, "camera: could not save %s\n", cam->settings_path);
}

int gamecam_cycle(gamecam* cam, int direction, int allow_super_far) {
    cam->settings.option_p1 = cam_option_cycle(cam->settings.option_p1, direction, allow_super_far);
    cam_set_requested(&cam->current, cam_view_for_option(cam->settings.option_p1));
    if (cam->path_valid) gamecam_save(cam);
    printf("camera: %s\n", cam_option_label(cam->settings.option_p1));
    return cam->settings.option_p1;
}
