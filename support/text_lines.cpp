/*
 * text_lines: path rewriting, line reading and word search on FILE streams.
 */
#include "support/text_lines.h"

#include <cstring>

namespace {

bool is_white(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Reads the next word byte by byte, comparing as it goes, so that no word
 * is too long for a buffer. 1 when it equals key, 0 when not, -1 when no
 * word is left. The white space byte that ends a word is put back, which
 * leaves the stream just behind the word, as fscanf does. */
int next_word_is(FILE *stream, const char *key)
{
    int c;
    do {
        c = getc(stream);
    } while (c != EOF && is_white(c));
    if (c == EOF)
        return -1;

    const unsigned char *k = (const unsigned char *)key;
    bool same = true;
    bool text_ended = false; /* a zero byte: strcmp would stop here */
    for (; c != EOF && !is_white(c); c = getc(stream)) {
        if (text_ended)
            continue;
        if (c == 0)
            text_ended = true;
        else if (same && *k == c)
            k++;
        else
            same = false;
    }
    if (c != EOF)
        ungetc(c, stream);
    /* A word whose text is empty (it begins with a zero byte) matches
     * nothing, the empty key included. */
    return same && *k == 0 && k != (const unsigned char *)key;
}

} // namespace

void fix_path(char *path)
{
    for (; *path; path++) {
        if (*path == '/')
            *path = '\\';
        if (*path >= 'A' && *path <= 'Z')
            *path = (char)(*path - 'A' + 'a');
    }
}

char *get_line(FILE *stream, char *line)
{
    if (!fgets(line, TEXT_LINE_SIZE, stream))
        return nullptr;
    size_t len = strlen(line);
    if (len > 0)
        line[len - 1] = '\0';
    return line;
}

void find_word(FILE *stream, const char *key, int skip_rest)
{
    bool found = false;

    while (!feof(stream) && !found) {
        int is_key = next_word_is(stream, key);
        if (is_key < 0)
            break;
        found = is_key == 1;
    }

    if (skip_rest) {
        char rest[TEXT_LINE_SIZE];
        /* Thrown away; at the end of the stream there is nothing to skip. */
        if (!fgets(rest, sizeof(rest), stream))
            return;
    }
}
