/*
 * module_kit_load: reads a module file, chooses its format by content and
 * loads it into libxmp; frees it again.
 *
 * libxmp loads from a copy of the file held in memory, so compressed files
 * and ProTracker "song" files that pull in other files are never opened.
 * The copy stays with the module: the samples' own data is loaded from it
 * again (module_kit_samples.cpp).
 *
 * libxmp tries the format tests of all its loaders in turn until one takes
 * the file, and several tests of formats we refuse write outside their
 * buffers on a hostile file (libxmp 4.5.0: the MED tests read a title
 * length from the file). So the file reaches libxmp only when one of the
 * accepted formats' own tests, redone here from the same header fields,
 * takes it: libxmp then stops at that test or at one before it (XM, MOD,
 * Startrekker, Soundtracker, IT, S3M in its order), never at a later one.
 */
#include "platform/module_kit_internal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int modkit_s3m_header_channels = 0;
int modkit_mod15 = 0;

/* libxmp's loader names, as xmp_test_module reports them. libxmp tries its
 * loaders in its own order (XM, MOD, Startrekker, Soundtracker, IT, S3M,
 * ...), not in ours; the one difference, Soundtracker before S3M, only
 * matters for a file that is both, which their headers rule out in practice.
 * Startrekker's FLT4/FLT8 files are 31-sample MODs with another signature. */
