/*
 * text_lines: DOS-style path names, and lines and words of plain text read
 * through a FILE stream. ASCII only, whatever the locale; a read error ends
 * a read like the end of the file. The edge cases are in text_lines_test.cpp.
 */
#ifndef QUIB_SUPPORT_TEXT_LINES_H
#define QUIB_SUPPORT_TEXT_LINES_H

#include <cstdio>

/* The size of a line buffer: 255 bytes of text and the ending zero byte. */
enum { TEXT_LINE_SIZE = 256 };

/* fix_path:
 *  Turns each '/' into '\' and each 'A'..'Z' into lower case, in place. */
void fix_path(char *path);

/* get_line:
 *  Reads up to 255 bytes of a line (fgets) and drops the last byte read,
 *  whatever it is. Gives line, or null when nothing could be read. */
char *get_line(FILE *stream, char *line);

/* find_word:
 *  Reads whole words until one equals key or the stream ends; then, when
 *  skip_rest is nonzero, discards up to 255 bytes of the current line. */
void find_word(FILE *stream, const char *key, int skip_rest);

#endif /* QUIB_SUPPORT_TEXT_LINES_H */
