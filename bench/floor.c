/* The floor the host program is measured against: a plain program that listens on
 * a loopback TCP port, takes one caller and answers it with the bytes the host
 * program sent in the same run, doing nothing but blocking reads and writes.
 *
 * usage: floor PORT ANSWERS [loop]
 * ANSWERS holds chunks, each a 4-byte little-endian length and its bytes. The first
 * chunk goes out as the caller connects, the next one after each byte the caller
 * sends. When the chunks run out the floor hangs up, or with "loop" it answers
 * every further byte with the last chunk again. It ends when the caller hangs up.
 * It prints "ready" on its standard output once it listens.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int write_all(int fd, const unsigned char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: floor PORT ANSWERS [loop]\n");
        return 2;
    }
    int loop = argc > 3 && strcmp(argv[3], "loop") == 0;
    FILE *f = fopen(argv[2], "rb");
    if (!f) { perror(argv[2]); return 1; }
    size_t count = 0, room = 16;
    unsigned char **chunk = malloc(room * sizeof *chunk);
    size_t *len = malloc(room * sizeof *len);
    unsigned char h[4];
    while (fread(h, 1, 4, f) == 4) {
        size_t n = (size_t)h[0] | (size_t)h[1] << 8 | (size_t)h[2] << 16 | (size_t)h[3] << 24;
        if (count == room) {
            room *= 2;
            chunk = realloc(chunk, room * sizeof *chunk);
            len = realloc(len, room * sizeof *len);
        }
        chunk[count] = malloc(n ? n : 1);
        if (fread(chunk[count], 1, n, f) != n) { fprintf(stderr, "short chunk\n"); return 1; }
        len[count++] = n;
    }
    fclose(f);
    if (count == 0) { fprintf(stderr, "no chunks\n"); return 1; }

    int l = socket(AF_INET, SOCK_STREAM, 0), one = 1;
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)atoi(argv[1]));
    if (bind(l, (struct sockaddr *)&a, sizeof a) != 0 || listen(l, 1) != 0) { perror("listen"); return 1; }
    printf("ready\n");
    fflush(stdout);
    int s = accept(l, NULL, NULL);
    if (s < 0) { perror("accept"); return 1; }
    close(l);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);   /* as the host program's line */
    if (write_all(s, chunk[0], len[0]) != 0) return 0;
    size_t next = 1;
    unsigned char key;
    while (read(s, &key, 1) == 1) {
        if (next >= count) {
            if (!loop) break;
            next = count - 1;
        }
        if (write_all(s, chunk[next], len[next]) != 0) break;
        ++next;
    }
    close(s);
    return 0;
}
