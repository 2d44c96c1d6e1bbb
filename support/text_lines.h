/*
 * text_lines: DOS-style path names, and lines and words of plain text read
 * through a FILE stream.
 *
 * Bytes are single characters; only 'A'..'Z' count as upper case, and
 * white space is the six bytes blank, tab, line feed, vertical tab, form
 * feed and carriage return, whatever the locale. None of these functions
 * reports anything: a read error ends a read like the end of the file.
 */
#ifndef QUIB_SUPPORT_TEXT_LINES_H
#define QUIB_SUPPORT_TEXT_LINES_H

#include <cstdio>

/* The size of a line buffer: 255 bytes of text and the ending zero byte. */
enum { TEXT_LINE_SIZE = 256 };

/* fix_path:
 *  Rewrites path in place for DOS: each '/' becomes '\' and each 'A'..'Z'
 *  its lower-case letter. Other bytes (128 and above too) stay; the length
 *  does not change. */
void fix_path(char *path);

/* get_line:
 *  Reads one line into line (TEXT_LINE_SIZE bytes) with fgets, at most 255
 *  bytes up to and including a line feed, then drops the last byte read,
 *  whatever it is: the line feed of a whole line, the 255th byte of a
 *  longer line (the next call goes on with the rest), the last character
 *  of a final line without a line feed. A carriage return before the line
 *  feed stays. A line whose first byte is a zero byte comes back as the
 *  empty string with nothing dropped. Gives line, or null when no byte
 *  could be read. */
char *get_line(FILE *stream, char *line);

/* find_word:
 *  Reads words (runs of bytes without white space, as fscanf's "%s" takes
 *  them) until one equals key, exactly and case-sensitively, or the stream
 *  ends. Found, the stream stands just behind that word; otherwise at the
 *  end. Then, when skip_rest is nonzero, reads and discards up to 255
 *  further bytes of the current line, its line feed included (fgets), so a
 *  long rest of the line is skipped only in part.
 *
 *  Words are compared whole, at any length: a word longer than 255 bytes is
 *  read through and compared in full, never cut into pieces, so no piece of
 *  it can match a shorter key and the stream ends up behind the whole word.
 *  As with strcmp, a zero byte ends a word's text for the comparison (the
 *  bytes up to the next white space are still read), but a word that begins
 *  with a zero byte matches no key. An empty key, or one holding white
 *  space, never matches. The caller is not told whether the
 *  key was found. */
void find_word(FILE *stream, const char *key, int skip_rest);

#endif /* QUIB_SUPPORT_TEXT_LINES_H */
