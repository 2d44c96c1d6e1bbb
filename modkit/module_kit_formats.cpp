/*
 * module_kit_formats: the header tests of the formats the module kit
 * accepts, done before libxmp sees a file.
 *
 * libxmp tries the format tests of all its loaders in turn until one takes
 * the file, and several tests of formats we refuse write outside their
 * buffers on a hostile file (libxmp 4.5.0: the MED tests read a title
 * length from the file). So the file reaches libxmp only when one of the
 * accepted formats' own tests, redone here from the same header fields,
 * takes it: libxmp then stops at that test or at one before it (XM, MOD,
 * Startrekker, Soundtracker, IT, S3M in its order), never at a later one.
 */
#include "modkit/module_kit_internal.h"

#include "support/byte_order.h"

#include <cctype>
#include <cstring>

namespace {

/* A name field as trackers write it: no control codes but backspace, no
 * bytes above 0x7f. */
bool plain_name(const unsigned char *s, int n)
{
    for (int i = 0; i < n; i++) {
        if (s[i] > 0x7f || (s[i] > 0 && s[i] < 32 && s[i] != 0x08))
            return false;
    }
    return true;
}

bool is_xm(const unsigned char *d, long size)
{
    return size >= 17 && memcmp(d, "Extended Module: ", 17) == 0;
}

bool is_s3m(const unsigned char *d, long size)
{
    return size >= 48 && memcmp(d + 44, "SCRM", 4) == 0 && d[29] == 0x10;
}

/* Startrekker: "FLT" or "EXO", then 4, 8 or M, at 1080. */
bool is_startrekker(const unsigned char *d, long size)
{
    if (size < 1084)
        return false;
    const unsigned char *sig = d + 1080;
    return (memcmp(sig, "FLT", 3) == 0 || memcmp(sig, "EXO", 3) == 0) &&
           (sig[3] == '4' || sig[3] == '8' || sig[3] == 'M');
}

/* Pattern data of a 31-sample MOD whose sample numbers stay below 32. */
bool mod_pattern_plain(const unsigned char *p)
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
bool is_mod31(const unsigned char *d, long size)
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
        sample_bytes += 2L * read_u16_be_mem(h + 22); /* length in words */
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

bool st_period(int p)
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
bool st_samples_sane(const unsigned char *d, long *bytes)
{
    for (int i = 0; i < 15; i++) {
        const unsigned char *h = d + 20 + 30 * i;
        unsigned len = read_u16_be_mem(h + 22), finetune = h[24], volume = h[25];
        unsigned loop_start = read_u16_be_mem(h + 26), loop_len = read_u16_be_mem(h + 28);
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
bool is_mod15(const unsigned char *d, long size)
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
            used += 2L * read_u16_be_mem(d + 20 + 30 * i + 22);
        if (size < 600 + 1024L * patterns + used)
            return false;
    }
    return true;
}

} // namespace

bool modkit_header_accepted(const unsigned char *d, long size, bool mod15)
{
    return is_xm(d, size) || is_mod31(d, size) || is_startrekker(d, size) ||
           (mod15 && is_mod15(d, size)) || is_s3m(d, size);
}
