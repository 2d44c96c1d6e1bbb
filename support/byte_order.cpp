/*
 * byte_order: byte-by-byte integer readers and writers for FILE streams,
 * and the readers' memory forms.
 *
 * Readers combine the raw fgetc results without masking them, so EOF (-1)
 * fills the bits above a missing byte with ones. The combining is done on
 * unsigned values: shifting a negative int left is undefined in C++17.
 * Stream and memory readers share it; only where the bytes come from
 * differs.
 */
#include "support/byte_order.h"

namespace {

/* One fgetc result, EOF included, as the unsigned bits it contributes. */
uint32_t raw(FILE *stream)
{
    // fgetc gives 0..255 or EOF (-1); the cast turns EOF into 0xffffffff, so when it is shifted
    // into place it sets every bit from its byte's position upward.
    return (uint32_t)fgetc(stream);
}

/* Bytes (or raw fgetc results) in the order they were read, combined. */
uint32_t le16(uint32_t r0, uint32_t r1)
{
    // The first byte read is the low byte: 0x34 then 0x12 gives 0x1234. If the second read was
    // EOF, the result is 0xffffff34, and read_u16_le masks that to 0xff34.
    return r0 | (r1 << 8);
}

// The first byte read is the high byte: 0x12 then 0x34 gives 0x1234.
uint32_t be16(uint32_t r0, uint32_t r1)
{
    return (r0 << 8) | r1;
}

// If the third read was EOF, (0xffffffff << 16) fills bits 16..31 with ones, whatever the fourth
// read gives.
uint32_t le32(uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3)
{
    return r0 | (r1 << 8) | (r2 << 16) | (r3 << 24);
}

uint32_t be32(uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3)
{
    return (r0 << 24) | (r1 << 16) | (r2 << 8) | r3;
}

// Expects u in 0..0xffff. For example, 0xfffe gives 65534 - 65536 = -2, and 0x7fff stays 32767.
int sign16(uint32_t u)
{
    return u >= 0x8000u ? (int)u - 0x10000 : (int)u;
}

int32_t sign32(uint32_t u)
{
    /* Converting an out-of-range value to int32_t is implementation-defined
     * before C++20; build the negative value from in-range parts instead. */
    if (u <= 0x7fffffffu)
        return (int32_t)u;
    // 0xffffffff gives -(0) - 1 = -1, and 0x80000000 gives -(0x7fffffff) - 1 = INT32_MIN. No
    // intermediate value leaves the int32_t range.
    return -(int32_t)(0xffffffffu - u) - 1;
}

void put(uint32_t value, int shift, FILE *stream)
{
    // Only the byte at shift is written. The fputc result is dropped, so a failure shows only in
    // the stream's error indicator.
    fputc((int)((value >> shift) & 0xffu), stream);
}

// Every element is read even after the end of the stream. The (T) cast keeps the reader's low
// bits, so at EOF read_u8 stores 255 and read_s8 stores -1.
template <typename T, typename R> int read_array(T *buf, int n, FILE *stream, R (*reader)(FILE *))
{
    for (int i = 0; i < n; i++)
        buf[i] = (T)reader(stream);
    // feof is tested once here, so the result says whether the end was reached at any point during
    // the n reads.
    return feof(stream) ? 0 : 1;
}

// W is deduced from writer, and each element is converted to it implicitly.
template <typename T, typename W>
void write_array(const T *buf, int n, FILE *stream, void (*writer)(W, FILE *))
{
    for (int i = 0; i < n; i++)
        writer(buf[i], stream);
}

} // namespace

int read_s8(FILE *stream)
{
    // Masking before the sign test makes EOF 0xff, which is then returned as -1.
    int c = fgetc(stream) & 0xff;
    return c >= 0x80 ? c - 0x100 : c;
}

int read_u8(FILE *stream)
{
    // Masking makes EOF come back as 255, the same as a real 0xff byte.
    return fgetc(stream) & 0xff;
}

