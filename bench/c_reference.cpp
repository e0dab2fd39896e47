/* The yardstick for a whole run: the fixes stage of korvane written as a
 * plain C program would do it, in the working folder korvane uses. For
 * each of the three fixes: read original.tmp whole into malloc'd memory,
 * read the search block, find its last occurrence among start positions 1
 * to N-M (memrchr on the block's first byte, then memcmp), and where it
 * counts copy the replacement block in and write the module back whole.
 * No pause, no console, no log; it prints the positions it found. The
 * rows (block files, guard byte, write offset) are korvane's own fix table,
 * so that both do the same work.
 *
 *   c_reference        (in a folder with original.tmp and block1..6.bin)
 *
 * C-style C++ only so that the project needs no C compiler. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A header of constants only: the target links nothing of korvane's. */
#include "../korvane/fixes/fix_table.hpp"

namespace {

struct Fix {
    char search[64];
    char replacement[64];
    int guard; /* a byte that must not come just before the occurrence, or -1 */
    long write_offset;
};

Fix fix_of(const FixDefinition& row) {
    Fix fix;
    snprintf(fix.search, sizeof fix.search, "%.*s", (int)row.search_file.size(), row.search_file.data());
    snprintf(fix.replacement, sizeof fix.replacement, "%.*s", (int)row.replacement_file.size(),
             row.replacement_file.data());
    fix.guard = row.guard ? *row.guard : -1;
    fix.write_offset = row.write_offset;
    return fix;
}

/* The whole file in malloc'd memory; *size gets its length. */
unsigned char* read_all(const char* name, size_t* size) {
    *size = 0;
    int fd = open(name, O_RDONLY);
    if (fd < 0) return NULL;
    struct stat status;
    unsigned char* bytes = NULL;
    if (fstat(fd, &status) == 0 && (bytes = (unsigned char*)malloc(status.st_size + 1)) != NULL) {
        size_t done = 0, want = (size_t)status.st_size;
        while (done < want) {
            ssize_t got = read(fd, bytes + done, want - done);
            if (got <= 0) break;
            done += (size_t)got;
        }
        *size = done;
    }
    close(fd);
    return bytes;
}

/* 0-based start of the last occurrence among starts 0 to n-m-1, or -1. */
long last_occurrence(const unsigned char* image, size_t n, const unsigned char* block, size_t m) {
    if (m == 0 || n <= m) return -1;
    size_t room = n - m; /* starts 0 .. room-1 */
    while (room > 0) {
        const unsigned char* hit = (const unsigned char*)memrchr(image, block[0], room);
        if (!hit) return -1;
        size_t start = (size_t)(hit - image);
        if (memcmp(hit, block, m) == 0) return (long)start;
        room = start;
    }
    return -1;
}

}  // namespace

int main(void) {
    for (const FixDefinition& row : FixTable) {
        const Fix fix = fix_of(row);
        size_t n, m;
        unsigned char* image = read_all("original.tmp", &n);
        unsigned char* block = read_all(fix.search, &m);
        long found = image && block ? last_occurrence(image, n, block, m) : -1;
        if (found >= 0 && fix.guard >= 0 && found >= 1 && image[found - 1] == fix.guard) found = -1;
        long target = found + fix.write_offset;
        if (found >= 0 && target >= 0) {
            size_t r;
            unsigned char* replacement = read_all(fix.replacement, &r);
            for (size_t i = 0; i < r && (size_t)target + i < n; ++i) image[target + i] = replacement[i];
            free(replacement);
            int fd = open("original.tmp", O_WRONLY);
            if (fd >= 0) {
                size_t done = 0;
                while (done < n) {
                    ssize_t put = pwrite(fd, image + done, n - done, (off_t)done);
                    if (put <= 0) break;
                    done += (size_t)put;
                }
                close(fd);
            }
            printf("%s at %lX, written\n", fix.search, (unsigned long)found + 1);
        } else {
            printf("%s not found\n", fix.search);
        }
        free(block);
        free(image);
    }
    return 0;
}
