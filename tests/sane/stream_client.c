/* A small SANE front end, as a C program links libsane: it times the rows of
 * one long scan as they arrive, and times a cancel from another thread while
 * a read waits (blocking and non-blocking). The test around it checks the
 * figures; this program only measures and prints them:
 *   start S          seconds from sane_start to its return
 *   first T          seconds from sane_start to the first image byte
 *   rows P T         P percent of the expected rows had arrived at T seconds
 *   eof T ROWS       the end of the image, and its rows
 *   cancel MODE T STATUS   a cancel's read returned after T seconds with STATUS
 *   thread-start ROWS STATUS   a short scan started by a thread that ended before the reads
 * Usage: stream_client DEVICE EXPECTED_ROWS */
#include <pthread.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int Option(SANE_Handle h, const char* name) {
    const SANE_Option_Descriptor* d;
    for (int i = 1; (d = sane_get_option_descriptor(h, i)) != NULL; ++i)
        if (d->name && strcmp(d->name, name) == 0) return i;
    return -1;
}

static SANE_Status SetWord(SANE_Handle h, const char* name, SANE_Word value) {
    return sane_control_option(h, Option(h, name), SANE_ACTION_SET_VALUE, &value, NULL);
}

/* The longest scan: br-y beyond its range is clamped to the longest. */
static int Prepare(SANE_Handle h) {
    return SetWord(h, SANE_NAME_SCAN_RESOLUTION, 100) == SANE_STATUS_GOOD &&
           SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(1000.0)) == SANE_STATUS_GOOD;
}

static int StreamedScan(SANE_Handle h, long expected) {
    const double t0 = Now();
    if (sane_start(h) != SANE_STATUS_GOOD) return 0;
    printf("start %.3f\n", Now() - t0);
    SANE_Parameters p;
    sane_get_parameters(h, &p);
    static SANE_Byte buffer[32768];
    long bytes = 0;
    int mark = 1;
    SANE_Int got = 0;
    SANE_Status status;
    while ((status = sane_read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) {
        if (got > 0 && bytes == 0) printf("first %.3f\n", Now() - t0);
        bytes += got;
        while (mark <= 10 && bytes / p.bytes_per_line >= expected * mark / 10) printf("rows %d %.3f\n", 10 * mark++, Now() - t0);
    }
    printf("eof %.3f %ld %s\n", Now() - t0, bytes / p.bytes_per_line, sane_strstatus(status));
    sane_cancel(h);
    return status == SANE_STATUS_EOF;
}

struct Canceller {
    SANE_Handle h;
    double delay, at;
};

static void* CancelLater(void* arg) {
    struct Canceller* c = arg;
    struct timespec d = {(time_t)c->delay, (long)((c->delay - (time_t)c->delay) * 1e9)};
    nanosleep(&d, NULL);
    c->at = Now();
    sane_cancel(c->h);
    return NULL;
}

/* While the hand is in its settle second no row comes: the read waits, and
 * the cancel from the other thread must end it. */
static void CancelledScan(SANE_Handle h, int nonBlocking) {
    if (sane_start(h) != SANE_STATUS_GOOD) {
        printf("cancel %s start-failed\n", nonBlocking ? "non-blocking" : "blocking");
        return;
    }
    struct Canceller c = {h, 0.4, 0};
    pthread_t thread;
    pthread_create(&thread, NULL, CancelLater, &c);
    static SANE_Byte buffer[32768];
    SANE_Int got = 0;
    SANE_Status status;
    SANE_Int fd = -1;
    if (nonBlocking) {
        sane_set_io_mode(h, SANE_TRUE);
        sane_get_select_fd(h, &fd);
    }
    do {
        if (nonBlocking) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            struct timeval wait = {0, 50000};
            select(fd + 1, &set, NULL, NULL, &wait);
        }
        status = sane_read(h, buffer, sizeof buffer, &got);
    } while (status == SANE_STATUS_GOOD);
    const double end = Now();
    pthread_join(thread, NULL);
    printf("cancel %s %.3f %s\n", nonBlocking ? "non-blocking" : "blocking", end - c.at, sane_strstatus(status));
    sane_cancel(h);
}

static void* StartScan(void* h) { return (void*)(long)sane_start(h); }

/* The helper lives as long as this process, not as the thread that started it. */
static void ScanStartedByAnEndedThread(SANE_Handle h) {
    SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(10.0));
    pthread_t thread;
    void* started;
    pthread_create(&thread, NULL, StartScan, h);
    pthread_join(thread, &started);
    if ((SANE_Status)(long)started != SANE_STATUS_GOOD) {
        printf("thread-start 0 %s\n", sane_strstatus((SANE_Status)(long)started));
        return;
    }
    SANE_Parameters p;
    sane_get_parameters(h, &p);
    static SANE_Byte buffer[32768];
    long bytes = 0;
    SANE_Int got = 0;
    SANE_Status status;
    while ((status = sane_read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) bytes += got;
    printf("thread-start %ld %s\n", bytes / p.bytes_per_line, sane_strstatus(status));
    sane_cancel(h);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: stream_client DEVICE EXPECTED_ROWS\n");
        return 2;
    }
    SANE_Int version;
    SANE_Handle h;
    if (sane_init(&version, NULL) != SANE_STATUS_GOOD || sane_open(argv[1], &h) != SANE_STATUS_GOOD) {
        fprintf(stderr, "stream_client: cannot open %s\n", argv[1]);
        return 1;
    }
    int ok = Prepare(h) && StreamedScan(h, atol(argv[2]));
    CancelledScan(h, 0);
    CancelledScan(h, 1);
    ScanStartedByAnEndedThread(h);
    sane_close(h);
    sane_exit();
    fflush(stdout);
    return ok ? 0 : 1;
}
