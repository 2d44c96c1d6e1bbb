/*
 * byte_order: integers in a stated byte order on a FILE stream, and the
 * same readers over bytes already in memory (the _mem forms).
 *
 * Every transfer is byte by byte through fgetc/fputc, so files come out the
 * same on any host. The stream is last, as with fputc. Nothing here checks
 * the stream: a read past the end is not detected, and each missing byte
 * (EOF, -1) sets every bit from its own position to the top of the unit
 * being assembled (the 16-bit value, each half of a _halves read, or the
 * whole 32-bit value). Callers that must know test feof() afterwards.
 */
#ifndef QUIB_SUPPORT_BYTE_ORDER_H
#define QUIB_SUPPORT_BYTE_ORDER_H

#include <cstdint>
#include <cstdio>

/* read_s8, read_u8:
 *  One byte: -128..127 or 0..255. At end of stream -1 and 255. */
int read_s8(FILE *stream);
int read_u8(FILE *stream);

/* read_[su]16_le, read_[su]16_be:
 *  Two bytes, least or most significant first; the unsigned forms give
 *  0..65535, the signed forms sign-extend bit 15. */
int read_s16_le(FILE *stream);
int read_s16_be(FILE *stream);
int read_u16_le(FILE *stream);
int read_u16_be(FILE *stream);

/* read_[su]32_le, read_[su]32_be:
 *  Four bytes in one 32-bit unit; the signed forms give the same bits as
 *  their unsigned twins. */
int32_t read_s32_le(FILE *stream);
int32_t read_s32_be(FILE *stream);
uint32_t read_u32_le(FILE *stream);
uint32_t read_u32_be(FILE *stream);

/* read_[su]32_le_halves, read_[su]32_be_halves:
 *  The same values on complete data, assembled from two 16-bit reads of
 *  that byte order, so a short read spoils only the half it falls in. */
int32_t read_s32_le_halves(FILE *stream);
int32_t read_s32_be_halves(FILE *stream);
uint32_t read_u32_le_halves(FILE *stream);
uint32_t read_u32_be_halves(FILE *stream);

/* read_[su]16_le_mem, read_[su]16_be_mem, read_[su]32_le_mem,
 * read_[su]32_be_mem:
 *  The values their FILE twins give on complete data, from the bytes at p.
 *  p must hold the whole unit: exactly 2 or 4 bytes are read, nothing is
 *  checked. */
int read_s16_le_mem(const uint8_t *p);
int read_s16_be_mem(const uint8_t *p);
int read_u16_le_mem(const uint8_t *p);
int read_u16_be_mem(const uint8_t *p);
int32_t read_s32_le_mem(const uint8_t *p);
int32_t read_s32_be_mem(const uint8_t *p);
uint32_t read_u32_le_mem(const uint8_t *p);
uint32_t read_u32_be_mem(const uint8_t *p);

/* write_*:
 *  Write the value's low bytes in the named order, one fputc each. Signed
 *  and unsigned forms of one width and order write the same bytes. Write
 *  errors are left in the stream's error indicator. */
void write_s8(int8_t value, FILE *stream);
void write_u8(uint8_t value, FILE *stream);
void write_s16_le(int16_t value, FILE *stream);
void write_s16_be(int16_t value, FILE *stream);
void write_u16_le(uint16_t value, FILE *stream);
void write_u16_be(uint16_t value, FILE *stream);
void write_s32_le(int32_t value, FILE *stream);
void write_s32_be(int32_t value, FILE *stream);
void write_u32_le(uint32_t value, FILE *stream);
void write_u32_be(uint32_t value, FILE *stream);
void write_s32_le_halves(int32_t value, FILE *stream);
void write_s32_be_halves(int32_t value, FILE *stream);
void write_u32_le_halves(uint32_t value, FILE *stream);
void write_u32_be_halves(uint32_t value, FILE *stream);

/* read_*_array:
 *  Read n elements into buf (packed, native form) with the scalar reader of
 *  that name (the _halves readers for 32 bits), never stopping early. Give
 *  1, or 0 when the stream's end-of-file indicator is set afterwards; feof
 *  is tested once, after the last element, also when n is 0 or negative. */
int read_s8_array(int8_t *buf, int n, FILE *stream);
int read_u8_array(uint8_t *buf, int n, FILE *stream);
int read_s16_le_array(int16_t *buf, int n, FILE *stream);
int read_s16_be_array(int16_t *buf, int n, FILE *stream);
int read_u16_le_array(uint16_t *buf, int n, FILE *stream);
int read_u16_be_array(uint16_t *buf, int n, FILE *stream);
int read_s32_le_array(int32_t *buf, int n, FILE *stream);
int read_s32_be_array(int32_t *buf, int n, FILE *stream);
int read_u32_le_array(uint32_t *buf, int n, FILE *stream);
int read_u32_be_array(uint32_t *buf, int n, FILE *stream);

/* write_*_array:
 *  Write n elements of buf with the scalar writer of that name (the
 *  _halves writers for 32 bits); nothing when n is 0 or negative. */
void write_s8_array(const int8_t *buf, int n, FILE *stream);
void write_u8_array(const uint8_t *buf, int n, FILE *stream);
void write_s16_le_array(const int16_t *buf, int n, FILE *stream);
void write_s16_be_array(const int16_t *buf, int n, FILE *stream);
void write_u16_le_array(const uint16_t *buf, int n, FILE *stream);
void write_u16_be_array(const uint16_t *buf, int n, FILE *stream);
void write_s32_le_array(const int32_t *buf, int n, FILE *stream);
void write_s32_be_array(const int32_t *buf, int n, FILE *stream);
void write_u32_le_array(const uint32_t *buf, int n, FILE *stream);
void write_u32_be_array(const uint32_t *buf, int n, FILE *stream);

#endif /* QUIB_SUPPORT_BYTE_ORDER_H */
