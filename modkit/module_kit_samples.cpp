/*
 * module_kit_samples: a module's samples as Allegro SAMPLEs, holding the
 * sample data exactly as the file stores it.
 *
 * libxmp overwrites sample data after a loop end (and unrolls ping-pong
 * loops over it) while loading. A second load, from a copy of the file whose
 * loop flags are cleared, keeps every byte as stored. The patches only clear
 * flags in headers they find within the file; anything they cannot follow
 * is left alone.
 */
#include "modkit/module_kit_internal.h"

#include "support/byte_order.h"

#include <allegro.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/* Middle C of every tracker format: the rate of an untransposed sample. */
const double C4_RATE = 8363.0;

/* MOD: 30-byte sample headers from offset 20; loop start at +26 and loop
 * length at +28, big-endian words. A one-word loop means none, and a zero
 * start keeps Soundtracker's loader from skipping the part before it. */
void clear_mod_loops(unsigned char *d, long size, int count)
{
    for (long i = 0, at = 20; i < count && at + 30 <= size; i++, at += 30) {
        d[at + 26] = d[at + 27] = d[at + 28] = 0;
        d[at + 29] = 1;
    }
}

/* S3M: order count at 32, instrument count at 34, parapointers after the
 * orders at 0x60; a sample instrument (type 1) has its flags at +0x1f,
 * bit 0 the loop. */
void clear_s3m_loops(unsigned char *d, long size)
{
    if (size < 0x60)
        return;
    long table = 0x60 + read_u16_le_mem(d + 32);
    unsigned count = read_u16_le_mem(d + 34);
    for (unsigned i = 0; i < count && table + 2 * i + 2 <= size; i++) {
        long at = 16L * read_u16_le_mem(d + table + 2 * i);
        if (at + 0x20 <= size && d[at] == 1)
            d[at + 0x1f] &= ~1;
    }
}

/* XM 1.04: patterns from 60 + header size (each: header length, packed size
 * at +7, data), then instruments (size, sample count at +27), each followed
 * by 40-byte sample headers (type at +14, bits 0-1 the loop) and their data. */
void clear_xm_loops(unsigned char *d, long size)
{
    if (size < 80 || read_u16_le_mem(d + 58) < 0x0104)
        return;
    int64_t pos = 60 + (int64_t)read_u32_le_mem(d + 60);
    for (unsigned p = read_u16_le_mem(d + 70); p > 0; p--) {
        if (pos + 9 > size)
            return;
        pos += (int64_t)read_u32_le_mem(d + pos) + read_u16_le_mem(d + pos + 7);
    }
    for (unsigned i = read_u16_le_mem(d + 72); i > 0; i--) {
        if (pos + 29 > size)
            return;
        uint32_t inst_size = read_u32_le_mem(d + pos);
        unsigned nsamples = read_u16_le_mem(d + pos + 27);
        if (inst_size < 29 || nsamples > 32)
            return;
        int64_t header = pos + inst_size, data_bytes = 0;
        for (unsigned j = 0; j < nsamples; j++, header += 40) {
            if (header + 40 > size)
                return;
            d[header + 14] &= ~3;
            uint32_t len = read_u32_le_mem(d + header);
            data_bytes += d[header + 17] == 0xad ? 16 + (len + 1) / 2 : len; /* 0xad: ADPCM */
        }
        pos = header + data_bytes;
    }
}

