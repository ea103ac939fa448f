/* The floor of a single run: a static C program that does only what a run
 * must do to replace one file, with the bytes of that file built in (the
 * file named by BYTES_FILE when it is compiled, see single_vs_cp.py).
 *
 *   floor TARGET [--no-sync]
 *
 * writes the bytes to TARGET.floor-tmp beside TARGET, syncs it, renames it
 * over TARGET and syncs the folder; with --no-sync it skips both syncs.
 * Exit status 0, or 1 after a message on standard error. */
/* open(2)'s O_CLOEXEC and O_DIRECTORY. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef BYTES_FILE
#error "compile with -DBYTES_FILE='\"path\"': the file whose bytes the floor writes"
#endif

/* The bytes, from the assembler's .incbin, between two symbols. */
__asm__(".section .rodata\n"
        ".global floor_bytes\nfloor_bytes:\n"
        ".incbin \"" BYTES_FILE "\"\n"
        ".global floor_bytes_end\nfloor_bytes_end:\n"
        ".previous\n");
extern const char floor_bytes[];
extern const char floor_bytes_end[];

static int fail(const char *what, const char *path) {
    perror(path);
    fprintf(stderr, "floor: %s failed\n", what);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "--no-sync") != 0)) {
        fputs("usage: floor TARGET [--no-sync]\n", stderr);
        return 1;
    }
    const char *target = argv[1];
    const int sync = argc == 2;
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.floor-tmp", target) >= (int)sizeof temporary)
        return fail("naming", target);
    const char *slash = strrchr(target, '/');
    char folder[4096] = ".";
    if (slash != NULL) {
        const size_t length = slash == target ? 1 : (size_t)(slash - target);
        if (length >= sizeof folder) return fail("naming", target);
        memcpy(folder, target, length);
        folder[length] = '\0';
    }

    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open", temporary);
    const size_t size = (size_t)(floor_bytes_end - floor_bytes);
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, floor_bytes + done, size - done);
        if (n <= 0) return fail("write", temporary);
        done += (size_t)n;
    }
    if (sync && fsync(fd) != 0) return fail("fsync", temporary);
    if (close(fd) != 0) return fail("close", temporary);
    if (rename(temporary, target) != 0) return fail("rename", target);
    if (sync) {
        const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || fsync(dir) != 0 || close(dir) != 0) return fail("fsync", folder);
    }
    return 0;
}