int read_u16_le(FILE *stream)
{
    // The two reads are separate statements so that r0 is read first. The order of evaluating
    // function arguments is unspecified, so le16(raw(), raw()) could read the bytes in the other
    // order.
    uint32_t r0 = raw(stream);
    uint32_t r1 = raw(stream);
    // The mask keeps the result in 0..65535 even when EOF set the upper bits.
    return (int)(le16(r0, r1) & 0xffffu);
}

int read_u16_be(FILE *stream)
{
    uint32_t r0 = raw(stream);
    uint32_t r1 = raw(stream);
    return (int)(be16(r0, r1) & 0xffffu);
}

int read_s16_le(FILE *stream)
{
    return sign16((uint32_t)read_u16_le(stream));
}

int read_s16_be(FILE *stream)
{
    return sign16((uint32_t)read_u16_be(stream));
}

uint32_t read_u32_le(FILE *stream)
{
    // These are separate statements for the same reason as in read_u16_le: the bytes must be read
    // in stream order.
    uint32_t r0 = raw(stream);
    uint32_t r1 = raw(stream);
    uint32_t r2 = raw(stream);
    uint32_t r3 = raw(stream);
    return le32(r0, r1, r2, r3);
}

uint32_t read_u32_be(FILE *stream)
{
    uint32_t r0 = raw(stream);
    uint32_t r1 = raw(stream);
    uint32_t r2 = raw(stream);
    uint32_t r3 = raw(stream);
    return be32(r0, r1, r2, r3);
}

int32_t read_s32_le(FILE *stream)
{
    return sign32(read_u32_le(stream));
}

int32_t read_s32_be(FILE *stream)
{
    return sign32(read_u32_be(stream));
}

uint32_t read_u32_le_halves(FILE *stream)
{
    // Each half is masked on its own, so a missing byte spoils only its half. For example, EOF as
    // the fourth byte leaves lo intact and makes hi 0xffXX.
    uint32_t lo = (uint32_t)read_u16_le(stream);
    uint32_t hi = (uint32_t)read_u16_le(stream);
    return lo | (hi << 16);
}

uint32_t read_u32_be_halves(FILE *stream)
{
    // The high half comes first in the stream, so it is read first.
    uint32_t hi = (uint32_t)read_u16_be(stream);
    uint32_t lo = (uint32_t)read_u16_be(stream);
    return (hi << 16) | lo;
}

int32_t read_s32_le_halves(FILE *stream)
{
    return sign32(read_u32_le_halves(stream));
}

int32_t read_s32_be_halves(FILE *stream)
{
    return sign32(read_u32_be_halves(stream));
}

int read_u16_le_mem(const uint8_t *p)
{
    // Bytes from memory are already in 0..255, so no mask is needed.
    return (int)le16(p[0], p[1]);
}

int read_u16_be_mem(const uint8_t *p)
{
    return (int)be16(p[0], p[1]);
}

int read_s16_le_mem(const uint8_t *p)
{
    // le16 of two bytes never exceeds 0xffff, so it is within the range sign16 expects.
    return sign16(le16(p[0], p[1]));
}

int read_s16_be_mem(const uint8_t *p)
{
    return sign16(be16(p[0], p[1]));
}

uint32_t read_u32_le_mem(const uint8_t *p)
{
    return le32(p[0], p[1], p[2], p[3]);
}

uint32_t read_u32_be_mem(const uint8_t *p)
{
    return be32(p[0], p[1], p[2], p[3]);
}

int32_t read_s32_le_mem(const uint8_t *p)
{
    return sign32(le32(p[0], p[1], p[2], p[3]));
}

int32_t read_s32_be_mem(const uint8_t *p)
{
    return sign32(be32(p[0], p[1], p[2], p[3]));
}

void write_u8(uint8_t value, FILE *stream)
{
    put(value, 0, stream);
}

void write_s8(int8_t value, FILE *stream)
{
    write_u8((uint8_t)value, stream);
}