/* A copy of the module loaded with its loops cleared, or null. */
xmp_context load_unlooped(const MODKIT_MODULE *mod)
{
    const modkit_private *priv = mod->priv;
    unsigned char *copy = (unsigned char *)malloc(priv->size);
    if (!copy)
        return nullptr;
    memcpy(copy, priv->file, priv->size);
    switch (priv->family) {
    case FAMILY_XM:
        clear_xm_loops(copy, priv->size);
        break;
    case FAMILY_S3M:
        clear_s3m_loops(copy, priv->size);
        break;
    case FAMILY_MOD31:
        clear_mod_loops(copy, priv->size, 31);
        break;
    case FAMILY_MOD15:
        clear_mod_loops(copy, priv->size, 15);
        break;
    }
    xmp_context ctx = nullptr;
    if (modkit_detect_family(copy, priv->size, true) == priv->family) {
        ctx = xmp_create_context();
        if (ctx && xmp_load_module_from_memory(ctx, copy, priv->size) != 0) {
            xmp_free_context(ctx);
            ctx = nullptr;
        }
    }
    free(copy);
    if (ctx) {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        if (info.mod->smp != mod->samples) {
            xmp_release_module(ctx);
            xmp_free_context(ctx);
            ctx = nullptr;
        }
    }
    return ctx;
}

/* The rate at which sample n sounds middle C: its transpose and finetune
 * (1/128 semitone) in the first instrument that plays it. */
int sample_rate(const xmp_module *m, int n)
{
    for (int i = 0; i < m->ins; i++) {
        for (int j = 0; j < m->xxi[i].nsm; j++) {
            const xmp_subinstrument *sub = &m->xxi[i].sub[j];
            if (sub->sid == n)
                return (int)lround(C4_RATE * pow(2.0, (sub->xpo + sub->fin / 128.0) / 12.0));
        }
    }
    return (int)C4_RATE;
}

/* libxmp's signed native-order data as a SAMPLE in Allegro's unsigned form.
 * A sample whose data is missing from the file (libxmp then loads none) is
 * empty. */
SAMPLE *make_sample(const xmp_module *m, int n)
{
    const xmp_sample *xs = &m->xxs[n];
    bool wide = xs->flg & XMP_SAMPLE_16BIT;
    long len = xs->data && xs->len > 0 ? xs->len : 0;
    long bytes = len * (wide ? 2 : 1);
    SAMPLE *s = (SAMPLE *)calloc(1, sizeof(SAMPLE));
    unsigned char *data = (unsigned char *)malloc(bytes ? bytes : 1);
    if (!s || !data) {
        free(s);
        free(data);
        return nullptr;
    }
    if (bytes)
        memcpy(data, xs->data, bytes);
    if (wide) {
        uint16_t *w = (uint16_t *)data;
        for (long i = 0; i < len; i++)
            w[i] ^= 0x8000;
    } else {
        for (long i = 0; i < len; i++)
            data[i] ^= 0x80;
    }
    s->bits = wide ? 16 : 8;
    s->stereo = 0;
    s->freq = sample_rate(m, n);
    s->priority = 128;
    s->len = len;
    s->loop_start = 0;
    s->loop_end = len;
    s->data = data;
    return s;
}

void make_samples(MODKIT_MODULE *mod)
{
    modkit_private *priv = mod->priv;
    priv->sample = (SAMPLE **)calloc(mod->samples > 0 ? mod->samples : 1, sizeof(SAMPLE *));
    if (!priv->sample)
        return;
    /* Should the copy not load alike, the played module's data is the best
     * there is: only bytes past loop ends can differ. */
    xmp_context unlooped = load_unlooped(mod);
    xmp_module_info info;
    xmp_get_module_info(unlooped ? unlooped : priv->ctx, &info);
    for (int n = 0; n < mod->samples; n++)
        priv->sample[n] = make_sample(info.mod, n);
    if (unlooped) {
        xmp_release_module(unlooped);
        xmp_free_context(unlooped);
    }
}

} // namespace

SAMPLE *modkit_sample(MODKIT_MODULE *mod, int n)
{
    if (!mod || n < 0 || n >= mod->samples)
        return nullptr;
    if (!mod->priv->sample)
        make_samples(mod);
    return mod->priv->sample ? mod->priv->sample[n] : nullptr;
}

void modkit_free_samples(MODKIT_MODULE *mod)
{
    modkit_private *priv = mod->priv;
    for (int n = 0; priv->sample && n < mod->samples; n++) {
        if (priv->sample[n])
            free(priv->sample[n]->data);
        free(priv->sample[n]);
    }
    free(priv->sample);
    priv->sample = nullptr;
}