static const struct {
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
static const long MAX_FILE_BYTES = 128L << 20;

/* The whole file, or null when it cannot be read or is too large. */
static unsigned char *read_file(const char *filename, long *size)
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

static unsigned be16(const unsigned char *p)
{
    return p[0] << 8 | p[1];
}

/* A name field as trackers write it: no control codes but backspace, no
 * bytes above 0x7f. */
static bool plain_name(const unsigned char *s, int n)
{
    for (int i = 0; i < n; i++) {
        if (s[i] > 0x7f || (s[i] > 0 && s[i] < 32 && s[i] != 0x08))
            return false;
    }
    return true;
}

static bool is_xm(const unsigned char *d, long size)
{
    return size >= 17 && memcmp(d, "Extended Module: ", 17) == 0;
}

static bool is_s3m(const unsigned char *d, long size)
{
    return size >= 48 && memcmp(d + 44, "SCRM", 4) == 0 && d[29] == 0x10;
}

/* Startrekker: "FLT" or "EXO", then 4, 8 or M, at 1080. */
static bool is_startrekker(const unsigned char *d, long size)
{
    if (size < 1084)
        return false;
    const unsigned char *sig = d + 1080;
    return (memcmp(sig, "FLT", 3) == 0 || memcmp(sig, "EXO", 3) == 0) &&
           (sig[3] == '4' || sig[3] == '8' || sig[3] == 'M');
}

/* Pattern data of a 31-sample MOD whose sample numbers stay below 32. */
static bool mod_pattern_plain(const unsigned char *p)
{
    for (int cell = 0; cell < 64 * 4; cell++) {
        if ((p[4 * cell] >> 4) > 1)
            return false;
    }
    return true;
}

/* 31-sample MOD: a channel signature at 1080; the classic ones ("M.K."
 * and kin) also need sane sample headers, a size other than that of a
 * UNIC file, and at most two patterns with sample numbers above 31. */
static bool is_mod31(const unsigned char *d, long size)
{
    static const char *const classic[] = {"M.K.", "M!K!", "M&K!", "N.T.", "6CHN", "8CHN", "CD61",
                                          "CD81", "TDZ4", "FA04", "FA06", "FA08", "NSMS", nullptr};
    if (size < 1084)
        return false;
    const unsigned char *sig = d + 1080;
    if (isdigit(sig[0]) && isdigit(sig[1]) && sig[2] == 'C' && sig[3] == 'H') {
        int chn = (sig[0] - '0') * 10 + sig[1] - '0';
        if (chn > 0 && chn <= 32)
            return true;
    }
    if (isdigit(sig[0]) && sig[0] != '0' && memcmp(sig + 1, "CHN", 3) == 0)
        return true;
    int k = 0;
    while (classic[k] && memcmp(sig, classic[k], 4) != 0)
        k++;
    if (!classic[k])
        return false;

    long sample_bytes = 0;
    for (const unsigned char *h = d + 20; h < d + 20 + 31 * 30; h += 30) {
        unsigned finetune = h[24], volume = h[25];
        if ((finetune & 0xf0) && finetune != 0x20)
            return false;
        if (volume > 0x40)
            return false;
        sample_bytes += 2L * be16(h + 22); /* length in words */
    }
    int patterns = 0;
    for (int i = 0; i < 128 && d[952 + i] <= 0x7f; i++) {
        if (d[952 + i] > patterns)
            patterns = d[952 + i];
    }
    patterns++;
    if (1084 + patterns * 0x300L + sample_bytes == size)
        return false; /* UNIC Tracker */
    int odd = 0;
    for (int i = 0; i < patterns; i++) {
        long at = 1084 + 1024L * i;
        if (at + 1024 > size)
            return false;
        odd += !mod_pattern_plain(d + at);
    }
    return odd <= 2;
}

static bool st_period(int p)
{
    static const int periods[] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    for (int known : periods) {
        if (p == known)
            return true;
    }
    return false;
}

/* Sample headers of a 15-sample MOD (30 bytes each from 20); adds their
 * lengths in bytes to *bytes. */
static bool st_samples_sane(const unsigned char *d, long *bytes)
{
    for (int i = 0; i < 15; i++) {
        const unsigned char *h = d + 20 + 30 * i;
        unsigned len = be16(h + 22), finetune = h[24], volume = h[25];
        unsigned loop_start = be16(h + 26), loop_len = be16(h + 28);
        /* The name's first byte is not looked at: some files hold junk. */
        if (!plain_name(h + 1, 21) || volume > 0x40 || finetune > 0x0f || len > 0x8000 ||
            loop_len > 0x8000 || (loop_start >> 1) > len)
            return false;
        if ((len && (loop_start >> 1) == len) || (len == 0 && loop_start > 0))
            return false;
        *bytes += 2L * len;
    }
    return *bytes >= 8;
}

/* 15-sample MOD (Soundtracker), which has no signature: plain names, sane
 * sample headers and song length, only sample numbers up to 15 and the
 * notes of three octaves in the patterns, and no file cut short before
 * the samples that the patterns use. The exceptions are for two known
 * files (cant.mod, Karsten Obarski's blueberry.mod). */
static bool is_mod15(const unsigned char *d, long size)
{
    if (size < 600 || !plain_name(d, 20))
        return false;
    long sample_bytes = 0;
    if (!st_samples_sane(d, &sample_bytes))
        return false;
    unsigned len = d[470];
    int patterns = 0;
    for (int i = 0; i < 128; i++) {
        if (d[472 + i] > 0x7f)
            return false;
        if (d[472 + i] > patterns)
            patterns = d[472 + i];
    }
    patterns++;
    if (patterns > 0x7f || len == 0 || len > 0x7f)
        return false;
    if (600 + 1024L * patterns > size)
        return false;
    int highest = 0;
    for (int i = 0; i < patterns; i++) {
        for (int j = 0; j < 64 * 4; j++) {
            const unsigned char *e = d + 600 + 1024L * i + 4 * j;
            int sample = (e[0] & 0xf0) | e[2] >> 4;
            bool cant = i == 3 && j == 183;
            if (sample > 15 && !(cant && sample == 64))
                return false;
            if (sample > highest)
                highest = sample;
            int period = 256 * (e[0] & 0x0f) + e[1];
            if (period == 0 || (cant && period == 3792) || period == 162)
                continue;
            if (!st_period(period))
                return false;
        }
    }
    if (size < 600 + 1024L * patterns + sample_bytes) {
        long used = 0;
        for (int i = 0; i < 15 && i < highest; i++)
            used += 2L * be16(d + 20 + 30 * i + 22);
        if (size < 600 + 1024L * patterns + used)
            return false;
    }
    return true;
}

bool modkit_header_accepted(const unsigned char *d, long size, bool mod15)
{
    return is_xm(d, size) || is_mod31(d, size) || is_startrekker(d, size) ||
           (mod15 && is_mod15(d, size)) || is_s3m(d, size);
}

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

static bool event_is_empty(const xmp_event *e)
{
    return !(e->note | e->ins | e->vol | e->fxt | e->fxp | e->f2t | e->f2p);
}

/* Channels that carry at least one event in any stored pattern. */
static int channels_with_events(const xmp_module *m)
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
static bool guard_instruments(xmp_module *m, modkit_private *priv)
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
static void empty_missing_samples(xmp_module *m)
{
    for (int i = 0; i < m->smp; i++) {
        xmp_sample *xs = &m->xxs[i];
        if (xs->data)
            continue;
        xs->len = xs->lps = xs->lpe = 0;
        xs->flg &= ~(XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR);
    }
}

static void unguard_instruments(xmp_context ctx, modkit_private *priv)
{
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    info.mod->xxi = priv->libxmp_xxi;
    free(priv->guarded_xxi);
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