// The low byte goes first: 0x1234 is written as 34 12.
void write_u16_le(uint16_t value, FILE *stream)
{
    put(value, 0, stream);
    put(value, 8, stream);
}

void write_u16_be(uint16_t value, FILE *stream)
{
    // The high byte goes first: 0x1234 is written as 12 34.
    put(value, 8, stream);
    put(value, 0, stream);
}

void write_s16_le(int16_t value, FILE *stream)
{
    // Conversion to uint16_t is modulo 2^16, so -2 becomes 0xfffe and is written as fe ff.
    write_u16_le((uint16_t)value, stream);
}

void write_s16_be(int16_t value, FILE *stream)
{
    write_u16_be((uint16_t)value, stream);
}

void write_u32_le(uint32_t value, FILE *stream)
{
    // 0x12345678 is written as 78 56 34 12.
    put(value, 0, stream);
    put(value, 8, stream);
    put(value, 16, stream);
    put(value, 24, stream);
}

void write_u32_be(uint32_t value, FILE *stream)
{
    put(value, 24, stream);
    put(value, 16, stream);
    put(value, 8, stream);
    put(value, 0, stream);
}

void write_s32_le(int32_t value, FILE *stream)
{
    // Conversion to uint32_t is modulo 2^32, so the bit pattern is kept.
    write_u32_le((uint32_t)value, stream);
}

void write_s32_be(int32_t value, FILE *stream)
{
    write_u32_be((uint32_t)value, stream);
}

void write_u32_le_halves(uint32_t value, FILE *stream)
{
    // The low half goes first and each half is written low byte first, which gives the same four
    // bytes as write_u32_le.
    write_u16_le((uint16_t)(value & 0xffffu), stream);
    write_u16_le((uint16_t)(value >> 16), stream);
}

void write_u32_be_halves(uint32_t value, FILE *stream)
{
    // The high half goes first and each half is written high byte first, which matches
    // write_u32_be byte for byte.
    write_u16_be((uint16_t)(value >> 16), stream);
    write_u16_be((uint16_t)(value & 0xffffu), stream);
}

void write_s32_le_halves(int32_t value, FILE *stream)
{
    write_u32_le_halves((uint32_t)value, stream);
}

void write_s32_be_halves(int32_t value, FILE *stream)
{
    write_u32_be_halves((uint32_t)value, stream);
}

int read_s8_array(int8_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_s8);
}

int read_u8_array(uint8_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_u8);
}

int read_s16_le_array(int16_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_s16_le);
}

int read_s16_be_array(int16_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_s16_be);
}

int read_u16_le_array(uint16_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_u16_le);
}

int read_u16_be_array(uint16_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_u16_be);
}

int read_s32_le_array(int32_t *buf, int n, FILE *stream)
{
    // 32-bit arrays use the _halves readers, so a short read at the end spoils only the half in
    // which it falls.
    return read_array(buf, n, stream, read_s32_le_halves);
}

int read_s32_be_array(int32_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_s32_be_halves);
}

int read_u32_le_array(uint32_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_u32_le_halves);
}

int read_u32_be_array(uint32_t *buf, int n, FILE *stream)
{
    return read_array(buf, n, stream, read_u32_be_halves);
}

void write_s8_array(const int8_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_s8);
}

void write_u8_array(const uint8_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_u8);
}

void write_s16_le_array(const int16_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_s16_le);
}

void write_s16_be_array(const int16_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_s16_be);
}

void write_u16_le_array(const uint16_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_u16_le);
}

void write_u16_be_array(const uint16_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_u16_be);
}

void write_s32_le_array(const int32_t *buf, int n, FILE *stream)
{
    // The _halves writer produces the same bytes as write_s32_le.
    write_array(buf, n, stream, write_s32_le_halves);
}

void write_s32_be_array(const int32_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_s32_be_halves);
}

void write_u32_le_array(const uint32_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_u32_le_halves);
}

void write_u32_be_array(const uint32_t *buf, int n, FILE *stream)
{
    write_array(buf, n, stream, write_u32_be_halves);
}
