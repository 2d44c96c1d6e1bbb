/*
 * module_start: the start-up the module player and the extractor share, so
 * that both load a module the same way.
 */
#include "modkit/module_start.h"

#include "modkit/module_kit.h"

#include <allegro.h>

void module_start_allegro(void)
{
    /* Harmless before allegro_init (the no-sound driver takes it). */
    set_volume(255, -1);
    modkit_s3m_header_channels = 0;
    modkit_mod15 = -1;
    allegro_init();
    install_timer();
}
