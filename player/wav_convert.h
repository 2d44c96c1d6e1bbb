/*
 * wav_convert: turns the sample frames of any WAV encoding the player
 * knows into what Allegro plays: 8- or 16-bit, mono or stereo, unsigned.
 *
 * 8-bit integer mono and stereo stay 8-bit and are copied. Everything else
 * becomes 16-bit: 16-bit values are copied; deeper integers and floats are
 * scaled to 16 bits (full scale 1.0 = 32768) and rounded with triangular
 * dither of one step either way, except where a value is already a whole
 * 16-bit step (digital silence and 16-bit material in a wider container
 * stay exact); results beyond the 16-bit range are clipped, never wrapped.
 * A-law and mu-law are expanded by G.711. Three to eight channels are
 * downmixed to stereo: front left and right whole to their side, centres
 * (front, back, top) at 0.7071 to both, side and back channels at 0.7071
 * to their side, the LFE channel left out; each side is then divided by
 * the sum of its coefficients, so the mix never clips. Channels are
 * placed by the extensible channel mask, or by the usual order for their
 * number (FL FR FC LFE BL BR SL SR).
 */
#ifndef QUIB_PLAYER_WAV_CONVERT_H
#define QUIB_PLAYER_WAV_CONVERT_H

#include "player/wav_chunks.h"

#include <cstddef>
#include <cstdint>

/* Most channels a file may have to be played. */
#define WAV_MAX_CHANNELS 8

struct wav_convert {
    wav_encoding encoding;
    unsigned value_bytes;           /* bytes of one input value */
    unsigned channels;              /* input channels */
    unsigned frame_bytes;           /* input bytes per frame (block align) */
    unsigned out_bits;              /* 8 or 16 */
    unsigned out_channels;          /* 1 or 2 */
    float mix[2][WAV_MAX_CHANNELS]; /* downmix weights, when channels > 2 */
    uint32_t dither;                /* state of the dither's noise generator */
};

/* wav_convert_init:
 *  Sets c up for the format in info. Returns 0 (c unusable) when the
 *  encoding is unknown or the channels are not 1 to 8. */
int wav_convert_init(wav_convert *c, const wav_info *info);

/* wav_out_frame_bytes:
 *  Bytes of one output frame: out_bits / 8 times out_channels. */
unsigned wav_out_frame_bytes(const wav_convert *c);

/* wav_convert_frame:
 *  Converts one input frame (frame_bytes at in) into out_channels values
 *  of Allegro's unsigned form in values (8-bit: 0..255, 16-bit: 0..65535,
 *  silence at 128 and 32768). */
void wav_convert_frame(wav_convert *c, const unsigned char *in, unsigned values[2]);

/* wav_store_value:
 *  Stores one output value at out (one byte, or two little-endian);
 *  returns the bytes stored. */
size_t wav_store_value(const wav_convert *c, unsigned value, unsigned char *out);

#endif /* QUIB_PLAYER_WAV_CONVERT_H */
