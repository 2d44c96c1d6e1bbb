/*
 * dos_names: splitting and testing file names by DOS rules, and DOS drives
 * mapped to folders of the user's data directory.
 */
#include "platform/dos_names.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int is_separator(char c)
{
    return c == '\\' || c == '/';
}

int is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* Where quib keeps its data, without trailing slashes: $XDG_DATA_HOME/quib,
 * or the XDG default under the home directory. Null when neither is known. */
char *data_directory(void)
{
    const char *base = getenv("XDG_DATA_HOME");
    const char *tail = "/quib";
    /* The XDG rules: a relative path in the variable is invalid and ignored. */
    if (!base || base[0] != '/') {
        base = getenv("HOME");
        if (!base || !base[0]) {
            const struct passwd *pw = getpwuid(getuid());
            base = pw ? pw->pw_dir : nullptr;
        }
        if (!base || !base[0])
            return nullptr;
        tail = "/.local/share/quib";
    }
    size_t n = strlen(base);
    while (n > 0 && base[n - 1] == '/')
        n--;
    char *dir = (char *)malloc(n + strlen(tail) + 1);
    if (!dir)
        return nullptr;
    memcpy(dir, base, n);
    strcpy(dir + n, tail);
    return dir;
}

} // namespace

const char *dosname_final(const char *path)
{
    const char *final = path;
    if (is_ascii_letter(path[0]) && path[1] == ':')
        final = path + 2;
    for (const char *p = final; *p; p++)
        if (is_separator(*p))
            final = p + 1;
    return final;
}

const char *dosname_extension(const char *path)
{
    const char *p = dosname_final(path);
    while (*p == '.')
        p++;
    const char *dot = nullptr;
    for (; *p; p++)
        if (*p == '.')
            dot = p;
    return dot ? dot : p;
}

void dosname_lower(char *s)
{
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z')
            *s = (char)(*s - 'A' + 'a');
}

int dosname_file_exists(const char *path)
{
    struct stat st;
    if (*dosname_final(path) == '.')
        return 0;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

char *dosname_host_path(const char *dos_path)
{
    const char *rest = dos_path;
    char drive = 0;
    if (is_ascii_letter(dos_path[0]) && dos_path[1] == ':') {
        drive = dos_path[0];
        rest = dos_path + 2;
    } else if (is_separator(dos_path[0])) {
        drive = 'c';
    }

    char *data = nullptr;
    if (drive) {
        data = data_directory();
        if (!data)
            return nullptr;
    }
    size_t root_len = data ? strlen(data) + strlen("/drive_x/") : 0;
    char *host = (char *)malloc(root_len + strlen(rest) + 1);
    if (!host) {
        free(data);
        return nullptr;
    }
    char *out = host;
    if (data) {
        if (drive >= 'A' && drive <= 'Z')
            drive = (char)(drive - 'A' + 'a');
        out += sprintf(host, "%s/drive_%c/", data, drive);
        free(data);
        /* "c:tovik" is relative to drive C:'s current directory, which for
         * us is always its root. */
        while (is_separator(*rest))
            rest++;
    }
    char *dos_part = out;
    for (; *rest; rest++)
        *out++ = *rest == '\\' ? '/' : *rest;
    *out = '\0';
    dosname_lower(dos_part);
    return host;
}
