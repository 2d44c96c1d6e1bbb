/*
 * midi_check: walks a MIDI file the way Allegro 4.4's load_midi, its
 * patch scan (load_patches) and its timer-driven player will, refusing
 * every byte they would read past the end of a track and every value that
 * would index past their tables.
 */
#include "player/midi_check.h"

#include "support/byte_order.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* Allegro's MIDI structure holds at most this many tracks. */
const unsigned MAX_TRACKS = 32;

/* Larger files are no MIDI files; they are not read whole. */
const long MAX_FILE_BYTES = 64L << 20;

/* A variable-length quantity of more bytes than this is no MIDI's. */
const int MAX_VAR_BYTES = 4;

/* One track's bytes and a read position in them. */
struct track_reader {
    const unsigned char *data;
    size_t len;
    size_t pos;
};

bool has(const track_reader *t, size_t n)
{
    return t->pos <= t->len && n <= t->len - t->pos;
}

/* A variable-length quantity at the position, as Allegro's parse_var_len
 * reads it (it never stops at a track's end). */
bool var_len(track_reader *t, uint32_t *value)
{
    uint32_t v = 0;
    for (int i = 0; i < MAX_VAR_BYTES; i++) {
        if (!has(t, 1))
            return false;
        unsigned char b = t->data[t->pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool skip(track_reader *t, uint32_t n)
{
    if (!has(t, n))
        return false;
    t->pos += n;
    return true;
}

/* Data bytes of channel messages index Allegro's 128-entry note, patch and
 * drum tables: each must be below 128. */
bool data_bytes_ok(const track_reader *t, size_t at, int count)
{
    for (int i = 0; i < count; i++)
        if (at + i >= t->len || t->data[at + i] & 0x80)
            return false;
    return true;
}

/* Data bytes after a channel status: Allegro's player steps by these. */
int channel_data_bytes(unsigned char status)
{
    switch (status >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xE:
        return 2;
    case 0xC:
    case 0xD:
        return 1;
    default:
        return 0;
    }
}

/* One event as the player's process_midi_event takes it. Sets *end at the
 * end-of-track meta event. */
bool player_event(track_reader *t, unsigned char *running, bool *end)
{
    if (!has(t, 1))
        return false;
    unsigned char event = t->data[t->pos++];
    if (event & 0x80) {
        if (event != 0xF0 && event != 0xF7 && event != 0xFF)
            *running = event;
        if (!has(t, 2)) /* it reads two bytes ahead, whatever the event */
            return false;
    } else {
        if (!has(t, 1))
            return false;
        event = *running;
        t->pos--; /* the byte read is the first data byte */
    }

    if (event < 0xF0) {
        int n = channel_data_bytes(event);
        if (n && !data_bytes_ok(t, t->pos, n))
            return false;
        return skip(t, (uint32_t)n);
    }
    uint32_t len = 0;
    switch (event) {
    case 0xF0:
    case 0xF7: /* sysex */
        return var_len(t, &len) && skip(t, len);
    case 0xF2: /* song position */
        return skip(t, 2);
    case 0xF3: /* song select */
        return skip(t, 1);
    case 0xFF: {
        if (!has(t, 1))
            return false;
        unsigned char type = t->data[t->pos++];
        if (!var_len(t, &len))
            return false;
        if (type == 0x2F) {
            *end = true;
            return true;
        }
        if (type == 0x51 && !has(t, 3)) /* the tempo's three bytes */
            return false;
        return skip(t, len);
    }
    default:
        return true;
    }
}

/* The player's walk: delta, event, delta, ... up to end of track, within
 * the track. *ticks is the time the track lasts. */
bool player_walk(track_reader t, uint64_t *ticks)
{
    unsigned char running = 0;
    uint32_t delta;
    uint64_t total = 0;
    if (!var_len(&t, &delta))
        return false;
    for (;;) {
        total += delta;
        bool end = false;
        if (!player_event(&t, &running, &end))
            return false;
        if (end) {
            *ticks = total;
            return true;
        }
        if (!var_len(&t, &delta))
            return false;
    }
}

/* The patch scan's walk (load_patches): the whole track, end-of-track
 * event or not, marking programs and drum notes in 128-entry tables. */
bool patch_walk(track_reader t)
{
    unsigned char running = 0;
    while (t.pos < t.len) {
        unsigned char event = t.data[t.pos];
        if (event & 0x80) {
            t.pos++;
            if (event != 0xF0 && event != 0xF7 && event != 0xFF)
                running = event;
        } else {
            event = running;
        }
        uint32_t len = 0;
        switch (event >> 4) {
        case 0xC:
            if (!data_bytes_ok(&t, t.pos, 1))
                return false;
            t.pos += 1;
            break;
        case 0x9:
            if ((event & 0x0F) == 9 && !data_bytes_ok(&t, t.pos, 1))
                return false;
            t.pos += 2;
            break;
        case 0x8:
        case 0xA:
        case 0xB:
        case 0xE:
            t.pos += 2;
            break;
        case 0xD:
            t.pos += 1;
            break;
        case 0xF:
            if (event == 0xF0 || event == 0xF7) {
                if (!var_len(&t, &len))
                    return false;
                t.pos += len;
            } else if (event == 0xF2) {
                t.pos += 2;
            } else if (event == 0xF3) {
                t.pos += 1;
            } else if (event == 0xFF) {
                t.pos += 1;
                if (!var_len(&t, &len))
                    return false;
                t.pos += len;
            }
            break;
        default:
            break;
        }
        uint32_t delta;
        if (t.pos < t.len && !var_len(&t, &delta))
            return false;
    }
    return true;
}

/* Where the MIDI header starts: 0, or after the RMID form of a RIFF file
 * as Allegro's loader finds it (it skips chunks by their stated length,
 * backwards too, until it meets the form type "RMID"). */
bool header_offset(const unsigned char *data, size_t size, size_t *offset)
{
    if (size < 4 || memcmp(data, "RIFF", 4) != 0) {
        *offset = 0;
        return true;
    }
    if (size < 8)
        return false;
    size_t pos = 8; /* after the RIFF size, which it does not use */
    for (;;) {
        if (size - pos < 4)
            return false;
        bool rmid = memcmp(data + pos, "RMID", 4) == 0;
        pos += 4;
        if (rmid)
            break;
        if (size - pos < 4)
            return false;
        uint32_t len = read_u32_le_mem(data + pos);
        pos += 4;
        if (len > size - pos) /* negative, or past the end */
            return false;
        pos += len;
    }
    pos += 8; /* the "data" chunk's tag and length, taken on trust */
    if (pos > size)
        return false;
    *offset = pos;
    return true;
}

} // namespace

int midi_bytes_safe(const unsigned char *data, size_t size)
{
    size_t pos;
    if (!data || !header_offset(data, size, &pos))
        return 0;
    /* "MThd", a length Allegro ignores, format, tracks, division. */
    if (size - pos < 14 || memcmp(data + pos, "MThd", 4) != 0)
        return 0;
    const unsigned char *h = data + pos + 8;
    unsigned format = (unsigned)read_u16_be_mem(h);
    unsigned tracks = (unsigned)read_u16_be_mem(h + 2);
    unsigned division = (unsigned)read_u16_be_mem(h + 4);
    if (format > 1 || tracks < 1 || tracks > MAX_TRACKS)
        return 0;
    if (division == 0) /* the player divides by it */
        return 0;
    pos += 14;

    uint64_t longest = 0;
    for (unsigned c = 0; c < tracks; c++) {
        if (size - pos < 8 || memcmp(data + pos, "MTrk", 4) != 0)
            return 0;
        uint32_t len = read_u32_be_mem(data + pos + 4);
        pos += 8;
        if (len > size - pos)
            return 0;
        track_reader t = {data + pos, len, 0};
        uint64_t ticks = 0;
        if (!player_walk(t, &ticks) || !patch_walk(t))
            return 0;
        if (ticks > longest)
            longest = ticks;
        pos += len;
    }
    /* Looped, a song of no length restarts at once, for ever, inside the
     * timer: nothing would ever end it. */
    return longest > 0;
}

int midi_file_safe(const char *filename)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return 0;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    unsigned char *buf = nullptr;
    bool bad = size < 0 || size > MAX_FILE_BYTES || fseek(f, 0, SEEK_SET) != 0;
    if (!bad) {
        buf = (unsigned char *)malloc(size > 0 ? (size_t)size : 1);
        bad = !buf || fread(buf, 1, (size_t)size, f) != (size_t)size;
    }
    fclose(f);
    int safe = !bad && midi_bytes_safe(buf, (size_t)size);
    free(buf);
    return safe;
}
