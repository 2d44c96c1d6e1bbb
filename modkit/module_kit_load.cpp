/*
 * module_kit_load: reads a module file, chooses its format by content and
 * loads it into libxmp; frees it again.
 *
 * libxmp loads from a copy of the file held in memory, so compressed files
 * and ProTracker "song" files that pull in other files are never opened.
 * The copy stays with the module: the samples' own data is loaded from it
 * again (module_kit_samples.cpp).
 *
 * A file reaches libxmp only when one of the accepted formats' own header
 * tests takes it (module_kit_formats.cpp).
 */
#include "modkit/module_kit_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* libxmp's loader names, as xmp_test_module reports them. libxmp tries its
 * loaders in its own order (XM, MOD, Startrekker, Soundtracker, IT, S3M,
 * ...), not in ours; the one difference, Soundtracker before S3M, only
 * matters for a file that is both, which their headers rule out in practice.
 * Startrekker's FLT4/FLT8 files are 31-sample MODs with another signature. */
const struct {
    const char *loader;
    module_family family;
} accepted_formats[] = {
    {"Fast Tracker II", FAMILY_XM},
    {"Scream Tracker 3", FAMILY_S3M},
    {"Amiga Protracker/Compatible", FAMILY_MOD31},
    {"Startrekker", FAMILY_MOD31},
    {"Soundtracker", FAMILY_MOD15},
    {nullptr, FAMILY_XM},
};

/* Larger files are refused rather than read whole into memory. */
const long MAX_FILE_BYTES = 128L << 20;

/* The whole file, or null when it cannot be read or is too large. */
unsigned char *read_file(const char *filename, long *size)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return nullptr;
    long cap = 1 << 16, used = 0;
    unsigned char *buf = (unsigned char *)malloc(cap);
    while (buf) {
        used += (long)fread(buf + used, 1, cap - used, f);
        if (used < cap || cap >= MAX_FILE_BYTES)
            break;
        unsigned char *grown = (unsigned char *)realloc(buf, cap * 2);
        if (!grown) {
            free(buf);
            buf = nullptr;
            break;
        }
        buf = grown;
        cap *= 2;
    }
    bool bad = ferror(f) || (buf && used == cap); /* read error, or too large */
    fclose(f);
    if (bad || used == 0) {
        free(buf);
        return nullptr;
    }
    *size = used;
    return buf;
}

bool event_is_empty(const xmp_event *e)
{
    return !(e->note | e->ins | e->vol | e->fxt | e->fxp | e->f2t | e->f2p);
}

/* Channels that carry at least one event in any stored pattern. */
int channels_with_events(const xmp_module *m)
{
    bool used[XMP_MAX_CHANNELS] = {};
    int chn = m->chn < XMP_MAX_CHANNELS ? m->chn : XMP_MAX_CHANNELS;
    for (int p = 0; p < m->pat; p++) {
        const xmp_pattern *pat = m->xxp[p];
        for (int c = 0; pat && c < chn; c++) {
            int t = pat->index[c];
            if (used[c] || t < 0 || t >= m->trk || !m->xxt[t])
                continue;
            const xmp_track *track = m->xxt[t];
            for (int r = 0; r < track->rows && !used[c]; r++)
                used[c] = !event_is_empty(&track->event[r]);
        }
    }
    int count = 0;
    for (int c = 0; c < chn; c++)
        count += used[c];
    return count;
}

/* libxmp 4.5.0 looks instrument -1, "none yet", up as xxi[-1] when a
 * channel meets an instrument effect before its first instrument (FT2's
 * Lxx in an XM): a read before the array. The module plays from a copy of
 * the instruments one place further on, behind an empty instrument, so
 * that read finds an instrument without envelopes, as later libxmp
 * versions take "none" to be. libxmp's array goes back before release. */
bool guard_instruments(xmp_module *m, modkit_private *priv)
{
    xmp_instrument *copy = (xmp_instrument *)calloc(m->ins + 1, sizeof(xmp_instrument));
    if (!copy)
        return false;
    if (m->ins > 0)
        memcpy(copy + 1, m->xxi, m->ins * sizeof(xmp_instrument));
    priv->libxmp_xxi = m->xxi;
    priv->guarded_xxi = copy;
    m->xxi = copy + 1;
    return true;
}

/* A sample whose data lies past the end of the file keeps the lengths and
 * loop of its header in libxmp 4.5.0, but no data; the invert-loop effect
 * (EFx) then writes at its loop start, outside any data. Such a sample is
 * made what it sounds like, empty, as libxmp does with a loop that lies
 * outside the data it did load. */
void empty_missing_samples(xmp_module *m)
{
    for (int i = 0; i < m->smp; i++) {
        xmp_sample *xs = &m->xxs[i];
        if (xs->data)
            continue;
        xs->len = xs->lps = xs->lpe = 0;
        xs->flg &= ~(XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR);
    }
}

void unguard_instruments(xmp_context ctx, modkit_private *priv)
{
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    info.mod->xxi = priv->libxmp_xxi;
    free(priv->guarded_xxi);
}

} // namespace

int modkit_s3m_header_channels = 0;
int modkit_mod15 = 0;

int modkit_detect_family(const unsigned char *data, long size, bool mod15)
{
    if (!modkit_header_accepted(data, size, mod15))
        return 0;
    xmp_test_info info;
    if (xmp_test_module_from_memory(data, size, &info) != 0)
        return 0;
    for (int i = 0; accepted_formats[i].loader; i++) {
        if (strcmp(info.type, accepted_formats[i].loader) == 0) {
            if (accepted_formats[i].family == FAMILY_MOD15 && !mod15)
                return 0;
            return accepted_formats[i].family;
        }
    }
    return 0;
}

MODKIT_MODULE *modkit_load(const char *filename)
{
    if (!filename)
        return nullptr;
    long size = 0;
    unsigned char *file = read_file(filename, &size);
    if (!file)
        return nullptr;
    int family = modkit_detect_family(file, size, modkit_mod15 != 0);
    xmp_context ctx = family ? xmp_create_context() : nullptr;
    if (ctx)
        xmp_set_player(ctx, XMP_PLAYER_DEFPAN, MODKIT_DEFAULT_PAN);
    if (!ctx || xmp_load_module_from_memory(ctx, file, size) != 0) {
        if (ctx)
            xmp_free_context(ctx);
        free(file);
        return nullptr;
    }

    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    empty_missing_samples(info.mod);
    const xmp_module *m = info.mod;
    MODKIT_MODULE *mod = (MODKIT_MODULE *)calloc(1, sizeof(MODKIT_MODULE));
    modkit_private *priv = (modkit_private *)calloc(1, sizeof(modkit_private));
    if (!mod || !priv || !guard_instruments(info.mod, priv)) {
        free(mod);
        free(priv);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        free(file);
        return nullptr;
    }
    if (family == FAMILY_S3M && !modkit_s3m_header_channels)
        mod->channels = channels_with_events(m);
    else
        mod->channels = m->chn;
    mod->samples = m->smp;
    mod->positions = m->len;
    mod->priv = priv;
    priv->ctx = ctx;
    priv->file = file;
    priv->size = size;
    priv->family = (module_family)family;
    return mod;
}

void modkit_destroy(MODKIT_MODULE *mod)
{
    if (!mod)
        return;
    modkit_stop_module(mod);
    modkit_free_samples(mod);
    modkit_private *priv = mod->priv;
    unguard_instruments(priv->ctx, priv);
    xmp_release_module(priv->ctx);
    xmp_free_context(priv->ctx);
    free(priv->file);
    free(priv);
    free(mod);
}
