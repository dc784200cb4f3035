// twacquire --rows: the image goes to standard output row by row while the
// hand moves, as the source finishes each row (the SANE backend reads it).
//
// The stream: one text line "TREVOLUX-ROWS 1 WIDTH HEIGHT BITS ROWBYTES XDPI
// YDPI" (HEIGHT: the rows asked for), then per row the byte 'R' and ROWBYTES
// bytes (gray: 0 black; colour: red, green, blue; 1 bit: 1 black, as SANE
// has them), then one line "E HOW ROWS": HOW is "done" (the native transfer
// gave its image, equal to the rows sent), "ended" (the scan ended before its
// length: no line came for the time-out, the hand stopped or left the page)
// or "failed" (standard error says why). The rows are checked against the
// native transfer's image, which is then dropped.
#pragma once

#include "apps/twacquire/scan_options.h"
#include "apps/twacquire/session.h"

// Takes one image as a row stream. Exit status as Acquire; a scan that ended
// with rows is done (0), one that ended before its first row is 2.
// With standard input a pipe, its end (the reader's process is gone) ends
// twacquire at once.
int StreamRows(Session& s, const ScanOptions& options);
